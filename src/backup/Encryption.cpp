/*
 * Checks age public keys and encrypts a file to them by running the age program. Lines of text
 * become a key list in recipientsFromText(), and encryptFile() checks the keys again before they
 * become arguments. age reads the plain file as its standard input, while a reader thread takes
 * its output from a pipe, hashes it and writes it to a temporary file beside the target. The
 * target name appears once the file on disk has matched that hash.
 */
#include "Encryption.h"

#include "BackupRun.h"
#include "BackupStream.h"
#include "PipeThread.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "run/RunFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <openssl/evp.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace backup {

namespace {

const QString kSecretKeyPrefix = QStringLiteral("AGE-SECRET-KEY-");
// A character's position is its five-bit value: q is 0, p is 1 and l is 31.
const char kBech32Charset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
// "age1", 52 groups of five bits for the 32-byte key, and six of checksum.
constexpr int kRecipientLength = 4 + 52 + 6;

// Runs the checksum over five-bit groups in a 30-bit state: the top five bits leave on each step
// and choose which constants are mixed back in. From the start value 1, a first group of 3 gives
// (1 << 5) ^ 3 = 35. A string with a right checksum ends at 1.
quint32 bech32Polymod(const std::vector<quint8>& values)
{
    static const quint32 gen[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    quint32 chk = 1;
    for (quint8 v : values) {
        const quint32 b = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ v;
        for (int i = 0; i < 5; ++i)
            if ((b >> i) & 1)
                chk ^= gen[i];
    }
    return chk;
}

// A bech32 string of human part "age" whose data is 32 bytes, checksum right.
bool validBech32Key(const QString& lower)
{
    if (lower.size() != kRecipientLength || !lower.startsWith(QLatin1String("age1")))
        return false;
    std::vector<quint8> values{3, 3, 3, 0, 1, 7, 5}; // "age" expanded: high bits, 0, low bits
    for (QChar c : QStringView(lower).mid(4)) {
        // strchr() also finds the terminating zero, so a zero character would pass as position 32;
        // the next test refuses it.
        const char* at = c.unicode() < 128 ? std::strchr(kBech32Charset, char(c.unicode())) : nullptr;
        if (!at || c.unicode() == 0)
            return false;
        values.push_back(quint8(at - kBech32Charset));
    }
    // values now holds 7 + 58 = 65 groups. The last six are the checksum, so index 65 - 7 = 58 is
    // the last group of the key itself.
    if (bech32Polymod(values) != 1)
        return false;
    // 52 groups are 260 bits: the last four, padding, must be zero.
    return (values[values.size() - 7] & 0x0f) == 0;
}

// The name stays in the target's folder because the finished file is hard-linked to the target,
// which works within one file system only.
QString temporaryName(const QString& target)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = target + QLatin1Char('.');
    // sizeof counts the terminating zero, hence the - 1: 62 characters, positions 0 to 61.
    for (int i = 0; i < run::kTemporaryTailLength; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return name;
}

} // namespace

// Returns an empty string for a good key, otherwise the reason. A private key is looked for first,
// so that it gets its own message, which does not repeat the key.
QString recipientProblem(const QString& line)
{
    const QString key = line.trimmed();
    if (key.startsWith(kSecretKeyPrefix, Qt::CaseInsensitive))
        return QStringLiteral("é uma chave privada (AGE-SECRET-KEY-…), que não é gravada: informe só a chave pública "
                              "(age1…) gerada com ela");
    // bech32 allows all upper or all lower case but no mixture, so "Age1…" is refused here before
    // the checksum is tried.
    const bool upper = key == key.toUpper(), lower = key == key.toLower();
    if (!key.startsWith(QLatin1String("age1"), Qt::CaseInsensitive) || !(upper || lower))
        return QStringLiteral("não é uma chave pública age (começa com age1)");
    if (!validBech32Key(key.toLower()))
        return QStringLiteral("não é uma chave pública age válida (tamanho ou dígito verificador)");
    return {};
}

// All or nothing: one bad line gives an empty list and sets problem. Text without keys gives an
// empty list too, but clears problem, so the caller must look there to tell the two apart.
QStringList recipientsFromText(const QString& text, QString* problem)
{
    QStringList out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Blank lines are skipped but still counted, so the number in the message matches the line in
    // the text.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString key = lines[i].trimmed();
        if (key.isEmpty())
            continue;
        if (const QString why = recipientProblem(key); !why.isEmpty()) {
            if (problem)
                *problem = QStringLiteral("Destinatário da cifragem na linha %1: %2").arg(i + 1).arg(why);
            return {};
        }
        // Keys are compared and kept in lower case, so the same key typed in both cases is stored
        // once.
        if (!out.contains(key.toLower()))
            out << key.toLower();
    }
    if (problem)
        problem->clear();
    return out;
}

