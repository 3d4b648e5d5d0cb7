#pragma once
#include <QString>

namespace platform {

// A letter (in the Unicode sense) or an underscore first, then letters, digits
// or underscores. Profile names must be such identifiers: they name the
// connection object and become part of a file name.
inline bool isValidIdentifier(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QChar first = name.front();
    if (!(first.isLetter() || first == QLatin1Char('_')))
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || (c.isNumber() && !c.isDigit()))
            return false;
    return true;
}

} // namespace platform