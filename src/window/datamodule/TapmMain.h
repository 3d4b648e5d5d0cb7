#pragma once
// The data module: owns the settings tables, the editor flags, the activity
// log and the rules that tie table events to the settings files.
#include "store/ProcessValues.h"

#include "db/ConexoesPerfil.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Formats.h"
#include "store/ActivityLog.h"
#include "store/Tables.h"
#include "store/XmlFiles.h"

#include <QHash>

#include <functional>
#include <optional>


namespace datamodule {

class TapmMain
{
public:
    TapmMain(store::ProcessValues values, platform::Dialogs& dialogs, const platform::Clock& clock, const platform::Formats& formats);
    ~TapmMain();
    TapmMain(const TapmMain&) = delete;
    TapmMain& operator=(const TapmMain&) = delete;

    const store::ProcessValues& paths() const { return m_values; }
    platform::Dialogs& dialogs() const { return m_dialogs; }
    const platform::Clock& clock() const { return m_clock; }
    const platform::Formats& formats() const { return m_formats; }

    store::Tables tables;
    store::Table& cds_DataBase;
    store::Table& cds_Backups;
    store::Table& cds_Tarefas;
    store::Table& cds_Log_Backup;
    store::Table& cdsConfig;
    store::Table& cdsEmailDest;

    bool is_Write_Xml = false;
    bool deleta_arquivo = true;
    QString nome_arquivo_del;
    bool CarregandoXml = false;
    db::ConexoesPerfil ConexoesPerfil;

    // One line to the activity log. Throws platform::IoError.
    void GravaLogTarefas(const QString& message) const;
    // GravaLogTarefas as a sink of lines, for logic that takes no data module.
    std::function<void(const QString&)> logSink() const
    {
        return [this](const QString& message) { GravaLogTarefas(message); };
    }
    const store::ActivityLog& activityLog() const { return m_log; }

    // Writers: true when written; throw otherwise.
    bool GravaXmlDataBases(const QString& path);
    bool GravaXmlBackups(const QString& path);
    bool GravaXmlTarefas(const QString& path);
    bool GravaXmlLogBackups(const QString& path);
    bool GravaXmlConfig(const QString& path);
    bool GravaXmlEmailDest(const QString& path);
    // Readers: append the file's records; true when the whole file was read.
    bool LeXmlDataBases(const QString& path);
    bool LeXmlBackups(const QString& path);
    bool LeXmlTarefas(const QString& path);
    bool LeXmlConfig(const QString& path);
    bool LeXmlEmailDest(const QString& path);

    // Profile file of the database NAME (throws for a NAME that is not an identifier).
    QString arquivoBackup(const QString& name) const;

    // Loads the four files read at start, in order, and builds the profile connections.
    void CarregaConfiguracoes();

    // Reloads cds_Backups from the profile file of the current database profile;
    // a pending insert or edit is dropped, never written.
    void reloadBackupProfiles();

    // A settings file that exists but could not be read. Until it is read again
    // or started anew, nothing rewrites or deletes it: a save would drop the
    // records the table could not take in.
    struct UnreadableFile
    {
        QString motivo; // the reader's error
        QString copia;  // where the unreadable copy was set aside; empty when none could be made
    };
    std::optional<UnreadableFile> unreadableFile(const QString& path) const;
    // Empties the file's table and reads the file again (Tarefas.xml, DataBases.xml,
    // Config.xml, Email_Dest.xml; a profile file through reloadBackupProfiles). True
    // when it could be read; a missing file counts as read, with no records.
    bool rereadFile(const QString& path);
    // The user chose to start the file anew: the next save writes what the table
    // holds. The unreadable copy stays where it was set aside.
    void recomecaArquivo(const QString& path);

private:
    void instalaRegrasDeGravacao();
    void instalaEventosDataBase();
    void instalaEventosEmail();
    bool le(store::Table& table, const store::XmlLayout& layout, const QString& path);
    void grava(store::Table& table, const store::XmlLayout& layout, const QString& path);
    void regravaOuApaga(store::Table& table, const store::XmlLayout& layout, const QString& path);
    QString guardaArquivoIlegivel(const QString& path);
    void exigeLegivel(const QString& path) const;
    void montaConexoes();

    store::ProcessValues m_values;
    platform::Dialogs& m_dialogs;
    const platform::Clock& m_clock;
    const platform::Formats& m_formats;
    store::ActivityLog m_log;
    QHash<QString, UnreadableFile> m_ilegiveis;
};

} // namespace datamodule
