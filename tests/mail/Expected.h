/*
 * Holds the literal texts that the mail tests compare with, and the settings record that matches
 * the test server. Subject, body and failure notice are spelled out here instead of being taken
 * from the code that composes them, so a change of wording has to be made on both sides.
 * gravaConta works in the other direction and fills a table with an account that SmtpServer knows.
 * The functions are inline so that several test files can include the header.
 */
#pragma once
// What the mail tests expect the server to have received.
#include "SmtpServer.h"
#include "store/Table.h"

#include <QString>
#include <QStringList>

namespace testenv {

// Only the start of the notice: the error's own text follows directly. The closing carriage
// returns therefore belong to it, and a caller can cut it off by its length.
inline QString falhaCadastro()
{
    return QStringLiteral("Não foi possível cadastrar o email! \r\rA função de envio de email será desabilitada! "
                          "Contate o Administrador\r\r");
}

inline QString assuntoCadastro()
{
    return QStringLiteral("ZVKBackup - Gerenciamento de Banco de Dados FireBird");
}

// The body as a reader decodes it: ISO-8859-2 holds "ç" and "á" but not "ã",
// which arrives as an HTML character reference.
inline QString corpoEsperado(const QString& emails)
{
    // The character "ã" is U+00E3, decimal 227, hence &#227; in the text. The emails argument is
    // inserted as it is, so the caller passes it already escaped and with its leading blank.
    const QStringList linhas{
        QStringLiteral("<!doctype HTML>"),
        QStringLiteral("<html>"),
        QStringLiteral("<head>"),
        QStringLiteral("<title> ZVKBackup - Configuraç&#227;o de Email </title>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body style=\"background:#fbfbfb;font:200 15px/1.5 Arial,Helvetica,Sans-Serif;padding:0;margin:0;\">"),
        QStringLiteral("<div style=\"width:600px;margin:0 auto;\">"),
        QStringLiteral("<div style=\"background:#333;color:#eee;font-size:1.8em;padding:2px 10px\">"),
        QStringLiteral("<span> ZVKBackup </span>"),
        QStringLiteral("</div>"),
        QStringLiteral("<div style=\"margin:20px 0;\">"),
        QStringLiteral("<p> Prezado(a), </p>"),
        QStringLiteral("<p> Seu cadastramento no ZVKBackup foi efetivado com sucesso. </p>"),
        QStringLiteral("<p> Este email será utilizado para informar os responsáveis por alguma irregularidade no "
                       "backup do Banco de Dados do DVOR </p>"),
        QStringLiteral("</p>"),
        QStringLiteral("<p> Os emails cadastrados s&#227;o: ") + emails + QStringLiteral("</p>"),
        QStringLiteral("<div style=\"color:#666;font-size:0.7em;border-top:1px solid #ddd;padding-top:10px;\">Favor "
                       "n&#227;o responder a esse e-mail. Ele foi enviado por uma conta automatizada e n&#227;o "
                       "monitorada.</div>"),
        QStringLiteral("</div>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
    // Joining puts CR LF only between the lines; the last one gets its own here.
    return linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Posts the mail account of the tests: the local server with its user.
inline void gravaConta(store::Table& cdsConfig, const QString& porta, bool ssl, int ativo, const QString& senha)
{
    // The values go into a new record that counts as stored only after post. The user is fixed but
    // the password is an argument, so a caller can also store one the server refuses.
    cdsConfig.append();
    cdsConfig.setValue(QStringLiteral("EMPRESA"), QStringLiteral("Empresa Teste"));
    cdsConfig.setValue(QStringLiteral("EMAIL"), SmtpServer::usuario());
    cdsConfig.setValue(QStringLiteral("SENHA_EMAIL"), senha);
    cdsConfig.setValue(QStringLiteral("SMTP"), QStringLiteral("127.0.0.1"));
    cdsConfig.setValue(QStringLiteral("PORTA"), porta);
    cdsConfig.setValue(QStringLiteral("SSL"), ssl);
    cdsConfig.setValue(QStringLiteral("ATIVO_ENVIO"), ativo);
    cdsConfig.post();
}

} // namespace testenv
