/*
 * Sends the confirmation mail for the configured account and records in the settings table whether
 * it went out. The table-level EnviarEmail() reads account and recipients, EnviaConfirmacao()
 * turns them into named parameters, and EnviaEmailCadastro() builds the message and hands it to
 * the SMTP transport. The outcome is then posted to the settings record, which also saves its
 * file. Separately, ValidaEnderecosAoGravar() hooks address checks into the saving of both mail
 * tables.
 */
#include "EnviaEmail.h"

#include "mail/Message.h"
#include "mail/Smtp.h"

#include "window/datamodule/TapmMain.h"
#include "platform/Error.h"
#include "store/Fields.h"

namespace mailui {

namespace fields = store::fields;

// Gives false silently when there is no recipient list, and false after a warning box when
// composing or sending fails. A bad port is the exception: parsePort() runs outside the try, so
// its error reaches the caller and no box is shown.
bool EnviaEmailCadastro(const Parametros& parametros, platform::Dialogs& dialogs, const SendOptions& opcoes)
{
    const QString emails = parametros.value(QStringLiteral("emails"));
    if (emails.isEmpty())
        return false;

    mail::Message m;
    m.sender = parametros.value(QStringLiteral("USERNAME"));
    m.recipient = parametros.value(QStringLiteral("to"));
    m.subject = parametros.value(QStringLiteral("subject"));
    m.htmlBody = mail::LinhasCorpoCadastro(emails).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    m.date = opcoes.clock ? opcoes.clock->now() : QDateTime::currentDateTime();

    // Before any connection and outside the handling below: the caller gets this error.
    const int porta = mail::parsePort(parametros.value(QStringLiteral("PORT")));

    try {
        mail::SmtpRequest pedido;
        pedido.host = parametros.value(QStringLiteral("HOST"));
        pedido.port = porta;
        pedido.tls = opcoes.ssl;
        // TLS from the first byte applies only on the configured port. If implicitTlsPort were
        // 465, an SSL account on 587 would get tls true and implicitTls false.
        pedido.implicitTls = opcoes.ssl && porta == opcoes.implicitTlsPort;
        pedido.caFile = opcoes.caFile;
        pedido.user = parametros.value(QStringLiteral("USERNAME"));
        pedido.password = parametros.value(QStringLiteral("PASS"));
        pedido.sender = m.sender;
        pedido.recipients = QStringList{m.recipient};
        pedido.connectTimeoutMs = opcoes.connectTimeoutMs;
        pedido.replyTimeoutMs = opcoes.replyTimeoutMs;
        pedido.totalTimeoutMs = opcoes.totalTimeoutMs;
        // Checked again here: the addresses may come from a hand-edited Config.xml.
        mail::validateAddress(m.sender);
        mail::validateAddress(m.recipient);
        pedido.message = mail::composeMessage(m); // refuses a line break in an address or the subject

        mail::CurlSmtp curl;
        // A transport supplied in the options replaces curl and stays owned by the caller, so it
        // must live through the send.
        mail::SmtpTransport& transporte = opcoes.transporte ? *opcoes.transporte : curl;
        transporte.send(pedido);
    } catch (const std::exception& e) {
        dialogs.notice(QStringLiteral("Erro Configurações Email"),
                       QStringLiteral("Não foi possível cadastrar o email! \r\rA função de envio de email será "
                                      "desabilitada! Contate o Administrador\r\r")
                           + platform::errorText(e),
                       platform::Dialogs::Icon::Warning);
        return false;
    }
    return true;
}

void ValidaEnderecosAoGravar(store::Table& cdsConfig, store::Table& cdsEmailDest)
{
    // Empty is left alone: the required EMAIL has the table's own message, and a
    // recipient may be saved without an address.
    auto liga = [](store::Table& t, const QString& campo) {
        // The earlier handler is copied before being replaced and runs first, so existing save
        // rules still apply. Calling this twice on a table stacks the check twice.
        auto anterior = t.beforePost;
        t.beforePost = [anterior, campo](store::Table& tabela) {
            if (anterior)
                anterior(tabela);
            const QString endereco = tabela.asText(campo);
            if (!endereco.isEmpty())
                mail::validateAddress(endereco);
        };
    };
    liga(cdsConfig, fields::EMAIL);
    liga(cdsEmailDest, fields::EMAIL_DEST);
}

void ValidaEnderecosAoGravar(datamodule::TapmMain& dm)
{
    ValidaEnderecosAoGravar(dm.cdsConfig, dm.cdsEmailDest);
}

Parametros ParametrosCadastro(const store::MailAccount& conta, const QList<store::Recipient>& destinatarios)
{
    QString emails;
    // Each address gets a leading space, so recipients a and b give " a b". Even one recipient
    // with a blank address makes the text non-empty and lets the mail go ahead.
    for (const store::Recipient& d : destinatarios)
        emails += QLatin1Char(' ') + d.email;

    // The account writes to itself: USERNAME and to are the same address. The recipients travel in
    // emails, which ends up in the body and not in the envelope.
    return {
        {QStringLiteral("HOST"), conta.smtp},
        {QStringLiteral("PORT"), conta.porta},
        {QStringLiteral("USERNAME"), conta.email},
        {QStringLiteral("PASS"), conta.senhaEmail},
        {QStringLiteral("to"), conta.email},
        {QStringLiteral("subject"), QStringLiteral("ZVKBackup - Gerenciamento de Banco de Dados FireBird")},
        {QStringLiteral("emails"), emails},
    };
}

Parametros ParametrosCadastro(const datamodule::TapmMain& dm)
{
    return ParametrosCadastro(store::readMailAccount(dm.cdsConfig), store::readRecipients(dm.cdsEmailDest));
}

bool EnviaConfirmacao(const store::MailAccount& conta, const QList<store::Recipient>& destinatarios,
                      platform::Dialogs& dialogs, SendOptions opcoes)
{
    // The account's own setting overrides whatever ssl the caller passed; opcoes is a copy, so the
    // caller's options do not change.
    opcoes.ssl = conta.ssl;
    return EnviaEmailCadastro(ParametrosCadastro(conta, destinatarios), dialogs, opcoes);
}

void EnviarEmail(store::Table& cfg, const store::Table& dest, platform::Dialogs& dialogs, const showStatus& mostraStatus,
                 SendOptions opcoes)
{
    // Without a settings record, editing would append an empty one.
    if (!cfg.isEditing() && cfg.isEmpty())
        throw platform::Error(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(cfg.name()));

    const store::MailAccount conta = store::readMailAccount(cfg);
    const QList<store::Recipient> destinatarios = store::readRecipients(dest);

    // A record already being edited or inserted is kept as it is, and its pending values are saved
    // by the post() below together with the outcome.
    if (cfg.isBrowsing())
        cfg.edit();
    const bool enviado = EnviaConfirmacao(conta, destinatarios, dialogs, opcoes);
    // The stored value is inverted: 0 after a successful send, 1 after a failed one. An exception
    // from the port check leaves before this line, so the field is not set.
    cfg.setValue(fields::ATIVO_ENVIO, enviado ? 0 : 1);
    cfg.post(); // rewrites Config.xml and logs "Salvou Finalização do Config Backup"
    if (mostraStatus)
        mostraStatus(store::readMailAccount(cfg).confirmed());
}

void EnviarEmail(datamodule::TapmMain& dm, const showStatus& mostraStatus, SendOptions opcoes)
{
    // Fills in the module's clock only when the caller gave none, so the mail date follows the
    // same clock as the rest of the module.
    if (!opcoes.clock)
        opcoes.clock = &dm.clock();
    EnviarEmail(dm.cdsConfig, dm.cdsEmailDest, dm.dialogs(), mostraStatus, opcoes);
}

} // namespace mailui
