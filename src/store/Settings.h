#pragma once
// What one attempt of a task works from: the settings files of the data
// folder and the project's own settings read once, when the attempt starts,
// and handed down to every step of the run (the backup, its copies, the
// retention, the metrics), so that the window saving a file meanwhile changes
// nothing of the attempt. Read only: the service never writes the window's files.
#include "store/ProcessValues.h"
#include "platform/Clock.h"
#include "platform/Formats.h"
#include "store/ProjectSettings.h"
#include "store/Records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace store {

// The process-wide values for a data folder given whole (not created here).
store::ProcessValues valuesFor(const QString& dataFolder);

// The records of the settings files, read through the shared XML layer into
// tables of their own: no data module, so no rule that writes a file is there
// to be disarmed.
class Settings
{
public:
    // Reads DataBases.xml, Config.xml and Email_Dest.xml of the data folder
    // (a missing file reads as no record), and Configuracoes_Proprias.json
    // at the same moment. Throws platform::Error for a settings file of the window
    // that cannot be read; the project's own file that cannot be read is
    // kept as its problem, for the steps that need it to report.
    Settings(const QString& dataFolder, const platform::Clock& clock, const platform::Formats& formats);

    // Finds the database profile NAME and reads its backup profile (the record
    // of its profile file bearing the same NAME). The reason it cannot, or empty.
    QString selectProfiles(const QString& databaseName);
    bool selected() const { return m_selected; }
    // NAME of every database profile of DataBases.xml, in file order.
    QStringList databaseNames() const;
    // The profiles selectProfiles found.
    const store::DatabaseProfile& database() const { return m_database; }
    const store::BackupProfile& backup() const { return m_backup; }
    // Every database profile of DataBases.xml, in file order.
    const QList<store::DatabaseProfile>& databases() const { return m_databases; }

    // The first record of Config.xml, with blanks around EMAIL, SMTP and PORTA
    // left out; none without one.
    std::optional<store::MailAccount> mailAccount() const { return m_account; }
    // Why Config.xml or Email_Dest.xml could not be read; empty when they could.
    const QString& mailProblem() const { return m_mailProblem; }
    const QList<store::Recipient>& recipients() const { return m_recipients; }
    // Passwords of the current profiles and the mail account, to keep out of mails.
    QStringList secrets() const;

    // The data folder the files were read from.
    const QString& dataFolder() const { return m_dataFolder; }
    // The project's own settings as they were read; null when they could not
    // be, with the reason in projectProblem().
    const store::ProjectSettings* project() const { return m_project ? &*m_project : nullptr; }
    const QString& projectProblem() const { return m_projectProblem; }
    // The offsite settings of the selected backup profile (none when the project's settings are unreadable).
    store::OffsiteSettings offsite() const;

private:
    const platform::Clock& m_clock;
    const platform::Formats& m_formats;
    QString m_dataFolder;
    store::ProcessValues m_values;
    std::optional<store::ProjectSettings> m_project;
    QString m_projectProblem;
    QList<store::DatabaseProfile> m_databases;
    store::DatabaseProfile m_database;
    store::BackupProfile m_backup;
    bool m_selected = false;
    std::optional<store::MailAccount> m_account;
    QList<store::Recipient> m_recipients;
    QString m_mailProblem;
};

} // namespace store