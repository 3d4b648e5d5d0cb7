/*
 * Loads the settings tables of one data folder into a private data module and hands out the
 * profiles, mail account and recipients read from them. Construction strips the table events
 * first, then reads the database list, which must be readable, and the mail files, whose failure
 * is noted and survived. selectProfiles() then moves the current records, and database(), backup()
 * and secrets() read whatever is current, so it has to come before them. Dialogs raised by the
 * data module end up as lines in its task log.
 */
#include "Settings.h"

#include "platform/Error.h"
#include "store/XmlFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace svc {

namespace {

const QString kName = QStringLiteral("NAME");

// A missing file leaves the table as it was. A parse error is rethrown with the bare file name in
// front, as in "Config.xml: ...", so the reader knows which file to mend.
void readIfPresent(store::Table& table, const store::XmlLayout& layout, const QString& path, bool& loading)
{
    QFile f(path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly))
        throw zvk::Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    try {
        store::leXmlText(table, layout, f.readAll(), loading);
    } catch (const std::exception& e) {
        throw zvk::Error(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), zvk::errorText(e)));
    }
}

} // namespace

// cleanPath drops a trailing slash and resolves "..", so "/srv/dados/" and "/srv/dados" give the
// same values.
datamodule::ProcessValues valuesFor(const QString& dataFolder)
{
    return datamodule::valuesForDataFolder(QDir::cleanPath(dataFolder));
}

bool LoggingDialogs::question(const QString& title, const QString& text, Icon)
{
    m_log(QStringLiteral("%1: %2 (Não)").arg(title, text));
    return false;
}

void LoggingDialogs::notice(const QString& title, const QString& text, Icon)
{
    m_log(QStringLiteral("%1: %2").arg(title, text));
}

void LoggingDialogs::error(const QString& text)
{
    m_log(text);
}

Settings::Settings(const QString& dataFolder, const zvk::Clock& clock, const zvk::Formats& formats)
    : m_dialogs([this](const QString& line) {
        // Logging goes through m_dm, which is set after m_dialogs; the lambda looks it up when a
        // dialog is raised. A failed log write is swallowed here so that it does not break off the
        // work that raised the dialog.
        try {
            m_dm->GravaLogTarefas(QString(line).replace(QLatin1Char('\r'), QLatin1Char(' ')));
        } catch (const std::exception&) {
        }
    })
    , m_dm(std::make_unique<datamodule::TapmMain>(valuesFor(dataFolder), m_dialogs, clock, formats))
{
    // The service never writes the window's files: no table event may write one.
    for (store::Table* t : {&m_dm->cds_DataBase, &m_dm->cds_Backups, &m_dm->cds_Tarefas, &m_dm->cds_Log_Backup,
                            &m_dm->cdsConfig, &m_dm->cdsEmailDest}) {
        // Cleared before the first load, so filling the tables cannot fire these events either.
        t->beforePost.clear();
        t->afterPost.clear();
        t->beforeDelete.clear();
        t->afterDelete.clear();
    }
    const datamodule::ProcessValues& p = m_dm->paths();
    readIfPresent(m_dm->cds_DataBase, store::XmlLayout::dataBases(), p.dataBasesXml, m_dm->CarregandoXml);
    // The mail settings serve only the notices: a damaged file must not stop a backup.
    try {
        // Both files share one try: a fault in either empties both tables, so no notice is built
        // from half the mail settings.
        readIfPresent(m_dm->cdsConfig, store::XmlLayout::config(), p.configXml, m_dm->CarregandoXml);
        readIfPresent(m_dm->cdsEmailDest, store::XmlLayout::emailDest(), p.emailDestXml, m_dm->CarregandoXml);
    } catch (const std::exception& e) {
        m_mailProblem = zvk::errorText(e);
        m_dm->cdsConfig.emptyTable();
        m_dm->cdsEmailDest.emptyTable();
    }
}

Settings::~Settings() = default;

