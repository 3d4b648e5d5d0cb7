#pragma once
// The database designation formed from a database profile, and the rule of its NAME.
#include "store/Records.h"

#include <QString>

namespace db {

// The text handed to the Firebird client as the database:
// 0 the path unchanged, 1 "server:path", 2 "\\server\path", 3 "server@path",
// any other value (or a protocol that is not a number) an empty text.
QString designation(int protocolo, const QString& servidor, const QString& pathDatabase);
QString designation(const QString& protocolo, const QString& servidor, const QString& pathDatabase);
QString designation(const store::DatabaseProfile& perfil);

// Throws platform::Error("''NAME'' is not a valid component name") unless NAME is
// a letter or an underscore followed by letters, digits or underscores.
void requireValidName(const QString& name);

} // namespace db
