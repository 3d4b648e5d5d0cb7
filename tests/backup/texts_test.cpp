// The gbak command texts and lists, the names of a run and the two verbose-file judgements.
#include "backup/BackupRun.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace backup;

namespace {

// Compares the texts and argument lists built for gbak with literal expectations, then feeds small
// files to the two functions that judge a verbose log. Display text and argument list are built
// from the same inputs and checked side by side, because they differ on purpose in password,
// quoting and empty values. Expected paths go through nat, so they carry the platform's
// separators. Tests that need files on disk make their own temporary folder, so no test depends on
// another.
QString nat(const char* path)
{
    return QDir::toNativeSeparators(QString::fromUtf8(path));
}

} // namespace

// Each case changes one field of a default BackupOptions, so a wrong switch points to its field.
// The defaults and format 2 both give -t, and format 1 gives -nt.
TEST(optionsText, UmaChavePorCampoEFormatoSegundoORotulo)
{
    struct Caso
    {
        BackupOptions o;
        // Starts with a blank because the text is put straight after "-B": " -g -t" becomes "-B -g
        // -t".
        const char* texto;
    };
    // Returns a changed copy of the defaults. The generic parameter lets every case pass its own
    // lambda.
    auto com = [](auto set) {
        BackupOptions o;
        set(o);
        return o;
    };
    const Caso casos[] = {
        {BackupOptions{}, " -t"},
        {com([](auto& o) { o.ignoreChecksum = true; }), " -ig -t"},
        {com([](auto& o) { o.ignoreTransLimbo = true; }), " -l -t"},
        {com([](auto& o) { o.metadataOnly = true; }), " -m -t"},
        {com([](auto& o) { o.garbageCollection = true; }), " -g -t"},
        {com([](auto& o) { o.oldMetadata = true; }), " -ol -t"},
        {com([](auto& o) { o.convertTable = true; }), " -co -t"},
        {com([](auto& o) { o.format = 1; }), " -nt"},
        {com([](auto& o) { o.format = 2; }), " -t"},
        {com([](auto& o) {
             // Filled by position, six flags and then the format. Reordering or adding members in
             // BackupOptions changes what this case sets.
             o = {true, true, true, true, true, true, 1};
         }),
         " -ig -l -m -g -ol -co -nt"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(optionsText(c.o), QString::fromUtf8(c.texto));
        // Joined with blanks, the list must equal the text without its leading blank: " -ig -t"
        // against "-ig" and "-t". This keeps the two forms from drifting apart.
        EXPECT_EQ(optionSwitches(c.o).join(QLatin1Char(' ')), QString::fromUtf8(c.texto).trimmed());
    }
}

// Protocols 1, 2 and 3 each write the server in their own way before the path. 0 and the unknown 9
// both give the bare path, with "srv" dropped.
TEST(databaseArgument, QuatroProtocolosEOCaminhoSozinhoParaOsOutros)
{
    const QString path = nat("/dados/ERP.FDB");
    struct Caso
    {
        int protocolo;
        QString esperado;
    };
    const Caso casos[] = {
        {0, path},
        {1, QStringLiteral("srv:") + path},
        {2, QStringLiteral("\\\\srv\\") + path},
        {3, QStringLiteral("srv@") + path},
        {9, path},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(databaseArgument(path, c.protocolo, QStringLiteral("srv")), c.esperado) << c.protocolo;
    // A server-side folder that does not exist here is left as it is.
    EXPECT_EQ(databaseArgument(QStringLiteral("C:\\DADOS\\ERP.FDB"), 1, QStringLiteral("srv")),
              QStringLiteral("srv:C:\\DADOS\\ERP.FDB"));
}

// Text that is no number, the empty string included, must throw. Falling back to 0 would quietly
// turn a server address into a bare path.
TEST(databaseArgument, ProtocoloQueNaoENumero)
{
    EXPECT_EQ(protocolOf(QStringLiteral("1")), 1);
    EXPECT_THROW(protocolOf(QStringLiteral("TCP")), platform::Error);
    EXPECT_THROW(protocolOf(QString()), platform::Error);
}

// A path without a short form comes back unchanged, and so does one that does not exist and has a
// blank in it.
TEST(NomeCurto, SemNomesCurtosOCaminhoFicaIgual)
{
    QTemporaryDir tmp;
    EXPECT_EQ(NomeCurto(tmp.path()), tmp.path());
    EXPECT_EQ(NomeCurto(tmp.path() + QStringLiteral("/nao existe")), tmp.path() + QStringLiteral("/nao existe"));
}

// All names of a run derive from the folder and the run name. The case of the extensions is part
// of the expectation, since .fbk and .FBK are different files on a case-sensitive file system.
// Passing true as the last argument leaves the verbose switch empty.
TEST(RunNames, ArquivosDaExecucao)
{
    const RunNames n = RunNames::forRun(nat("/bkp"), QStringLiteral("ERP201605031425"), false);
    EXPECT_EQ(n.backupFile, nat("/bkp/ERP201605031425.fbk"));
    EXPECT_EQ(n.verboseFile, nat("/bkp/Verbose_ERP201605031425.log"));
    EXPECT_EQ(n.verboseSwitch, QStringLiteral(" -y ") + nat("/bkp/Verbose_ERP201605031425.log"));
    EXPECT_EQ(n.archive, nat("/bkp/ERP201605031425.ZIP"));
    EXPECT_EQ(n.scratchDatabase, nat("/bkp/ERP201605031425.FDB"));
    EXPECT_EQ(n.restoreVerbose, nat("/bkp/ERP201605031425.rst"));
    EXPECT_TRUE(RunNames::forRun(nat("/bkp"), QStringLiteral("ERP201605031425"), true).verboseSwitch.isEmpty());
}

TEST(RunNames, OutraExecucaoNoMesmoMinutoTemNomesProprios)
{
    QTemporaryDir tmp;
    const QString pasta = QDir::toNativeSeparators(tmp.path());
    // In an empty folder the run name is used without a suffix.
    EXPECT_EQ(RunNames::firstFree(pasta, QStringLiteral("ERP201605031425"), false).runName,
              QStringLiteral("ERP201605031425"));
    // Any one file of the earlier run is enough.
    for (const char* ext : {".fbk", ".ZIP", ".FDB", ".rst"}) {
        const QString earlier = pasta + QDir::separator() + QStringLiteral("ERP201605031425") + QString::fromLatin1(ext);
        testenv::writeText(earlier, QString());
        EXPECT_EQ(RunNames::firstFree(pasta, QStringLiteral("ERP201605031425"), false).runName,
                  QStringLiteral("ERP201605031425_2"));
        // Removed so that each extension is tried alone. A leftover .fbk would keep the plain name
        // taken and let the later rounds pass whatever their extension.
        QFile::remove(earlier);
    }
    // The verbose log takes the plain name and the .fbk takes _2, so the search must go on to _3.
    // The log of the earlier run counts even though this call passes true, which gives a run no
    // verbose switch of its own.
    testenv::writeText(pasta + QDir::separator() + QStringLiteral("Verbose_ERP201605031425.log"), QString());
    testenv::writeText(pasta + QDir::separator() + QStringLiteral("ERP201605031425_2.fbk"), QString());
    EXPECT_EQ(RunNames::firstFree(pasta, QStringLiteral("ERP201605031425"), true).runName,
              QStringLiteral("ERP201605031425_3"));
}

TEST(backupArguments, TextoEListaSemSenha)
{
    BackupOptions o;
    o.garbageCollection = true; // the new-record defaults
    const QString verbose = nat("/bkp/Verbose_ERP201605031425.log");
    const QString db = QStringLiteral("127.0.0.1:") + nat("/dados/ERP.FDB");
    const QString fbk = nat("/bkp/ERP201605031425.fbk");

    // The text form carries the password and quotes the paths. The multi-argument arg() replaces
    // all markers in one pass, so a percent sign in a path is not taken for a marker.
    EXPECT_EQ(backupArgumentsText(optionsText(o), QStringLiteral(" -y ") + verbose, QStringLiteral("SYSDBA"),
                                    QStringLiteral("segredo"), db, fbk),
              QStringLiteral("-B -g -t -v -y %1 -user SYSDBA -pass segredo \"%2\" \"%3\"").arg(verbose, db, fbk));
    // On screen -v is directly followed by the blank before -user.
    EXPECT_EQ(backupArgumentsText(optionsText(o), QString(), QStringLiteral("SYSDBA"), QStringLiteral("segredo"), db, fbk),
              QStringLiteral("-B -g -t -v -user SYSDBA -pass segredo \"%1\" \"%2\"").arg(db, fbk));

    // The list form takes no password at all, and its paths have no quotes because each is already
    // one argument.
    EXPECT_EQ(backupArguments(o, verbose, QStringLiteral("SYSDBA"), db, fbk),
              (QStringList{"-B", "-g", "-t", "-v", "-y", verbose, "-user", "SYSDBA", db, fbk}));
    // An empty verbose path drops -y together with its file, while -v stays.
    EXPECT_EQ(backupArguments(o, QString(), QStringLiteral("SYSDBA"), db, fbk),
              (QStringList{"-B", "-g", "-t", "-v", "-user", "SYSDBA", db, fbk}));
    // A blank or a switch inside a value stays one argument.
    const QStringList l = backupArguments(o, verbose, QStringLiteral("SYS DBA -m"), db, fbk);
    EXPECT_EQ(l.at(l.indexOf(QStringLiteral("-user")) + 1), QStringLiteral("SYS DBA -m"));
}

TEST(restoreArguments, TextoComOuSemTamanhoDePagina)
{
    const QString rst = nat("/bkp/ERP201605031425.rst");
    const QString fbk = nat("/bkp/ERP201605031425.fbk");
    const QString fdb = nat("/bkp/ERP201605031425.FDB");
    EXPECT_EQ(restoreArgumentsText(rst, QStringLiteral("SYSDBA"), PasswordMask, QStringLiteral("4096"), fbk, fdb),
              QStringLiteral("-R -v -y %1 -user SYSDBA -pass ******** -c -p 4096 \"%2\" \"%3\"").arg(rst, fbk, fdb));
    // With no page size the text keeps -p followed by two blanks, whereas the list below leaves -p
    // out.
    EXPECT_EQ(restoreArgumentsText(rst, QStringLiteral("SYSDBA"), PasswordMask, QString(), fbk, fdb),
              QStringLiteral("-R -v -y %1 -user SYSDBA -pass ******** -c -p  \"%2\" \"%3\"").arg(rst, fbk, fdb));

    EXPECT_EQ(restoreArguments(rst, QStringLiteral("SYSDBA"), QStringLiteral("4096"), fbk, fdb),
              (QStringList{"-R", "-v", "-y", rst, "-user", "SYSDBA", "-c", "-p", "4096", fbk, fdb}));
    // Without a page size gbak must not take the backup file for one.
    EXPECT_EQ(restoreArguments(rst, QStringLiteral("SYSDBA"), QString(), fbk, fdb),
              (QStringList{"-R", "-v", "-y", rst, "-user", "SYSDBA", "-c", fbk, fdb}));
}

// The closing line counts wherever it stands, with or without a blank after "gbak:". The match is
// case-sensitive, so "Closing file" does not count, and an empty or missing log is no success.
TEST(VerificaSucessoBackup, AsDuasFormasDaLinhaEmQualquerLugar)
{
    QTemporaryDir tmp;
    struct Caso
    {
        const char* texto;
        bool esperado;
    };
    const Caso casos[] = {
        {"gbak:writing names mapping\ngbak:closing file, committing, and finishing. 1024 bytes written\n", true},
        {"gbak: closing file, committing, and finishing. 1024 bytes written\ngbak:outra linha\n", true},
        {"gbak:writing names mapping\n", false},
        {"gbak:Closing file, committing, and finishing.\n", false},
        {"", false},
    };
    int i = 0;
    for (const Caso& c : casos) {
        const QString path = tmp.filePath(QStringLiteral("v%1.log").arg(i++));
        testenv::writeText(path, QString::fromUtf8(c.texto));
        EXPECT_EQ(VerificaSucessoBackup(path), c.esperado) << c.texto;
    }
    EXPECT_FALSE(VerificaSucessoBackup(tmp.filePath(QStringLiteral("nenhum.log"))));
}

// True means that no failure line was found, despite the function's name. An empty file therefore
// gives true but a missing one false. In the third case the failure line outweighs the normal
// finishing line after it.
TEST(VerificaErroRestore, LinhasDeFalhaDoGbakEmQualquerLugar)
{
    QTemporaryDir tmp;
    struct Caso
    {
        const char* texto;
        bool esperado;
    };
    const Caso casos[] = {
        {"gbak:opened file x.fbk\ngbak:finishing, closing, and going home\n", true},
        {"", true},
        {"IBE: Unsuccessful execution caused by\ngbak:finishing, closing, and going home\n", false},
        {"gbak:opened file x.fbk\ngbak: ERROR:database x.FDB already exists.\n"
         "gbak:Exiting before completion due to errors\n",
         false},
        {"gbak:Exiting before completion due to errors\n", false},
        {"IBE: Unsuccessful execution\n", true}, // the line needs its trailing blank
    };
    int i = 0;
    for (const Caso& c : casos) {
        // A numbered file per case, so no case reads what another wrote.
        const QString path = tmp.filePath(QStringLiteral("r%1.rst").arg(i++));
        testenv::writeText(path, QString::fromUtf8(c.texto));
        EXPECT_EQ(VerificaErroRestore(path), c.esperado) << c.texto;
    }
    // No verbose file: gbak did not start or could not write it.
    EXPECT_FALSE(VerificaErroRestore(tmp.filePath(QStringLiteral("nenhum.rst"))));
}
