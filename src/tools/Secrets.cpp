/*
 * Filters printed lines in order: exact matching against the given secrets drops whole lines, then
 * two patterns mask password values the caller did not list in the lines that remain.
 */
#include "Secrets.h"

#include <QRegularExpression>

namespace tools {

namespace {

const QString kMask = QStringLiteral("********");

} // namespace

QStringList withoutSecrets(const QStringList& lines, const QStringList& secrets)
{
    // The quoted alternative comes first, so a value with blanks is taken whole: -pas "a b" x
    // becomes -pas ******** x.
    static const QRegularExpression passSwitch(QStringLiteral(R"((^|\s)(-pas\w*)(\s+)("[^"]*"|\S+))"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression passVariable(QStringLiteral(R"((ISC_PASSWORD\s*=\s*)("[^"]*"|\S+))"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString& line : lines) {
        bool holdsSecret = false;
        // Every string contains the empty one, so an empty secret is skipped; otherwise it would
        // drop every line.
        for (const QString& s : secrets)
            if (!s.isEmpty() && line.contains(s))
                holdsSecret = true;
        if (holdsSecret)
            continue;
        QString l = line;
        l.replace(passSwitch, QStringLiteral("\\1\\2\\3") + kMask);
        l.replace(passVariable, QStringLiteral("\\1") + kMask);
        out << l;
    }
    return out;
}

} // namespace tools
