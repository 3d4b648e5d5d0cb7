#pragma once
// The confirmation mail: `EnviaEmailCadastro` composes and sends it,
// `EnviarEmail` gathers the settings, sends and records ATIVO_ENVIO.
#include "mail/Smtp.h"
#include "store/Records.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

#include <QMap>
#include <QString>

#include <functional>

namespace datamodule {
class TapmMain;
}
namespace store {
class Table;
}

namespace mailui {

class SmtpTransport;

// The name=value list handed to EnviaEmailCadastro: "HOST", "PORT",
// "USERNAME", "PASS", "to", "subject", "emails".
using Parametros = QMap<QString, QString>;

struct SendOptions
{
    // SSL "SIM": TLS required (STARTTLS, or TLS from the start on implicitTlsPort)
    // with the server's certificate checked. Otherwise a plain connection.
    bool ssl = false;
    QString caFile;            // PEM certificates to trust instead of the system's
    int implicitTlsPort = 465;
    int connectTimeoutMs = 30000; // up to the greeting, TLS and login
    int replyTimeoutMs = 30000; // each reply of the server
    int totalTimeoutMs = 60000; // the whole exchange
    const platform::Clock* clock = nullptr;       // the Date header; null: now
    mail::SmtpTransport* transporte = nullptr;    // null: libcurl's SMTP client
};

// Sends the confirmation mail. False at once when "emails" is empty (nothing
// shown). A port that is not a whole number throws before any connection.
// Any other failure shows "Não foi possível cadastrar o email! ..." with the
// error's text, titled "Erro Configurações Email", and answers false.
bool EnviaEmailCadastro(const Parametros& parametros, platform::Dialogs& dialogs, const SendOptions& opcoes = {});

// The list from the mail account and every recipient, first to last.
Parametros ParametrosCadastro(const store::MailAccount& conta, const QList<store::Recipient>& destinatarios);
// The same from the current settings record and the recipients' table.
Parametros ParametrosCadastro(const datamodule::TapmMain& dm);

// Sends the confirmation mail of the account to the recipients, as
// EnviaEmailCadastro does, with SSL taken from the account; true when sent.
bool EnviaConfirmacao(const store::MailAccount& conta, const QList<store::Recipient>& destinatarios,
                      platform::Dialogs& dialogs, SendOptions opcoes = {});

// Shows the status pictures: true for "corretas", false for "incorretas".
using showStatus = std::function<void(bool corretas)>;

// Every later post of the account's EMAIL or a recipient's _Email refuses an address
// that is not a plain local@domain, with InvalidAddress (empty is left to the table).
// Installed once the files are read, so a hand-edited file still loads.
void ValidaEnderecosAoGravar(store::Table& cdsConfig, store::Table& cdsEmailDest);
void ValidaEnderecosAoGravar(datamodule::TapmMain& dm);

// Confirms the mail settings: sends through EnviaEmailCadastro (SSL taken
// from the settings record), sets ATIVO_ENVIO to 0 or 1, posts cdsConfig
// (which rewrites Config.xml) and sets the status display. An error before
// ATIVO_ENVIO is set (a port that is not a number, a failed post) reaches the
// caller and leaves cdsConfig in editing, the display unchanged.
// Records the outcome in ATIVO_ENVIO of cdsConfig, as below; opcoes.clock null: now.
void EnviarEmail(store::Table& cdsConfig, const store::Table& cdsEmailDest, platform::Dialogs& dialogs,
                 const showStatus& mostraStatus, SendOptions opcoes);
// The same on the data module's tables, dialogs and clock (unless opcoes.clock is set).
void EnviarEmail(datamodule::TapmMain& dm, const showStatus& mostraStatus, SendOptions opcoes = {});

} // namespace mailui