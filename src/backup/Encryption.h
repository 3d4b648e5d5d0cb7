#pragma once
// Archives encrypted at rest with age, to public-key recipients only: the
// program never holds a private key beyond the restore that is handed one.
// age runs as a tool through the tool runner (an argument list, bounds and
// the no-progress watchdog), its output read by the program, so that the
// encrypted file's size and SHA-256 are known as written and checked again
// as read back from disk.
#include "tools/ToolRunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

namespace backup {

// The words a refused recipient line gets, for the editor and the run.
// Empty when line is an age X25519 public key ("age1" and bech32).
QString recipientProblem(const QString& line);
inline bool isAgeRecipient(const QString& line)
{
    return recipientProblem(line).isEmpty();
}

// The recipients of a multi-line text, one per line, blank lines ignored and
// blanks around a key removed. problem: the first line refused and why (a
// private key is never echoed back); the list is then empty.
QStringList recipientsFromText(const QString& text, QString* problem);
QString recipientsToText(const QStringList& recipients);

// age and age-keygen as found on PATH; empty when missing.
QString ageProgram();

// age's arguments to encrypt standard input to the recipients (output on standard output).
QStringList ageEncryptArguments(const QStringList& recipients);
// age's arguments to decrypt standard input with the identity file.
QStringList ageDecryptArguments(const QString& identityFile);

struct EncryptedFile
{
    bool ok = false;
    bool stalled = false; // age was ended for lack of progress
    QString error;        // why it failed, when it did
    qint64 size = 0;
    QByteArray sha256;    // hex, of the file as read back from disk
    QStringList toolOutput; // what age said, at most its last lines
};

// Encrypts plainFile to the recipients into target: age reads the file and
// the program writes what age gives into "<target>.XXXXXX" (for its owner
// only), hashing it; the file takes target's name only once age exited 0 and
// its size and SHA-256 read back from disk are what was written. An existing
// target is never replaced. A failure leaves no file behind.
EncryptedFile encryptFile(tools::ToolRunner& runner, const QString& plainFile, const QString& target,
                          const QStringList& recipients,
                          std::chrono::milliseconds stallLimit = tools::ToolCommand{}.stallLimit);

} // namespace backup
