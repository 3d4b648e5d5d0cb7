#pragma once
// Composition of the confirmation mail: the body lines, the header and the
// 7-bit-safe form of an ISO-8859-2 HTML body.
#include "platform/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace mail {

// The twenty lines of the body, without line ends; `emails` goes into line 16 with
// its markup characters escaped.
QStringList LinhasCorpoCadastro(const QString& emails);

// "&", "<", ">" and '"' as character references, so a text can stand in HTML as it is.
QString escapeHtml(const QString& text);

// A mail address that a user entered is refused when it would change the SMTP command
// or the header that carries it (">" closes the address, a blank adds parameters).
class InvalidAddress : public platform::Error
{
public:
    using platform::Error::Error;
};

// Accepts only local@domain (both parts present) without "<", ">", blanks or control
// characters; throws InvalidAddress with a message for the user otherwise.
void validateAddress(const QString& endereco);
bool isValidAddress(const QString& endereco);

// ISO-8859-2 bytes of the text; a character the set cannot hold becomes an
// HTML character reference ("ã" gives "&#227;"), so mail readers still show it.
QByteArray toIso88592Html(const QString& text);

// Quoted-printable form (lines of at most 76 characters). A CR LF pair stays a
// line break; any other byte outside printable ASCII is written as =XX.
QByteArray quotedPrintable(const QByteArray& bytes);

struct Message
{
    QString sender;    // bare address, no display name
    QString recipient; // bare address
    QString subject;
    QString htmlBody;    // lines ended by CR LF
    QDateTime date;       // the Date header
};

// The whole message as sent: header, blank line, quoted-printable body.
// Throws platform::Error when an address or the subject holds a line break, so no
// header line can be added through them.
QByteArray composeMessage(const Message& m);

// Throws platform::Error when the text holds CR, LF or NUL.
void refuseLineBreak(const QString& text, const QString& what);

} // namespace mail
