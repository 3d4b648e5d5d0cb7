#include "EnviaEmail.h"

#include "Mensagem.h"
#include "Smtp.h"

#include "datamodule/TapmMain.h"
#include "platform/Error.h"

namespace mail {

int ConvertePorta(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw zvk::Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return n;
}

bool EnviaEmailCadastro(const Parametros& parametros, zvk::Dialogs& dialogs, const OpcoesEnvio& opcoes)
{
    const QString emails = parametros.value(QStringLiteral("emails"));
    if (emails.isEmpty())
        return false;

    Mensagem m;
    m.remetente = parametros.value(QStringLiteral("USERNAME"));
    m.destinatario = parametros.value(QStringLiteral("to"));
    m.assunto = parametros.value(QStringLiteral("subject"));
    m.corpoHtml = LinhasCorpoCadastro(emails).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    m.data = opcoes.clock ? opcoes.clock->now() : QDateTime::currentDateTime();

    // Before any connection and outside the handling below: the caller gets this error.
    const int porta = ConvertePorta(parametros.value(QStringLiteral("PORT")));

    try {
        PedidoSmtp pedido;
        pedido.host = parametros.value(QStringLiteral("HOST"));
        pedido.port = porta;
        pedido.tls = opcoes.ssl;
        pedido.tlsImplicito = opcoes.ssl && porta == opcoes.implicitTlsPort;
        pedido.caFile = opcoes.caFile;
        pedido.usuario = parametros.value(QStringLiteral("USERNAME"));
        pedido.senha = parametros.value(QStringLiteral("PASS"));
        pedido.remetente = m.remetente;
        pedido.destinatarios = QStringList{m.destinatario};
        pedido.connectTimeoutMs = opcoes.connectTimeoutMs;
        pedido.replyTimeoutMs = opcoes.replyTimeoutMs;
        pedido.totalTimeoutMs = opcoes.totalTimeoutMs;
        // Checked again here: the addresses may come from a hand-edited Config.xml.
        validaEndereco(m.remetente);
        validaEndereco(m.destinatario);
        pedido.mensagem = ComporMensagem(m); // refuses a line break in an address or the subject

        CurlSmtp curl;
        TransporteSmtp& transporte = opcoes.transporte ? *opcoes.transporte : curl;
        transporte.envia(pedido);
    } catch (const std::exception& e) {
        dialogs.notice(QStringLiteral("Erro Configurações Email"),
                       QStringLiteral("Não foi possível cadastrar o email! \r\rA função de envio de email será "
                                      "desabilitada! Contate o Administrador\r\r")
                           + zvk::errorText(e),
                       zvk::Dialogs::Icon::Warning);
        return false;
    }
    return true;
}

void ValidaEnderecosAoGravar(datamodule::TapmMain& dm)
{
    // Empty is left alone: the required EMAIL has the table's own message, and a
    // recipient may be saved without an address.
    auto liga = [](store::Table& t, const QString& campo) {
        auto anterior = t.beforePost;
        t.beforePost = [anterior, campo](store::Table& tabela) {
            if (anterior)
                anterior(tabela);
            const QString endereco = tabela.asText(campo);
            if (!endereco.isEmpty())
                validaEndereco(endereco);
        };
    };
    liga(dm.cdsConfig, QStringLiteral("EMAIL"));
    liga(dm.cdsEmailDest, QStringLiteral("_Email"));
}

Parametros ParametrosCadastro(const datamodule::TapmMain& dm)
{
    const store::Table& cfg = dm.cdsConfig;
    const store::Table& dest = dm.cdsEmailDest;

    QString emails;
    const int campo = dest.fieldIndex(QStringLiteral("_Email"));
    for (int i = 0; i < dest.recordCount(); ++i)
        emails += QLatin1Char(' ') + dest.visibleValue(i, campo).toString();

    const QString email = cfg.asText(QStringLiteral("EMAIL"));
    return {
        {QStringLiteral("HOST"), cfg.asText(QStringLiteral("SMTP"))},
        {QStringLiteral("PORT"), cfg.asText(QStringLiteral("PORTA"))},
        {QStringLiteral("USERNAME"), email},
        {QStringLiteral("PASS"), cfg.asText(QStringLiteral("SENHA_EMAIL"))},
        {QStringLiteral("to"), email},
        {QStringLiteral("subject"), QStringLiteral("ZVKBackup - Gerenciamento de Banco de Dados FireBird")},
        {QStringLiteral("emails"), emails},
    };
}

void EnviarEmail(datamodule::TapmMain& dm, const MostraStatus& mostraStatus, OpcoesEnvio opcoes)
{
    store::Table& cfg = dm.cdsConfig;
    // Without a settings record, editing would append an empty one.
    if (!cfg.isEditing() && cfg.isEmpty())
        throw zvk::Error(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(cfg.name()));

    const Parametros parametros = ParametrosCadastro(dm);
    opcoes.ssl = cfg.asBoolean(QStringLiteral("SSL"));
    if (!opcoes.clock)
        opcoes.clock = &dm.clock();

    if (cfg.isBrowsing())
        cfg.edit();
    const bool enviado = EnviaEmailCadastro(parametros, dm.dialogs(), opcoes);
    cfg.setValue(QStringLiteral("ATIVO_ENVIO"), enviado ? 0 : 1);
    cfg.post(); // rewrites Config.xml and logs "Salvou Finalização do Config Backup"
    if (mostraStatus)
        mostraStatus(cfg.asInteger(QStringLiteral("ATIVO_ENVIO")) == 0);
}

} // namespace mail
