#pragma once
// What one attempt of a task works from: the settings files of the data
// folder read once, when the attempt starts, so that the window saving a file
// meanwhile changes nothing of the attempt. Read only: the service never
// writes the window's files.
#include "daemon/FailureNotice.h"
#include "datamodule/Profiles.h"
#include "datamodule/TapmMain.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Formats.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace svc {

// The process-wide values for a data folder given whole (not created here).
datamodule::ProcessValues valuesFor(const QString& dataFolder);

// The Dialogs of a process without a window: a notice becomes a log line,
// a question is answered No (nothing is deleted or overwritten unasked).
class LoggingDialogs : public zvk::Dialogs
{
public:
    explicit LoggingDialogs(std::function<void(const QString&)> log)
        : m_log(std::move(log))
    {
    }
    bool question(const QString& title, const QString& text, Icon icon) override;
    void notice(const QString& title, const QString& text, Icon icon) override;
    void error(const QString& text) override;
    std::optional<QString> chooseFile(const QString&, const QStringList&) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const QString&, const QString&) override { return std::nullopt; }

private:
    std::function<void(const QString&)> m_log;
};

struct MailAccount
{
    QString EMPRESA;
    QString EMAIL;
    QString SENHA_EMAIL;
    QString SMTP;
    QString PORTA;
    bool SSL = false;
    int ATIVO_ENVIO = 1;
    std::optional<bool> AUTENTICACAO;
};

class Settings
{
public:
    // Reads DataBases.xml, Config.xml and Email_Dest.xml of the data folder
    // (a missing file reads as no record). Throws zvk::Error for a file that
    // cannot be read.
    Settings(const QString& dataFolder, const zvk::Clock& clock, const zvk::Formats& formats);
    ~Settings();

    datamodule::TapmMain& dm() { return *m_dm; }

    // Makes the database profile NAME current and loads its backup profile
    // (the record of its profile file bearing the same NAME). The reason it
    // cannot, or empty.
    QString selectProfiles(const QString& databaseName);
    bool selected() const { return m_selected; }
    // The profiles selectProfiles made current.
    datamodule::DatabaseProfile database() const;
    datamodule::BackupProfile backup() const;

    std::optional<MailAccount> mailAccount() const;
    // Why Config.xml or Email_Dest.xml could not be read; empty when they could.
    const QString& mailProblem() const { return m_mailProblem; }
    QList<Recipient> recipients() const;
    // Passwords of the current profiles and the mail account, to keep out of mails.
    QStringList secrets() const;

private:
    LoggingDialogs m_dialogs;
    std::unique_ptr<datamodule::TapmMain> m_dm;
    bool m_selected = false;
    QString m_mailProblem;
};

} // namespace svc