datamodule::DatabaseProfile Settings::database() const
{
    return datamodule::readDatabaseProfile(m_dm->cds_DataBase);
}

datamodule::BackupProfile Settings::backup() const
{
    return datamodule::readBackupProfile(m_dm->cds_Backups);
}

// m_selected falls first and rises again after the last check, so each early return leaves it
// false.
QString Settings::selectProfiles(const QString& databaseName)
{
    m_selected = false;
    store::Table& db = m_dm->cds_DataBase;
    if (databaseName.isEmpty() || !db.locate(kName, databaseName))
        return QStringLiteral("Perfil de banco de dados \"%1\" não encontrado em DataBases.xml").arg(databaseName);
    QString file;
    try {
        file = m_dm->arquivoBackup(databaseName);
    } catch (const std::exception& e) {
        return zvk::errorText(e);
    }
    // Checked here because readIfPresent passes over a missing file in silence, and the reason
    // would then wrongly be a missing profile.
    if (!QFileInfo::exists(file))
        return QStringLiteral("Não existe o arquivo ") + file;
    store::Table& bk = m_dm->cds_Backups;
    // Drops the records of the profile selected before, so the search below sees this file's
    // records alone.
    bk.emptyTable();
    try {
        readIfPresent(bk, store::XmlLayout::backups(), file, m_dm->CarregandoXml);
    } catch (const std::exception& e) {
        return zvk::errorText(e);
    }
    if (!bk.locate(kName, databaseName))
        return QStringLiteral("Perfil de backup \"%1\" não encontrado em %2").arg(databaseName, file);
    m_selected = true;
    return {};
}

std::optional<MailAccount> Settings::mailAccount() const
{
    store::Table& c = m_dm->cdsConfig;
    if (c.isEmpty())
        return std::nullopt;
    c.first();
    MailAccount a;
    a.EMPRESA = c.asText(QStringLiteral("EMPRESA"));
    a.EMAIL = c.asText(QStringLiteral("EMAIL")).trimmed();
    a.SENHA_EMAIL = c.asText(QStringLiteral("SENHA_EMAIL"));
    a.SMTP = c.asText(QStringLiteral("SMTP")).trimmed();
    a.PORTA = c.asText(QStringLiteral("PORTA")).trimmed();
    a.SSL = c.asBoolean(QStringLiteral("SSL"));
    // A config without this value counts as 1, sending active. AUTENTICACAO below stays unset when
    // null, which keeps "not stated" apart from false.
    a.ATIVO_ENVIO = c.isNull(QStringLiteral("ATIVO_ENVIO")) ? 1 : c.asInteger(QStringLiteral("ATIVO_ENVIO"));
    if (!c.isNull(QStringLiteral("AUTENTICACAO")))
        a.AUTENTICACAO = c.asBoolean(QStringLiteral("AUTENTICACAO"));
    return a;
}

QList<Recipient> Settings::recipients() const
{
    const store::Table& d = m_dm->cdsEmailDest;
    const int email = d.fieldIndex(QStringLiteral("_Email"));
    const int tipo = d.fieldIndex(QStringLiteral("_Tipo"));
    QList<Recipient> out;
    // Reads by row number, so the current record of the table does not move.
    for (int i = 0; i < d.recordCount(); ++i)
        out.push_back({d.visibleValue(i, email).toString(), d.visibleValue(i, tipo).toString()});
    return out;
}

QStringList Settings::secrets() const
{
    QStringList s;
    auto add = [&](const QString& v) {
        if (!v.isEmpty())
            s << v;
    };
    // Taken from the current records, so the list follows the last selectProfiles(). Empty
    // passwords are left out.
    if (!m_dm->cds_DataBase.isEmpty())
        add(m_dm->cds_DataBase.asText(QStringLiteral("PASS_WORD")));
    if (!m_dm->cds_Backups.isEmpty())
        add(m_dm->cds_Backups.asText(QStringLiteral("PASSWORD")));
    if (const auto a = mailAccount())
        add(a->SENHA_EMAIL);
    return s;
}

} // namespace svc
