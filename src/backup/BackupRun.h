#pragma once
// The backup run with gbak, the test restore and the pieces they are made of.
#include "ToolRunner.h"

#include <QString>
#include <QStringList>

namespace datamodule {
class TapmMain;
}
namespace store {
class Table;
}

namespace backup {

// Shown in place of the password in the logged restore command, whatever its length.
inline const QString MascaraSenha = QStringLiteral("********");

// The file name of gbak in the client folder of a database profile.
QString nomeGbak();
// PATH_LIBRARY, the native separator and the tool's file name.
QString caminhoGbak(const QString& pathLibrary);

// Short (8.3) form of an existing folder; the path unchanged where there are
// no short names, when the folder does not exist or its short form is unknown.
QString NomeCurto(const QString& path);

// Runs the tool from its own folder with no standard input; the password goes
// only through the tool's environment (ISC_PASSWORD), never its arguments.
// outputFiles: the files the tool writes, whose growth shows that it progresses.
ToolResult ExecutaProcesso(ToolRunner& runner, const QString& toolPath, const QStringList& arguments,
                           const QString& senha, quint16 showState, OutputSink* sink = nullptr,
                           const QStringList& outputFiles = {});

// The log line of a tool ended for lack of progress.
QString TextoSemProgresso(const QString& toolPath, std::chrono::milliseconds limite);

// True when the verbose file holds gbak's success line in either of its forms.
bool VerificaSucessoBackup(const QString& verboseFile);
// True when the restore verbose file exists and holds none of gbak's failure lines.
bool VerificaErroRestore(const QString& restoreVerboseFile);

// --- the parts of the gbak commands ------------------------------------

// The six option switches and FORMAT of a backup profile.
struct OpcoesBackup
{
    bool ignoreChecksum = false;
    bool ignoreTransLimbo = false;
    bool metadataOnly = false;
    bool garbageCollection = false;
    bool oldMetadata = false;
    bool convertTable = false;
    int format = 0; // 0 "Transportable", 1 "Non-Transportable"

    static OpcoesBackup doPerfil(const store::Table& cds_Backups);
};
QStringList ListaOpcoes(const OpcoesBackup& o); // "-ig", ..., and "-t" or "-nt"
QString TextoOpcoes(const OpcoesBackup& o);     // each switch with its leading blank

// PROTOCOLO read as a whole number; throws zvk::Error when it is not one.
int protocoloDe(const QString& text);
// The database as gbak is to reach it: the path alone, SERVIDOR:path,
// \\SERVIDOR\path or SERVIDOR@path.
QString ArgumentoBanco(const QString& pathDatabase, int protocolo, const QString& servidor);

// Text forms (with the password at its place after -pass) and argument
// lists (without it) of the two commands. An empty verbose file means output
// to the window (no -y).
QString TextoArgumentosBackup(const QString& textoOpcoes, const QString& verboseSwitch, const QString& user,
                              const QString& senha, const QString& banco, const QString& arquivoBackup);
QStringList ArgumentosBackup(const OpcoesBackup& o, const QString& verboseFile, const QString& user,
                             const QString& banco, const QString& arquivoBackup);
QString TextoArgumentosRestore(const QString& restoreVerbose, const QString& user, const QString& senha,
                               const QString& pageSize, const QString& arquivoBackup, const QString& bancoTeste);
QStringList ArgumentosRestore(const QString& restoreVerbose, const QString& user, const QString& pageSize,
                              const QString& arquivoBackup, const QString& bancoTeste);

// The files of one run.
struct NomesExecucao
{
    QString runName;        // NAME, stamp and, for a later run in the same minute, "_2", "_3", ...
    QString backupFolder;   // NomeCurto(PATH_BACKUP)
    QString backupFile;     // <folder>/<run>.fbk
    QString verboseFile;    // <folder>/Verbose_<run>.log
    QString verboseSwitch;  // " -y <verbose file>", empty in on-screen mode
    QString archive;        // <folder>/<run>.ZIP
    QString scratchDatabase; // <folder>/<run>.FDB
    QString restoreVerbose; // <folder>/<run>.rst

    // The names for run name run in folder (already shortened).
    static NomesExecucao para(const QString& backupFolder, const QString& runName, bool onScreen);
    // The first run name from NAME+stamp whose files do not exist yet.
    static NomesExecucao livres(const QString& backupFolder, const QString& nameAndStamp, bool onScreen);
    bool algumExiste() const;
};

// Restores backupFile into a scratch database beside it; true when gbak
// started, ended with exit code 0 and its verbose file holds no failure line.
bool TestaRestauracao(datamodule::TapmMain& dm, const QString& backupFile, ToolRunner& runner);

// The backup run of the profile NAME backupName with the current database
// profile. onScreen: gbak's output goes to the runner's window (show state 1)
// and to the verbose file. The outcome goes to the activity log only.
// Throws zvk::Error only for a profile that cannot give a command (the run
// has then logged "Finaliza Backup " with its name).
void ExecutaBackup(datamodule::TapmMain& dm, const QString& backupName, bool onScreen, quint16 showState,
                   ToolRunner& runner);
// The same with a runner that shows no window.
void ExecutaBackup(datamodule::TapmMain& dm, const QString& backupName, bool onScreen, quint16 showState);

} // namespace backup
