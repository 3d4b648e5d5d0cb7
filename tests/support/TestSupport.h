#pragma once
// Values of the test services started by scripts/test (Firebird on 127.0.0.1).
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

namespace testenv {

// SYSDBA password of the test server; scripts/test sets it before the server starts.
QString firebirdPassword();
inline QString firebirdUser() { return QStringLiteral("SYSDBA"); }
inline QString firebirdHost() { return QStringLiteral("127.0.0.1"); }

// A temporary folder that the Firebird server (running as another user) can write to.
QString makeWorldWritable(const QString& path);

// A template for a QTemporaryDir in which stand-in tools may run: beside the
// test program in the build tree, whose folders only their owner may write
// (/tmp is writable by everyone, so no tool there is ever started).
QString trustedFolderTemplate();

// Reads a whole file as UTF-8 text.
QString readText(const QString& path);
void writeText(const QString& path, const QString& text);

// A new age identity (private key) at identityFile, made by age-keygen; its
// public key ("age1…"), empty when age-keygen failed.
QString makeAgeIdentity(const QString& identityFile);

} // namespace testenv

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[';
    for (const QString& s : l)
        *os << '"' << s.toStdString() << "\", ";
    *os << ']';
}
