/*
 * Builds the bytes of a mail and checks the addresses meant for it. composeMessage refuses line
 * breaks first, then writes the header lines, and last passes the HTML body through toIso88592Html
 * and quotedPrintable, in that order, since the second encodes the bytes the first makes.
 * validateAddress is a stricter check for a single address, which composeMessage leaves to its
 * callers. No state is kept between calls, yet two calls with the same Message differ, because
 * each draws a new Message-ID.
 */
#include "Message.h"

#include "platform/Error.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace mail {

QStringList LinhasCorpoCadastro(const QString& emails)
{
    return {
        QStringLiteral("<!doctype HTML>"),
        QStringLiteral("<html>"),
        QStringLiteral("<head>"),
        QStringLiteral("<title> ZVKBackup - Configuração de Email </title>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body style=\"background:#fbfbfb;font:200 15px/1.5 Arial,Helvetica,Sans-Serif;padding:0;margin:0;\">"),
        QStringLiteral("<div style=\"width:600px;margin:0 auto;\">"),
        QStringLiteral("<div style=\"background:#333;color:#eee;font-size:1.8em;padding:2px 10px\">"),
        QStringLiteral("<span> ZVKBackup </span>"),
        QStringLiteral("</div>"),
        QStringLiteral("<div style=\"margin:20px 0;\">"),
        QStringLiteral("<p> Prezado(a), </p>"),
        QStringLiteral("<p> Seu cadastramento no ZVKBackup foi efetivado com sucesso. </p>"),
        QStringLiteral("<p> Este email será utilizado para informar os responsáveis por alguma irregularidade no backup do Banco de Dados do DVOR </p>"),
        QStringLiteral("</p>"),
        QStringLiteral("<p> Os emails cadastrados são: ") + escapeHtml(emails) + QStringLiteral("</p>"),
        QStringLiteral("<div style=\"color:#666;font-size:0.7em;border-top:1px solid #ddd;padding-top:10px;\">Favor não responder a esse e-mail. Ele foi enviado por uma conta automatizada e não monitorada.</div>"),
        QStringLiteral("</div>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
}

// Works in one pass over the source, so the "&" of a reference just written is not escaped again.
// The apostrophe is left alone: the result fits element text and double-quoted attributes.
QString escapeHtml(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// isSpace() also covers Unicode blanks such as the no-break space; the two ranges are the control
// characters below 0x20 and from 0x7F to 0x9F.
bool caractereProibido(QChar c)
{
    const char16_t u = c.unicode();
    return u == '<' || u == '>' || c.isSpace() || u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

} // namespace

bool isValidAddress(const QString& endereco)
{
    // The last "@" separates the parts. An index of -1 means there is none, 0 an empty local part,
    // and size - 1 an empty domain.
    const qsizetype arroba = endereco.lastIndexOf(QLatin1Char('@'));
    if (arroba <= 0 || arroba == endereco.size() - 1)
        return false;
    for (QChar c : endereco)
        if (caractereProibido(c))
            return false;
    return true;
}

void validateAddress(const QString& endereco)
{
    if (isValidAddress(endereco))
        return;
    // Shown as typed, with the characters that would disturb the message replaced.
    QString visivel = endereco.left(120);
    for (QChar& c : visivel)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            c = QLatin1Char('?');
    throw InvalidAddress(QStringLiteral("O endereço de email \"%1\" não é válido.\r\rInforme-o na forma "
                                          "nome@dominio, sem espaços, sem \"<\" ou \">\" e sem caracteres de controle.")
                               .arg(visivel));
}

namespace {

// Code points of the bytes 0xA0 to 0xFF in ISO-8859-2; below 0xA0 the byte is the code point.
constexpr char16_t kIso88592Alto[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD,
    0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165,
    0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9,
    0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A,
    0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Gives the byte for a code point, or -1 when the set lacks it. U+0104 stands at index 1 of the
// table and so gives 0xA1; U+00E3 is not there and gives -1.
int byteIso88592(char32_t c)
{
    if (c < 0xA0)
        return int(c);
    for (int i = 0; i < 96; ++i)
        if (kIso88592Alto[i] == c)
            return 0xA0 + i;
    return -1;
}

// Neither checks nor folds the value: it must arrive free of stray line breaks, and folded already
// if it needs folding.
QString textoDoHeader(const QString& nome, const QString& valor)
{
    return nome + QStringLiteral(": ") + valor + QStringLiteral("\r\n");
}

// An empty text passes. A tab or other control character fails, which sends such a subject down
// the encoded path.
bool soAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7E || c.unicode() < 0x20)
            return false;
    return true;
}

// A subject outside ASCII goes as encoded words (UTF-8, base64), each short
// enough for one folded line.
QString assuntoDoHeader(const QString& assunto)
{
    if (soAscii(assunto))
        return assunto;
    QStringList palavras;
    QByteArray pedaco;
    // Walks code points rather than QChars, so a surrogate pair is never cut and each encoded word
    // decodes to whole characters.
    const QList<uint> cps = assunto.toUcs4();
    for (uint cp : cps) {
        const char32_t c = cp;
        const QByteArray b = QString::fromUcs4(&c, 1).toUtf8();
        // 45 bytes make 60 base64 characters, and the 12 around them give 72, within the 75 an
        // encoded word may have. With 44 bytes gathered, a two-byte character would make 46, so
        // the word is closed at 44 first.
        if (pedaco.size() + b.size() > 45) {
            palavras << QStringLiteral("=?UTF-8?B?%1?=").arg(QString::fromLatin1(pedaco.toBase64()));
            pedaco.clear();
        }
        pedaco += b;
    }
    if (!pedaco.isEmpty())
        palavras << QStringLiteral("=?UTF-8?B?%1?=").arg(QString::fromLatin1(pedaco.toBase64()));
    // The line break and blank fold the header. Mail readers drop white space between adjacent
    // encoded words, so the pieces join without a gap.
    return palavras.join(QStringLiteral("\r\n "));
}

QString dataDoHeader(const QDateTime& data)
{
    // An invalid date is replaced by the current time, so the header always has a value.
    const QDateTime d = data.isValid() ? data : QDateTime::currentDateTime();
    const int offset = d.offsetFromUtc() / 60;
    // The sign is taken apart from the digits because an offset of -30 minutes has 0 whole hours
    // and would lose it. An offset of -210 gives "-0330".
    const QChar sinal = offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    // The C locale keeps day and month names in English, as the mail format demands, whatever the
    // machine's language.
    return QLocale::c().toString(d, QStringLiteral("ddd, d MMM yyyy hh:mm:ss "))
           + QStringLiteral("%1%2%3")
                 .arg(sinal)
                 .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                 .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
}

QString idDaMensagem(const QString& remetente)
{
    static const QRegularExpression dominioValido(QStringLiteral("^[A-Za-z0-9.-]+$"));
    QString dominio = remetente.section(QLatin1Char('@'), -1);
    // Without an "@", section() returns the whole text, hence the separate test. A domain with
    // other characters, such as accented letters, also falls back to localhost.
    if (!remetente.contains(QLatin1Char('@')) || !dominioValido.match(dominio).hasMatch())
        dominio = QStringLiteral("localhost");
    return QStringLiteral("<%1@%2>").arg(QUuid::createUuid().toString(QUuid::WithoutBraces), dominio);
}

} // namespace

QByteArray toIso88592Html(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    // By code point, so a character outside the basic plane becomes one reference instead of two
    // for its surrogates. Markup is left untouched; text must be escaped before it comes here.
    for (char32_t c : text.toUcs4()) {
        const int b = byteIso88592(c);
        if (b >= 0)
            out += char(b);
        else
            out += "&#" + QByteArray::number(uint(c)) + ';';
    }
    return out;
}

QByteArray quotedPrintable(const QByteArray& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 11 / 10 + 16);
    int coluna = 0;
    // Takes a token whole, so an =XX escape is never split over two lines. At column 74 a single
    // character still fits, while an escape would reach 77 and goes to the next line.
    auto emite = [&](const QByteArray& token) {
        // Soft break so that no line, with its "=", passes 76 characters.
        if (coluna + token.size() > 75) {
            out += "=\r\n";
            coluna = 0;
        }
        out += token;
        coluna += int(token.size());
    };
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const uchar c = uchar(bytes[i]);
        // Only the pair counts as a line break and restarts the column; a lone CR or LF falls
        // through and becomes =0D or =0A.
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') {
            out += "\r\n";
            coluna = 0;
            ++i;
            continue;
        }
        // A blank or tab at the end of a line is escaped, because mail systems may strip trailing
        // white space; elsewhere it stays literal.
        const bool fimDeLinha = i + 1 == n || (bytes[i + 1] == '\r' && i + 2 < n && bytes[i + 2] == '\n');
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !fimDeLinha);
        if (literal)
            emite(QByteArray(1, char(c)));
        else {
            const char escape[3] = {'=', hex[c >> 4], hex[c & 15]};
            emite(QByteArray(escape, 3));
        }
    }
    return out;
}

