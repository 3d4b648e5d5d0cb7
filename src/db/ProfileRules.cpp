#include "ProfileRules.h"

#include "platform/Error.h"
#include "platform/Identifier.h"

namespace db {

QString designation(int protocolo, const QString& servidor, const QString& pathDatabase)
{
    switch (protocolo) {
    case 0:
        return pathDatabase;
    case 1:
        return QStringLiteral("%1:%2").arg(servidor, pathDatabase);
    case 2:
        // The named-pipe form is the client's own syntax, not a file path:
        // its backslashes stay on every platform.
        return QStringLiteral("\\\\%1\\%2").arg(servidor, pathDatabase);
    case 3:
        return QStringLiteral("%1@%2").arg(servidor, pathDatabase);
    default:
        return QString();
    }
}

QString designation(const QString& protocolo, const QString& servidor, const QString& pathDatabase)
{
    bool ok = false;
    const int n = protocolo.toInt(&ok);
    // A hand-edited file may hold anything here: a text that is no number is
    // one more value outside the four, not a failure of the whole start-up.
    return ok ? designation(n, servidor, pathDatabase) : QString();
}

QString designation(const store::DatabaseProfile& p)
{
    return designation(p.protocolo, p.servidor, p.pathDatabase);
}

void requireValidName(const QString& name)
{
    if (!platform::isValidIdentifier(name))
        throw platform::Error(QStringLiteral("''%1'' is not a valid component name").arg(name));
}

} // namespace db
