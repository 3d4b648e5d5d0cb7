#pragma once
// The values of a database profile that a connection needs, and the database
// designation formed from them.
#include "store/Table.h"

#include <QString>

namespace db {

struct Perfil
{
    QString NAME;
    QString PROTOCOLO; // "0" Local, "1" TCP/IP, "2" NetBEUI, "3" SPX
    QString SERVIDOR;
    QString PATH_DATABASE;
    QString USER_NAME;
    QString PASS_WORD;
    QString CHARACTER_SET; // as stored, trailing blanks included
    QString ROLE;
};

// The current record of cds_DataBase as the editor shows it: the edit buffer
// while a profile is being inserted or edited, the stored record otherwise.
Perfil perfilAtual(const store::Table& cds_DataBase);

// The text handed to the Firebird client as the database:
// 0 the path unchanged, 1 "server:path", 2 "\\server\path", 3 "server@path",
// any other value (or a protocol that is not a number) an empty text.
QString designacao(int protocolo, const QString& servidor, const QString& pathDatabase);
QString designacao(const QString& protocolo, const QString& servidor, const QString& pathDatabase);
QString designacao(const Perfil& perfil);

// Throws zvk::Error("''NAME'' is not a valid component name") unless NAME is
// a letter or an underscore followed by letters, digits or underscores.
void exigeNomeValido(const QString& name);

} // namespace db