void refuseLineBreak(const QString& text, const QString& what)
{
    // The error names only the field, not the text that was refused.
    for (QChar c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            throw platform::Error(QStringLiteral("Line break not allowed in the %1").arg(what));
}

QByteArray composeMessage(const Message& m)
{
    // These come before any header is written. The recipient may be a comma-separated list, which
    // validateAddress would refuse for its blanks.
    refuseLineBreak(m.sender, QStringLiteral("sender address"));
    refuseLineBreak(m.recipient, QStringLiteral("recipient address"));
    refuseLineBreak(m.subject, QStringLiteral("subject"));

    QString h;
    h += textoDoHeader(QStringLiteral("From"), m.sender);
    h += textoDoHeader(QStringLiteral("To"), m.recipient);
    h += textoDoHeader(QStringLiteral("Subject"), assuntoDoHeader(m.subject));
    h += textoDoHeader(QStringLiteral("Date"), dataDoHeader(m.date));
    h += textoDoHeader(QStringLiteral("Message-ID"), idDaMensagem(m.sender));
    h += textoDoHeader(QStringLiteral("MIME-Version"), QStringLiteral("1.0"));
    // Must name the set that toIso88592Html writes, or readers will show the wrong letters.
    h += textoDoHeader(QStringLiteral("Content-Type"), QStringLiteral("text/html;charset=ISO-8859-2"));
    h += textoDoHeader(QStringLiteral("Content-Transfer-Encoding"), QStringLiteral("quoted-printable"));
    h += textoDoHeader(QStringLiteral("X-Priority"), QStringLiteral("1"));
    return h.toUtf8() + "\r\n" + quotedPrintable(toIso88592Html(m.htmlBody));
}

} // namespace mail
