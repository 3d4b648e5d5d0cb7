#pragma once
// The rules of the page "Configurações", free of widgets: the account cannot be
// deleted while recipients exist, every save is followed by the test of the
// settings (asked first for a recipient), and deleting the last recipient tells
// the user the sending is disabled. The page mirrors its actions onto these.
#include <functional>

namespace datamodule {
class TapmMain;
}

namespace store {
class Table;
}

namespace platform {
class Dialogs;
}

namespace mailui {

class MailSettingsRules
{
public:
    // `enviar` sends the confirmation mail and shows its outcome (the page's EnviarEmail);
    // its errors reach the caller. Installs the address check of every later save.
    MailSettingsRules(datamodule::TapmMain& dm, platform::Dialogs& dialogs, std::function<void()> enviar);

    // Posts the account, then tests it. A refused address is named; any other failure
    // (a missing field, a failed test) says that every field is required.
    void act_Config_SalvarExecute();
    // Refused while recipients exist; otherwise the table's own question follows.
    void act_Config_ExcluirExecute();
    // Posts the recipient, then offers the test.
    void act_Email_SalvarExecute();
    // Deletes the recipient after the table's question; when none is left, says the
    // sending is disabled and tests (which records it).
    void act_Email_ExcluirExecute();

    // A recipient can be inserted only while an account exists.
    bool recipientInsertAllowed() const;
    // The test needs an account and a recipient.
    bool testEnabled() const;

private:
    datamodule::TapmMain& m_dm;
    platform::Dialogs& m_dialogs;
    std::function<void()> m_enviar;
};

} // namespace mailui