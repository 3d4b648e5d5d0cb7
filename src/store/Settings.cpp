/*
 * Loads the settings files into plain record values, each file through a short-lived table whose
 * contents are copied out, so nothing here holds a table afterwards. The constructor fills the
 * database list, the mail settings and the project's settings; selectProfiles() then picks one
 * database and reads its backup file at the time of that call, and offsite() depends on that
 * choice. Failures take three routes: an unreadable database file throws out of the constructor,
 * mail and project problems are kept as text, and selectProfiles() returns its reason.
 */
#include "Settings.h"

#include "platform/Error.h"
#include "store/Tables.h"
#include "store/XmlFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace store {

namespace {

// Every record of the file, in file order, as the reader makes it; none when
// the file does not exist. Throws platform::Error naming the file when it cannot be read.
template <typename Record>
QList<Record> readFile(store::Table& table, const store::XmlLayout& layout, const QString& path,
                       Record (*read)(const store::Table&))
{
    QList<Record> records;
    QFile f(path);
    // Tested before opening, so that a missing file gives an empty list while an existing one that
    // cannot be opened throws.
    if (!f.exists())
        return records;
    if (!f.open(QIODevice::ReadOnly))
        throw platform::Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    try {
        bool loading = false;
        store::readXmlText(table, layout, f.readAll(), loading);
    } catch (const std::exception& e) {
        throw platform::Error(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), platform::errorText(e)));
    }
    // eof() turns true only when next() is called on the last record, so that record is read too,
    // and an empty table skips the loop.
    for (table.first(); !table.eof(); table.next())
        records.append(read(table));
    return records;
}

} // namespace

store::ProcessValues valuesFor(const QString& dataFolder)
{
    return store::valuesForDataFolder(QDir::cleanPath(dataFolder));
}

Settings::Settings(const QString& dataFolder, const platform::Clock& clock, const platform::Formats& formats)
    : m_clock(clock)
    , m_formats(formats)
    , m_dataFolder(dataFolder)
    , m_values(valuesFor(dataFolder))
{
    // First, so that the project's file is as old as the others, never newer.
    try {
        m_project = store::ProjectSettings::read(dataFolder);
    } catch (const std::exception& e) {
        // Kept as text instead of thrown; m_project stays empty, which is what makes project()
        // return null.
        m_projectProblem = platform::errorText(e);
    }
    store::Tables tables(&m_formats, &m_clock);
    m_databases = readFile(tables.cds_DataBase, store::XmlLayout::dataBases(), m_values.dataBasesXml,
                           &store::readDatabaseProfile);
    // Until selectProfiles() succeeds in finding another, database() gives the first profile of
    // the file, or an empty one when there is none.
    if (!m_databases.isEmpty())
        m_database = m_databases.front();
    // The mail settings serve only the notices: a damaged file must not stop a backup.
    try {
        const QList<store::MailAccount> accounts =
            readFile(tables.cdsConfig, store::XmlLayout::config(), m_values.configXml, &store::readMailAccount);
        m_recipients = readFile(tables.cdsEmailDest, store::XmlLayout::emailDest(), m_values.emailDestXml,
                                &store::readRecipient);
        if (!accounts.isEmpty()) {
            store::MailAccount a = accounts.front();
            a.email = a.email.trimmed();
            a.smtp = a.smtp.trimmed();
            a.porta = a.porta.trimmed();
            m_account = a;
        }
    } catch (const std::exception& e) {
        m_mailProblem = platform::errorText(e);
        // The mail settings are all or nothing: a damaged Email_Dest.xml also drops an account
        // that Config.xml gave correctly.
        m_account.reset();
        m_recipients.clear();
    }
}

QStringList Settings::databaseNames() const
{
    QStringList names;
    for (const store::DatabaseProfile& p : m_databases)
        names << p.name;
    return names;
}

QString Settings::selectProfiles(const QString& databaseName)
{
    // Cleared first, so that each early return below leaves selected() false even after an earlier
    // call had succeeded.
    m_selected = false;
    const auto found = std::find_if(m_databases.cbegin(), m_databases.cend(),
                                    [&](const store::DatabaseProfile& p) { return p.name == databaseName; });
    // An empty name is refused even if a record has an empty NAME.
    if (databaseName.isEmpty() || found == m_databases.cend())
        return QStringLiteral("Perfil de banco de dados \"%1\" não encontrado em DataBases.xml").arg(databaseName);
    // From here database() is the requested profile, even when a later step returns a reason; only
    // selected() tells that both profiles were found.
    m_database = *found;
    QString file;
    try {
        file = store::backupsFileName(m_values.backupsXml, databaseName);
    } catch (const std::exception& e) {
        return platform::errorText(e);
    }
    if (!QFileInfo::exists(file))
        return QStringLiteral("Não existe o arquivo ") + file;
    QList<store::BackupProfile> backups;
    try {
        store::Tables tables(&m_formats, &m_clock);
        backups = readFile(tables.cds_Backups, store::XmlLayout::backups(), file, &store::readBackupProfile);
    } catch (const std::exception& e) {
        return platform::errorText(e);
    }
    const auto backup = std::find_if(backups.cbegin(), backups.cend(),
                                     [&](const store::BackupProfile& p) { return p.name == databaseName; });
    if (backup == backups.cend())
        return QStringLiteral("Perfil de backup \"%1\" não encontrado em %2").arg(databaseName, file);
    m_backup = *backup;
    m_selected = true;
    return {};
}

store::OffsiteSettings Settings::offsite() const
{
    // The profile is looked up by its trimmed NAME, so blanks around it in the backup file do not
    // matter here.
    return m_project ? m_project->offsite(m_selected ? m_backup.name.trimmed() : QString()) : store::OffsiteSettings{};
}

QStringList Settings::secrets() const
{
    QStringList s;
    // Empty passwords are left out, since a search for an empty text matches at every position.
    for (const QString& v : {m_database.password, m_backup.password, m_account ? m_account->senhaEmail : QString()})
        if (!v.isEmpty())
            s << v;
    return s;
}

} // namespace store