QString recipientsToText(const QStringList& recipients)
{
    return recipients.join(QLatin1Char('\n'));
}

QString ageProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("age"));
}

// Two recipients a and b give -r a -r b, and either one's private key can decrypt the result. No
// file is named, so age works from standard input to standard output.
QStringList ageEncryptArguments(const QStringList& recipients)
{
    QStringList l;
    // bech32 allows an all-upper key, which age refuses ("unknown recipient
    // type"): a hand-edited settings file may hold one, so age gets it lowered.
    for (const QString& r : recipients)
        l << QStringLiteral("-r") << r.trimmed().toLower();
    return l;
}

QStringList ageDecryptArguments(const QString& identityFile)
{
    return {QStringLiteral("-d"), QStringLiteral("-i"), identityFile};
}

// Blocks until age has ended. plainFile is only read, and on failure no target is made; error
// gives the reason.
EncryptedFile encryptFile(tools::ToolRunner& runner, const QString& plainFile, const QString& target,
                          const QStringList& recipients, std::chrono::milliseconds stallLimit)
{
    EncryptedFile out;
#ifdef Q_OS_UNIX
    // Returns out as filled so far, so a failure after the run still carries the tool's output and
    // the stalled flag.
    const auto fail = [&](const QString& why) {
        out.ok = false;
        out.error = why;
        return out;
    };
    if (recipients.isEmpty())
        return fail(QStringLiteral("nenhum destinatário"));
    for (const QString& r : recipients)
        if (!isAgeRecipient(r)) // a hand-edited settings file never puts a switch before age
            return fail(QStringLiteral("destinatário inválido nas configurações: %1").arg(recipientProblem(r)));
    const QString tool = ageProgram();
    if (tool.isEmpty())
        return fail(QStringLiteral("age não encontrado no PATH"));
    if (!runner.runsTogether())
        return fail(QStringLiteral("este executor não liga a saída do age ao programa"));
    // An early answer that saves the work. A file that turns up later is still kept, because
    // link() refuses an existing name.
    if (QFileInfo::exists(target))
        return fail(QStringLiteral("%1 já existe").arg(target));

    QFile temp;
    // NewOnly refuses a name in use, and the next try draws another. Any other failure is retried
    // as well, and the last try reports it.
    for (int tries = 0; tries < 100 && !temp.isOpen(); ++tries) {
        temp.setFileName(temporaryName(target));
        if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && tries == 99)
            return fail(QStringLiteral("%1: %2").arg(target, temp.errorString()));
    }
    // The temporary name goes whatever happens; a good file lives on under target's.
    struct Cleanup
    {
        QFile& f;
        ~Cleanup()
        {
            f.close();
            f.remove();
        }
    } cleanup{temp};

    const int input = ::open(QFile::encodeName(plainFile).constData(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return fail(QStringLiteral("%1: %2").arg(plainFile, platform::systemText(errno)));
    Pipe fromAge;
    // No runner has taken over the input descriptor yet, so a failure here has to close it.
    try {
        fromAge = openPipe();
    } catch (const platform::Error& e) {
        ::close(input);
        return fail(e.message());
    }

    // age's output, read on a thread of its own: written to the file and hashed.
    std::atomic<qint64> written{0};
    // The reader thread sets these, and this thread reads them after join(). written is atomic
    // because the progress hook reads it while the reader is at work.
    QString writeError;
    bool reachedEnd = false;
    QByteArray streamHash;
    PipeThread reader;
    reader.start([&] {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 n = readSome(fromAge.read.fd(), buffer.data(), buffer.size());
            if (n <= 0) {
                // Zero is the end of the pipe, less than zero an error. reachedEnd stays false
                // after a failed read or write, so a partial stream cannot count as complete.
                reachedEnd = n == 0;
                if (n < 0)
                    writeError = platform::systemText(errno);
                break;
            }
            EVP_DigestUpdate(ctx, buffer.constData(), size_t(n));
            if (!writeAll(temp.handle(), buffer.constData(), n)) {
                writeError = QStringLiteral("%1: %2").arg(temp.fileName(), platform::systemText(errno));
                break; // age then meets a closed pipe and ends
            }
            written += n;
        }
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, md, &len);
        EVP_MD_CTX_free(ctx);
        streamHash = QByteArray(reinterpret_cast<const char*>(md), int(len)).toHex();
        fromAge.read.close();
    });

    tools::ToolCommand command;
    command.program = tool;
    command.arguments = ageEncryptArguments(recipients);
    command.environment = QProcessEnvironment::systemEnvironment();
    // age has no use for the database password that the Firebird tools read from this variable.
    command.environment.remove(QStringLiteral("ISC_PASSWORD"));
    command.workingDirectory = QFileInfo(target).path();
    command.stallLimit = stallLimit;
    command.standardInput = input;
    // The write end is handed over: while this program kept it open, the reader would not see the
    // end of the stream.
    command.standardOutput = fromAge.write.take();
    // Tells whether bytes were written since the last call. Starting at -1 makes the first call
    // count as progress: totals of 0, 0 and 4096 give true, false and true.
    command.streamProgress = [&written, last = qint64(-1)]() mutable {
        const qint64 now = written.load();
        const bool moved = now != last;
        last = now;
        return moved;
    };
    tools::OutputTail tail(nullptr);
    const tools::ToolResult r = runner.runTogether({command}, 0, {&tail}).front();
    // Output may still lie in the pipe when age ends; the results are complete after this.
    reader.join();
    out.toolOutput = lastToolLines(QString::fromLocal8Bit(tail.bytes()));
    out.stalled = r.stalled;

    if (!r.started)
        return fail(QStringLiteral("Não foi possível iniciar %1 : %2").arg(tool, r.errorText));
    if (r.stalled)
        return fail(noProgressText(tool, r.stallLimit));
    // Tested before the exit code: when a write fails, age fails too because its pipe closes, and
    // its exit code would hide the real cause, such as a full disk.
    if (!writeError.isEmpty())
        return fail(writeError);
    if (!r.succeeded() || !reachedEnd)
        return fail(QStringLiteral("age terminou com erro (código %1)%2")
                        .arg(r.exitCode)
                        .arg(out.toolOutput.isEmpty() ? QString() : QStringLiteral(": ") + out.toolOutput.join(QLatin1Char(' '))));
    // The data is forced to the device before the target name exists.
    if (::fsync(temp.handle()) != 0)
        return fail(QStringLiteral("%1: %2").arg(temp.fileName(), platform::systemText(errno)));
    temp.close();
    // What lies on disk must be what age gave.
    const qint64 size = QFileInfo(temp.fileName()).size();
    // An unreadable file gives an empty hash, which differs from the 64 digits of streamHash and
    // so fails the comparison.
    const QByteArray onDisk = sha256OfFile(temp.fileName()).toHex();
    if (size != written.load() || onDisk != streamHash)
        return fail(QStringLiteral("%1 no disco não é o que o age escreveu (%2 bytes, SHA-256 %3; escritos %4 bytes, SHA-256 %5)")
                        .arg(temp.fileName())
                        .arg(size)
                        .arg(QString::fromLatin1(onDisk))
                        .arg(written.load())
                        .arg(QString::fromLatin1(streamHash)));
    // Never over an existing file: link, then the temporary name goes.
    if (::link(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(QStringLiteral("%1: %2").arg(target, platform::systemText(errno)));
    // Both names now point to the same file; on return Cleanup removes the temporary one and the
    // target remains.
    out.ok = true;
    out.size = size;
    out.sha256 = onDisk;
    return out;
#else
    Q_UNUSED(runner);
    Q_UNUSED(plainFile);
    Q_UNUSED(target);
    Q_UNUSED(recipients);
    Q_UNUSED(stallLimit);
    out.error = QStringLiteral("cifragem indisponível neste sistema");
    return out;
#endif
}

} // namespace backup
