#include "Restore.h"

#include "RestoreRequest.h"
#include "RestoreRules.h"
#include "db/ConexoesPerfil.h"
#include "db/Connection.h"
#include "db/LocalServer.h"
#include "tools/Compression.h"
#include "backup/Encryption.h"
#include "backup/PipeThread.h"
#include "tools/Rclone.h"
#include "ZipStream.h"
#include "store/ProcessValues.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "store/Tables.h"
#include "store/XmlFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <openssl/evp.h>
#include <zip.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace restore {

namespace {

// Bounded: the restore never holds more than two pieces of the backup.
constexpr qsizetype kPedaco = 1 << 20;

// What gbak prints when a restore fails.
const QString kFailureLines[] = {
    QStringLiteral("gbak: ERROR:"),
    QStringLiteral("gbak:Exiting before completion due to errors"),
};

// The backup's bytes, from the archive's entry or from the file.
class Source
{
public:
    virtual ~Source() = default;
    // The next bytes into buffer; 0 at the end. Throws platform::Error (a CRC
    // that does not match is found at the end of the entry).
    virtual qint64 read(char* buffer, qint64 max) = 0;
    virtual QString name() const = 0;
};

class ZipEntrySource : public Source
{
public:
    explicit ZipEntrySource(const QString& archive)
        : m_archive(archive)
    {
        int code = 0;
        m_zip = zip_open(tools::nativeFileName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (!m_zip) {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            const QString why = QString::fromLocal8Bit(zip_error_strerror(&e));
            zip_error_fini(&e);
            throw platform::Error(QStringLiteral("%1: %2").arg(archive, why));
        }
        // The run's archive holds its .fbk; the one named after the archive first.
        const QString proprio = QFileInfo(archive).completeBaseName() + QStringLiteral(".fbk");
        zip_int64_t escolhida = -1;
        const zip_int64_t n = zip_get_num_entries(m_zip, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* c = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
            const QString nome = c ? QString::fromUtf8(c) : QString();
            if (!nome.endsWith(QLatin1String(".fbk"), Qt::CaseInsensitive))
                continue;
            if (escolhida < 0 || nome.compare(proprio, Qt::CaseInsensitive) == 0) {
                escolhida = i;
                m_entry = nome;
            }
        }
        if (escolhida < 0) {
            zip_discard(m_zip);
            throw platform::Error(QStringLiteral("%1: nenhum arquivo .fbk no arquivo ZIP").arg(archive));
        }
        m_file = zip_fopen_index(m_zip, zip_uint64_t(escolhida), 0);
        if (!m_file) {
            const QString why = QString::fromLocal8Bit(zip_strerror(m_zip));
            zip_discard(m_zip);
            throw platform::Error(QStringLiteral("%1: %2").arg(archive, why));
        }
    }
    ~ZipEntrySource() override
    {
        zip_fclose(m_file);
        zip_discard(m_zip);
    }
    qint64 read(char* buffer, qint64 max) override
    {
        const zip_int64_t n = zip_fread(m_file, buffer, zip_uint64_t(max));
        if (n < 0)
            throw platform::Error(QStringLiteral("%1 (%2): %3")
                                 .arg(m_archive, m_entry, QString::fromLocal8Bit(zip_file_strerror(m_file))));
        return n;
    }
    QString name() const override { return m_entry; }

private:
    QString m_archive;
    QString m_entry;
    zip_t* m_zip = nullptr;
    zip_file_t* m_file = nullptr;
};

class FileSource : public Source
{
public:
    explicit FileSource(const QString& path)
        : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly))
            throw platform::Error(QStringLiteral("%1: %2").arg(path, m_file.errorString()));
    }
    qint64 read(char* buffer, qint64 max) override
    {
        const qint64 n = m_file.read(buffer, max);
        if (n < 0)
            throw platform::Error(QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString()));
        return n;
    }
    QString name() const override { return QFileInfo(m_file.fileName()).fileName(); }

private:
    QFile m_file;
};

// The source's own check failed: what it read is not what the catalogue recorded.
class SourceMismatch : public platform::Error
{
public:
    using platform::Error::Error;
};

// The .fbk entry of a run's archive read as a stream, with nothing of it on
// disk: the file (or a remote's stream) is fed by a thread of its own and
// hashed on the way (the catalogue records the file's SHA-256), and what
// comes out is read as a ZIP stream: the entry's local header, then its
// deflated data through zlib, its CRC and size checked at its end. libzip
// needs to seek, which a stream cannot. An encrypted archive passes through
// "age -d" between the two. The source ends (read gives 0) only once the
// entry's CRC and the file's hash both proved the whole.
class StreamedArchiveSource : public Source
{
public:
    ~StreamedArchiveSource() override
    {
        m_feeder.cancel();
        m_fromAge.close(); // age, if still there, meets a closed pipe
        m_feeder.join();
    }

    // age's command: the identity by path (never read by the program), its
    // streams connected to the feeder and to this source.
    tools::ToolCommand ageCommand(std::chrono::milliseconds stallLimit)
    {
        tools::ToolCommand c;
        c.program = backup::ageProgram();
        c.arguments = backup::ageDecryptArguments(m_identity);
        c.environment = QProcessEnvironment::systemEnvironment();
        c.environment.remove(QStringLiteral("ISC_PASSWORD"));
        if (!m_input.isOpen())
            c.workingDirectory = QFileInfo(m_path).path(); // a remote's "name:path" is no folder here
        c.stallLimit = stallLimit;
        c.standardInput = m_ageIn.take();
        c.standardOutput = m_ageOut.take();
        c.streamProgress = [this, antes = qint64(-1)]() mutable {
            const qint64 agora = m_fed.load() + m_taken.load();
            const bool moveu = agora != antes;
            antes = agora;
            return moveu;
        };
        return c;
    }
    void start()
    {
        m_feeder.start([this] { feed(); });
    }

    qint64 read(char* buffer, qint64 max) override
    {
        try {
            return readEntry(buffer, max);
        } catch (const SourceMismatch&) {
            throw;
        } catch (const std::exception&) {
            // A changed file makes age fail part-way: the hash says so best.
            checkFileHash();
            throw;
        }
    }
    QString name() const override
    {
        const QString entry = m_zip.entryName();
        return entry.isEmpty() ? QFileInfo(m_path).fileName() : entry;
    }
    QByteArray fileSha256() const { return m_sha256; }
    bool encrypted() const { return !m_identity.isEmpty(); }

protected:
    // input: a descriptor the file's bytes come from (a remote's stream),
    // taken and closed by this source; -1: the file at path. Without an
    // identity the bytes are the ZIP itself, read with no age between.
    StreamedArchiveSource(const QString& path, const QString& identityFile, QByteArray expectedFileSha256, int input)
        : m_path(path)
        , m_identity(identityFile)
        , m_expected(std::move(expectedFileSha256).toLower())
        , m_file(path)
        , m_input(input)
    {
        if (!backup::pipelineAvailable())
            throw platform::Error(QStringLiteral("no stream on this system"));
        if (!m_input.isOpen() && !m_file.open(QIODevice::ReadOnly))
            throw platform::Error(QStringLiteral("%1: %2").arg(path, m_file.errorString()));
        backup::Pipe toAge = backup::openPipe();
        m_toAge = std::move(toAge.write);
        if (encrypted()) {
            backup::Pipe fromAge = backup::openPipe();
            m_ageIn = std::move(toAge.read);
            m_fromAge = std::move(fromAge.read);
            m_ageOut = std::move(fromAge.write);
        } else {
            m_fromAge = std::move(toAge.read); // the feeder's bytes are the ZIP itself
        }
    }

private:
    // The file into age's standard input (or this source's), hashed whole
    // even when age stops taking it (the hash then tells a changed file).
    void feed()
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        QByteArray piece(kPedaco, Qt::Uninitialized);
        bool ageTakes = true;
        while (!m_feeder.cancelled()) {
            qint64 n = 0;
            if (m_input.isOpen()) {
                n = backup::readSome(m_input.fd(), piece.data(), piece.size());
                if (n < 0) {
                    m_feedError = QStringLiteral("%1: %2").arg(m_path, platform::systemText(errno));
                    break;
                }
            } else {
                n = m_file.read(piece.data(), piece.size());
            }
            if (n < 0) {
                m_feedError = QStringLiteral("%1: %2").arg(m_path, m_file.errorString());
                break;
            }
            if (n == 0)
                break;
            EVP_DigestUpdate(ctx, piece.constData(), size_t(n));
            if (ageTakes && !backup::writeAll(m_toAge.fd(), piece.constData(), n, &m_fed)) {
                ageTakes = false;
                m_toAge.close();
            }
        }
        m_toAge.close();
        m_input.close(); // a remote's stream ends here: rclone is stopped when it still sends
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, md, &len);
        EVP_MD_CTX_free(ctx);
        if (!m_feeder.cancelled() && m_feedError.isEmpty())
            m_sha256 = QByteArray(reinterpret_cast<const char*>(md), int(len)).toHex();
    }

    // Waits for the feeder; throws SourceMismatch when the file is not the one recorded.
    void checkFileHash()
    {
        m_feeder.join();
        if (!m_feedError.isEmpty())
            throw platform::Error(m_feedError);
        if (!m_expected.isEmpty() && m_sha256 != m_expected)
            throw SourceMismatch(QStringLiteral("o SHA-256 do arquivo cifrado (%1) não é o registrado no catálogo (%2); restauração interrompida")
                                     .arg(QString::fromLatin1(m_sha256), QString::fromLatin1(m_expected)));
    }

    // More of age's output (or the plain ZIP) into buffer; 0 at its end.
    qint64 fill(char* buffer, qint64 max)
    {
        const qint64 n = backup::readSome(m_fromAge.fd(), buffer, max);
        if (n < 0)
            throw platform::Error(platform::systemText(errno));
        m_taken += n;
        return n;
    }

    // The entry's data; 0 once the entry's checks and the file's hash proved all.
    qint64 readEntry(char* buffer, qint64 max)
    {
        if (m_done)
            return 0;
        const qint64 n = m_zip.read(buffer, max);
        if (n > 0)
            return n;
        checkFileHash();
        m_done = true;
        return 0;
    }

    QString m_path, m_identity;
    QByteArray m_expected;
    QFile m_file;
    backup::PipeEnd m_input;
    backup::PipeEnd m_ageIn, m_toAge, m_fromAge, m_ageOut;
    std::atomic<qint64> m_fed{0}, m_taken{0};
    QString m_feedError;
    QByteArray m_sha256;

    ZipStream m_zip{[this](char* buffer, qint64 max) { return fill(buffer, max); }, m_path};
    bool m_done = false;
    backup::PipeThread m_feeder; // last: joined before the members it uses go
};

// An encrypted archive (".ZIP.age"), decrypted by "age -d" on the way, from
// the file at path or, with input, from a remote's stream.
class EncryptedArchiveSource : public StreamedArchiveSource
{
public:
    EncryptedArchiveSource(const QString& path, const QString& identityFile, QByteArray expectedFileSha256, int input = -1)
        : StreamedArchiveSource(path, identityFile, std::move(expectedFileSha256), input)
    {
    }
};

// A plain archive (".ZIP") on a remote, read from its stream: a local one is
// read by libzip (ZipEntrySource), which needs to seek.
class RemoteArchiveSource : public StreamedArchiveSource
{
public:
    RemoteArchiveSource(const QString& path, QByteArray expectedFileSha256, int input)
        : StreamedArchiveSource(path, QString(), std::move(expectedFileSha256), input)
    {
    }
};

// A backup file read from a descriptor (a remote's stream), which it takes and closes.
class PipeSource : public Source
{
public:
    PipeSource(int fd, QString name)
        : m_fd(fd)
        , m_name(std::move(name))
    {
    }
    qint64 read(char* buffer, qint64 max) override
    {
        const qint64 n = backup::readSome(m_fd.fd(), buffer, max);
        if (n < 0)
            throw platform::Error(QStringLiteral("%1: %2").arg(m_name, platform::systemText(errno)));
        return n;
    }
    QString name() const override { return m_name; }

private:
    backup::PipeEnd m_fd;
    QString m_name;
};

// A file on a remote as a stream: "rclone cat" on a thread of its own, its
// bytes written into a pipe that the source reads, so that nothing of it is
// kept on disk here. A reader gone (the restore ended or stopped) stops rclone.
class RemoteFeed
{
public:
    RemoteFeed(const tools::Rclone& rclone, tools::RemoteLocation file, qint64 size)
        : m_rclone(rclone)
        , m_file(std::move(file))
        , m_size(size)
    {
        backup::Pipe pipe = backup::openPipe(kPedaco);
        m_read = std::move(pipe.read);
        m_write = std::move(pipe.write);
        m_thread.setOnCancel([this] { m_rclone.stop(); });
    }
    ~RemoteFeed()
    {
        if (m_thread.joinable())
            m_thread.cancelAndJoin();
    }
    RemoteFeed(const RemoteFeed&) = delete;
    RemoteFeed& operator=(const RemoteFeed&) = delete;

    // The stream's end for the source, which takes it.
    int takeReadEnd() { return m_read.take(); }
    void start()
    {
        m_thread.start([this] {
            Sink sink(m_write.fd(), m_rclone);
            result = m_rclone.run({QStringLiteral("cat"), QStringLiteral("--"), m_file.text()}, std::max<qint64>(0, m_size), &sink);
            m_write.close(); // the source sees the end
        });
    }
    // Waits for rclone; stopped first when the restore did not take the whole.
    void finish(bool stop)
    {
        if (stop && !m_thread.ended()) {
            stoppedHere = true;
            m_thread.cancel();
        }
        m_thread.join();
    }
    // rclone failed on its own (not stopped because the restore ended first).
    bool failed() const { return !result.ok && !stoppedHere; }

    tools::RcloneResult result;
    bool stoppedHere = false;

private:
    class Sink : public tools::OutputSink
    {
    public:
        Sink(int fd, const tools::Rclone& rclone)
            : m_fd(fd)
            , m_rclone(rclone)
        {
        }
        void output(const QByteArray& bytes) override
        {
            if (m_broken)
                return;
            if (!m_masked) {
                // The runner's own thread calls this, not the feed's.
                backup::blockSigpipeHere();
                m_masked = true;
            }
            if (!backup::writeAll(m_fd, bytes.constData(), bytes.size())) {
                m_broken = true;
                m_rclone.stop();
            }
        }

    private:
        int m_fd;
        const tools::Rclone& m_rclone;
        bool m_broken = false;
        bool m_masked = false;
    };

    const tools::Rclone& m_rclone;
    tools::RemoteLocation m_file;
    qint64 m_size;
    backup::PipeEnd m_read;
    backup::PipeEnd m_write;
    backup::PipeThread m_thread; // last: joined before the members it uses go
};

// remote: the stream of a remote's file, or null for a local one.
std::unique_ptr<Source> openSource(const QString& path, RestoreSource kind, const RestoreOptions& options,
                                   RemoteFeed* remote = nullptr)
{
    if (remote) {
        const QString name = QFileInfo(path).fileName();
        switch (kind) {
        case RestoreSource::Archive:
            return std::make_unique<RemoteArchiveSource>(path, options.expectedFileSha256, remote->takeReadEnd());
        case RestoreSource::EncryptedArchive:
            return std::make_unique<EncryptedArchiveSource>(path, options.identityFile, options.expectedFileSha256,
                                                            remote->takeReadEnd());
        default:
            return std::make_unique<PipeSource>(remote->takeReadEnd(), name);
        }
    }
    switch (kind) {
    case RestoreSource::Archive:
        return std::make_unique<ZipEntrySource>(path);
    case RestoreSource::EncryptedArchive:
        return std::make_unique<EncryptedArchiveSource>(path, options.identityFile, options.expectedFileSha256);
    default:
        return std::make_unique<FileSource>(path);
    }
}

// Feeds the backup to gbak's standard input from a thread of its own,
// hashing it on the way. Each piece is written only once the next one has
// been read, and the last only once the hash (and libzip's CRC) proved the
// whole: gbak never sees the end of a stream that turned out wrong.
class Feed
{
public:
    Feed(Source& source, QByteArray expected, std::function<void()> stopTool)
        : m_source(source)
        , m_expected(std::move(expected))
        , m_stopTool(std::move(stopTool))
    {
        backup::Pipe pipe = backup::openPipe(kPedaco);
        m_toolIn = std::move(pipe.read);
        m_ours = std::move(pipe.write);
    }
    ~Feed() { finish(); }
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;

    // gbak's standard input; the runner takes and closes it.
    int toolInput() { return m_toolIn.take(); }
    // The watchdog's hook: gbak is not to blame while the program reads.
    std::function<bool()> progress()
    {
        return [this, antes = qint64(-1)]() mutable {
            const qint64 agora = m_delivered.load();
            const bool moveu = agora != antes || m_reading.load();
            antes = agora;
            return moveu;
        };
    }
    void start()
    {
        m_thread.start([this] { run(); });
    }
    void finish()
    {
        m_thread.join();
    }

    QString readError;       // the source could not be read (CRC, I/O)
    bool mismatch = false;   // the stream is not the one expected
    QString mismatchText;    // the source's own words for it, when it found it
    bool toolGone = false;   // gbak stopped taking its input
    bool complete = false;   // every byte reached gbak and its input was closed
    QByteArray sha256;       // hex
    qint64 bytes = 0;

private:
    bool write(const QByteArray& piece)
    {
        if (backup::writeAll(m_ours.fd(), piece.constData(), piece.size(), &m_delivered))
            return true;
        toolGone = true;
        return false;
    }

    // gbak gone early gives EPIPE on this thread (PipeThread), not a signal that ends the program.
    void run()
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        QByteArray retido;
        for (;;) {
            QByteArray piece(kPedaco, Qt::Uninitialized);
            qint64 n = 0;
            m_reading = true;
            try {
                n = m_source.read(piece.data(), piece.size());
            } catch (const SourceMismatch& e) {
                mismatch = true;
                mismatchText = e.message();
            } catch (const std::exception& e) {
                readError = platform::errorText(e);
            }
            m_reading = false;
            if (!readError.isEmpty() || mismatch)
                break;
            if (n == 0) {
                unsigned char md[EVP_MAX_MD_SIZE];
                unsigned int len = 0;
                EVP_DigestFinal_ex(ctx, md, &len);
                sha256 = QByteArray(reinterpret_cast<const char*>(md), int(len)).toHex();
                mismatch = !m_expected.isEmpty() && sha256 != m_expected.toLower();
                if (!mismatch && write(retido)) {
                    m_ours.close();
                    complete = true;
                }
                break;
            }
            piece.truncate(n);
            bytes += n;
            EVP_DigestUpdate(ctx, piece.constData(), size_t(n));
            if (!retido.isEmpty() && !write(retido))
                break;
            retido = std::move(piece);
        }
        EVP_MD_CTX_free(ctx);
        if (!complete && (mismatch || !readError.isEmpty()) && m_stopTool)
            m_stopTool();
        // gbak sees its input end here, short of the whole when it went wrong.
        m_ours.close();
    }

    Source& m_source;
    QByteArray m_expected;
    std::function<void()> m_stopTool;
    backup::PipeEnd m_toolIn;
    backup::PipeEnd m_ours;
    std::atomic<qint64> m_delivered{0};
    std::atomic<bool> m_reading{false};
    backup::PipeThread m_thread; // last: joined before the members it uses go
};

// age could not use the identity: it is not one of the archive's recipients,
// or the file holds no identity age can read.
class IdentityRejected : public platform::Error
{
public:
    using platform::Error::Error;
};

// age's own end: one that did not decrypt the whole is the restore's failure,
// in age's words (a wrong identity, a changed file).
void checkAge(const tools::ToolResult& r, const tools::OutputTail& saida, const QString& identityFile)
{
    const QString texto = backup::lastToolLines(QString::fromLocal8Bit(saida.bytes())).join(QLatin1Char(' '));
    const QString bruto = QString::fromLocal8Bit(saida.bytes());
    if (r.started && !r.succeeded()
        && (bruto.contains(QLatin1String("no identity matched")) || bruto.contains(QStringLiteral("reading \"%1\"").arg(identityFile))))
        throw IdentityRejected(QStringLiteral("age não decifrou o arquivo com a identidade %1 (%2)")
                                   .arg(QFileInfo(identityFile).fileName(), texto));
    if (!r.started)
        throw platform::Error(QStringLiteral("Não foi possível iniciar age : ") + r.errorText);
    if (r.stalled)
        throw platform::Error(backup::noProgressText(QStringLiteral("age"), r.stallLimit));
    if (!r.succeeded())
        throw platform::Error(QStringLiteral("age não decifrou o arquivo (código %1)%2")
                             .arg(r.exitCode)
                             .arg(texto.isEmpty() ? QString() : QStringLiteral(": ") + texto));
}

// Whether gbak's output tells of a failure it did not give as its exit code.
bool tellsOfFailure(const QByteArray& output)
{
    const QString text = QString::fromLocal8Bit(output);
    for (const QString& f : kFailureLines)
        if (text.contains(f))
            return true;
    return false;
}

// The profile, pointed at the new database.
store::DatabaseProfile profileFor(const store::DatabaseProfile& db, const QString& target)
{
    store::DatabaseProfile p = db;
    p.pathDatabase = target;
    return p;
}

// A connection to target through the profile's server, opened; throws platform::Error.
std::unique_ptr<db::Connection> connectTo(const store::DatabaseProfile& db, const QString& target)
{
    auto c = std::make_unique<db::Connection>();
    db::ConfiguraConexao(*c, profileFor(db, target), db::ConexoesPerfil::SlotTeste);
    c->open();
    return c;
}

// Whether a database answers at target: on this machine a file there is
// enough; on a server, a connection that opens.
bool targetExists(const store::DatabaseProfile& db, const QString& target)
{
    if (RestoreRules::serverIsThisMachine(db) && QFileInfo::exists(target))
        return true;
    try {
        connectTo(db, target);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Removes what a failed gbak left at target: dropped through the server, and
// on this machine the file itself (a half-restored database may refuse the
// connection). The target did not exist before (the restore's claim on it
// kept every other restore out), so it is the restore's own. False when
// something is left there.
bool removeHalfMade(const store::DatabaseProfile& db, const QString& target, const backup::LogSink& log)
{
    bool removido = false;
    QString erro;
    std::unique_ptr<db::Connection> conexao;
    try {
        conexao = connectTo(db, target);
    } catch (const std::exception&) {
        // Nothing answers there (or a half-made file refuses the connection).
    }
    if (conexao) {
        try {
            conexao->dropDatabase();
            removido = true;
        } catch (const std::exception& e) {
            erro = platform::errorText(e);
        }
    }
    const bool aqui = RestoreRules::serverIsThisMachine(db);
    if (aqui && (QFileInfo(target).isFile() || QFileInfo(target).isSymLink())) {
        QFile f(target);
        removido = f.remove();
        if (!removido)
            erro = f.errorString();
    } else if (!removido && erro.isEmpty()) {
        return true; // gbak left nothing
    }
    if (removido)
        log(QStringLiteral("Removido o banco de dados incompleto %1").arg(target));
    else
        log(QStringLiteral("Não foi possível remover o banco de dados incompleto %1 : %2").arg(target, erro));
    return removido;
}

// A restore's mark in the data folder: "Restauracao_<key>.lock", held while
// it runs, is the claim on the target's name (a second restore to it is
// refused); "Restauracao_<key>.json" names the target while gbak may have
// made part of it. A mark whose lock nobody holds was left by a restore
// whose process is gone.
const QString kMarkPrefix = QStringLiteral("Restauracao_");

QString markPath(const QString& dataFolder, const QString& key, const char* ext)
{
    return QDir(dataFolder).filePath(kMarkPrefix + key + QLatin1String(ext));
}

std::unique_ptr<QLockFile> markLock(const QString& path)
{
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0); // stale only when its process is gone, never by age
    return lock;
}

QJsonObject marcaDe(const store::DatabaseProfile& db, const QString& target)
{
    return {{QStringLiteral("destino"), target},
            {QStringLiteral("perfil"), db.name},
            {QStringLiteral("protocolo"), db.protocolo},
            {QStringLiteral("servidor"), db.servidor},
            {QStringLiteral("usuario"), db.userName},
            {QStringLiteral("pid"), QCoreApplication::applicationPid()},
            {QStringLiteral("inicio"), QDateTime::currentDateTime().toString(Qt::ISODate)}};
}

class RestoreClaim
{
public:
    // Throws platform::Error when another restore holds the target, or a dead one
    // left a database there that could not be removed yet.
    RestoreClaim(const QString& dataFolder, const store::DatabaseProfile& db, const QString& target)
        : m_mark(markPath(dataFolder, RestoreRules::targetKey(db, target), ".json"))
        , m_lock(markLock(markPath(dataFolder, RestoreRules::targetKey(db, target), ".lock")))
        , m_value(marcaDe(db, target))
    {
        if (!m_lock->tryLock(0)) {
            if (m_lock->error() == QLockFile::LockFailedError)
                throw platform::Error(QStringLiteral("O banco de dados %1 já está sendo restaurado por outro processo; "
                                                "tente de novo quando aquela restauração terminar")
                                     .arg(target));
            throw platform::Error(QStringLiteral("Não foi possível marcar a restauração em %1 (%2)")
                                 .arg(QDir::toNativeSeparators(dataFolder), QFileInfo(m_lock->fileName()).fileName()));
        }
        if (QFileInfo::exists(m_mark)) {
            m_lock->unlock(); // the mark stays for the next clean-up
            throw platform::Error(QStringLiteral("Uma restauração interrompida deixou o banco de dados %1, que ainda não pôde ser removido; "
                                            "veja o log de atividades")
                                 .arg(target));
        }
    }
    // gbak is about to create the target: from here a database there is this restore's.
    void mark() { platform::writeFileAtomically(m_mark, QJsonDocument(m_value).toJson()); }
    // What this restore made could not be removed: the mark stays, for the next clean-up.
    void keep() { m_keep = true; }
    ~RestoreClaim()
    {
        if (!m_keep)
            QFile::remove(m_mark);
        m_lock->unlock();
    }
    RestoreClaim(const RestoreClaim&) = delete;
    RestoreClaim& operator=(const RestoreClaim&) = delete;

private:
    QString m_mark;
    std::unique_ptr<QLockFile> m_lock;
    QJsonObject m_value;
    bool m_keep = false;
};

// The profile a mark was restored with, its password from DataBases.xml.
store::DatabaseProfile profileOfMark(const QString& dataFolder, const QJsonObject& mark)
{
    store::DatabaseProfile p;
    p.name = mark.value(QStringLiteral("perfil")).toString();
    p.protocolo = mark.value(QStringLiteral("protocolo")).toString();
    p.servidor = mark.value(QStringLiteral("servidor")).toString();
    p.userName = mark.value(QStringLiteral("usuario")).toString();
    try {
        const platform::Clock clock;
        const platform::Formats formats = platform::Formats::system();
        store::Tables tables(&formats, &clock);
        QFile f(store::valuesForDataFolder(dataFolder).dataBasesXml);
        if (!f.open(QIODevice::ReadOnly))
            return p;
        bool loading = false;
        store::readXmlText(tables.cds_DataBase, store::XmlLayout::dataBases(), f.readAll(), loading);
        for (tables.cds_DataBase.first(); !tables.cds_DataBase.eof(); tables.cds_DataBase.next()) {
            const store::DatabaseProfile d = store::readDatabaseProfile(tables.cds_DataBase);
            if (d.name == p.name) {
                store::DatabaseProfile q = d;
                q.protocolo = p.protocolo;
                q.servidor = p.servidor;
                q.userName = p.userName;
                return q;
            }
        }
    } catch (const std::exception&) {
        // Without the password the database can still go as a file on this machine.
    }
    return p;
}

} // namespace

QStringList cleanInterruptedRestores(const QString& dataFolder, const backup::LogSink& log)
{
    QStringList removidos;
    if (dataFolder.isEmpty())
        return removidos;
    const QDir dir(dataFolder);
    const QStringList marcas = dir.entryList({kMarkPrefix + QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& nome : marcas) {
        const QString key = nome.mid(kMarkPrefix.size(), nome.size() - kMarkPrefix.size() - 5);
        const auto lock = markLock(markPath(dataFolder, key, ".lock"));
        if (!lock->tryLock(0))
            continue; // the restore goes on
        const QString path = dir.filePath(nome);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue; // it ended meanwhile, or cannot be read: tried again next time
        const QJsonObject marca = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        const QString destino = marca.value(QStringLiteral("destino")).toString();
        const store::DatabaseProfile db = profileOfMark(dataFolder, marca);
        // A mark is taken only for the target its name was made from.
        if (destino.isEmpty() || RestoreRules::targetKey(db, destino) != key) {
            log(QStringLiteral("Restauração interrompida: marca ilegível %1 removida").arg(path));
            QFile::remove(path);
            continue;
        }
        log(QStringLiteral("Restauração interrompida em %1 (processo %2, iniciada em %3): o banco de dados incompleto será removido")
                .arg(destino, QString::number(marca.value(QStringLiteral("pid")).toInteger()),
                     marca.value(QStringLiteral("inicio")).toString()));
        if (removeHalfMade(db, destino, log)) {
            QFile::remove(path);
            removidos << destino;
        }
    }
    // A claim without its mark: a restore killed before gbak began, or refused.
    for (const QString& nome : dir.entryList({kMarkPrefix + QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString key = nome.mid(kMarkPrefix.size(), nome.size() - kMarkPrefix.size() - 5);
        if (!QFileInfo::exists(markPath(dataFolder, key, ".json")))
            markLock(dir.filePath(nome))->tryLock(0); // taken: removed when it goes
    }
    return removidos;
}

QString freeRestoreTarget(const store::DatabaseProfile& db, const QString& runFile, const QString& dataFolder)
{
    constexpr int kTentativas = 20;
    QString target;
    for (int n = 1; n <= kTentativas; ++n) {
        target = RestoreRules::suggestedTarget(db, runFile, n);
        if (RestoreRules::serverIsThisMachine(db) && QFileInfo(target).isSymLink())
            continue;
        if (!dataFolder.isEmpty()
            && QFileInfo::exists(markPath(dataFolder, RestoreRules::targetKey(db, target), ".lock")))
            continue;
        if (!targetExists(db, target))
            break;
    }
    return target;
}

StreamRestoreTarget streamRestoreTarget(const QString& designation, bool throughServer)
{
    if (!throughServer)
        return {QString(), designation};
    // host, [ipv6], host/port or host/service, then ':' and the server's own path
    // (which may hold a drive's colon of its own).
    const qsizetype close = designation.startsWith(QLatin1Char('[')) ? designation.indexOf(QLatin1Char(']')) : 0;
    const qsizetype colon = close < 0 ? -1 : designation.indexOf(QLatin1Char(':'), close);
    if (colon <= 0 || colon + 1 >= designation.size())
        return {QString(), designation};
    return {designation.left(colon) + QStringLiteral(":service_mgr"), designation.mid(colon + 1)};
}

QStringList restoreFromStreamArguments(const QString& user, const QString& pageSize, const StreamRestoreTarget& target)
{
    // Create (-c), never replace: an existing database makes gbak fail.
    QStringList l{QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("-user"), user};
    if (!target.service.isEmpty())
        l << QStringLiteral("-se") << target.service;
    if (!pageSize.isEmpty())
        l << QStringLiteral("-p") << pageSize;
    l << QStringLiteral("stdin") << target.database;
    return l;
}

RestoreOutcome restoreBackup(const store::DatabaseProfile& db, const QString& source, const QString& target,
                             const backup::LogSink& log, tools::ToolRunner& runner, const RestoreOptions& options)
{
    RestoreOutcome outcome;
    const QString destino = target.trimmed();
    log(QStringLiteral("Inicializa Restauração %1 em %2").arg(source, destino));
    bool gbakRodou = false;
    std::unique_ptr<RestoreClaim> claim;
    const auto falha = [&](const QString& erro) {
        outcome.errorText = erro;
        if (outcome.stopped) {
            outcome.message = QStringLiteral("Restauração de %1 em %2 parada a pedido").arg(QFileInfo(source).fileName(), destino);
            log(QStringLiteral("Restauração parada a pedido"));
            return;
        }
        outcome.message = QStringLiteral("Erro ao restaurar %1 em %2 : %3").arg(QFileInfo(source).fileName(), destino, erro);
        log(QStringLiteral("Erro ao executar a Restauração : ") + erro);
    };
    try {
        // The caller's classification of source, or this restore's own, made once.
        const RestoreRequest pedido = options.request ? *options.request
            : options.remote                          ? RestoreRequest::onRemote(source)
                                                      : RestoreRequest::local(source);
        std::optional<tools::RemoteLocation> remoto;
        if (options.remote) {
            remoto = pedido.remote();
            if (!remoto)
                throw platform::Error(QStringLiteral("%1 não é um arquivo de um remoto").arg(source));
        }
        QString recusa = remoto ? (pedido.kind() == RestoreSource::None
                                       ? QStringLiteral("%1 não é o .ZIP, o .ZIP.age nem o .fbk de uma execução").arg(source)
                                       : QString())
                                : RestoreRules::sourceRefusal(source, pedido.kind());
        if (recusa.isEmpty())
            recusa = RestoreRules::identityRefusal(source, pedido.kind(), options.identityFile);
        if (recusa.isEmpty() && pedido.encrypted() && backup::ageProgram().isEmpty())
            recusa = QStringLiteral("age não encontrado no PATH: não é possível decifrar %1").arg(QFileInfo(source).fileName());
        if (recusa.isEmpty())
            recusa = RestoreRules::targetRefusal(db, destino);
        if (recusa.isEmpty() && !options.dataFolder.isEmpty()) {
            // Before the look at the target: a restore to it that goes on is left alone.
            cleanInterruptedRestores(options.dataFolder, log);
            try {
                claim = std::make_unique<RestoreClaim>(options.dataFolder, db, destino);
            } catch (const std::exception& e) {
                recusa = platform::errorText(e);
            }
        }
        if (recusa.isEmpty() && targetExists(db, destino))
            recusa = RestoreRules::existingTargetText(destino);
        if (recusa.isEmpty() && !(runner.runsTogether() && backup::pipelineAvailable()))
            recusa = QStringLiteral("Restauração por fluxo indisponível neste sistema");
        if (!recusa.isEmpty()) {
            outcome.refused = true;
            throw platform::Error(recusa);
        }
        const int protocolo = backup::protocolOf(db.protocolo);
        const QString caminho = backup::databaseArgument(destino, protocolo, db.servidor);
        const QString banco = protocolo == 0 ? db::localDesignation(caminho) : caminho;
        const StreamRestoreTarget alvo = streamRestoreTarget(banco, protocolo == 1 || banco != caminho);
        const QString pageSize = db.pageSize ? QString::number(*db.pageSize) : QString();
        const QString tool = backup::gbakPath(db.pathLibrary);

        std::unique_ptr<RemoteFeed> remoteFeed;
        if (remoto)
            remoteFeed = std::make_unique<RemoteFeed>(*options.remote, *remoto, options.remoteSize);
        std::unique_ptr<Source> fonte = openSource(source, pedido.kind(), options, remoteFeed.get());
        auto* arquivoZip = dynamic_cast<StreamedArchiveSource*>(fonte.get());
        auto* cifrado = arquivoZip && arquivoZip->encrypted() ? arquivoZip : nullptr;
        log(QStringLiteral("Comando de restauração : -c -v -user %1 -pass %2%3%4 stdin \"%5\" < %6")
                .arg(db.userName, backup::PasswordMask, alvo.service.isEmpty() ? QString() : QStringLiteral(" -se ") + alvo.service,
                     pageSize.isEmpty() ? QString() : QStringLiteral(" -p ") + pageSize, alvo.database,
                     QFileInfo(source).fileName() + (cifrado ? QStringLiteral(" (decifrado por age -d)")
                                                     : fonte->name() == QFileInfo(source).fileName()
                                                     ? QString()
                                                     : QStringLiteral(" (") + fonte->name() + QStringLiteral(")"))));

        Feed feed(*fonte, options.expectedSha256, options.stopTool);
        tools::ToolCommand command = backup::toolCommandFor(tool, restoreFromStreamArguments(db.userName, pageSize, alvo),
                                             db.password, {}, options.stallLimit);
        command.standardInput = feed.toolInput();
        command.streamProgress = feed.progress();
        tools::OutputTail tail(options.progress);
        tools::OutputTail ageTail(nullptr);
        std::vector<tools::ToolCommand> comandos{command};
        if (cifrado)
            comandos.push_back(cifrado->ageCommand(options.stallLimit));
        if (remoteFeed)
            remoteFeed->start();
        if (arquivoZip)
            arquivoZip->start();
        if (claim)
            claim->mark();
        feed.start();
        gbakRodou = true;
        const std::vector<tools::ToolResult> resultados = runner.runTogether(comandos, options.showState, {&tail, &ageTail});
        const tools::ToolResult r = resultados.front();
        // gbak gone short of the whole: rclone, still sending, is not waited for.
        if (remoteFeed)
            remoteFeed->finish(!feed.complete);
        feed.finish();
        if (arquivoZip) {
            outcome.fileSha256 = arquivoZip->fileSha256();
            outcome.fileHashChecked = !options.expectedFileSha256.isEmpty() && !outcome.fileSha256.isEmpty() && !feed.mismatch;
        }
        // A stop ends the tools: what they answered then is not why it failed.
        if (options.stopAsked && options.stopAsked() && !(r.succeeded() && feed.complete)) {
            outcome.stopped = true;
            throw platform::Error(QStringLiteral("restauração parada a pedido"));
        }
        if (remoteFeed && remoteFeed->failed())
            throw platform::Error(QStringLiteral("erro ao ler %1 do remoto : %2").arg(source, remoteFeed->result.error));

        outcome.sha256 = feed.sha256;
        outcome.bytes = feed.bytes;
        outcome.hashChecked = !options.expectedSha256.isEmpty() && !feed.sha256.isEmpty();
        outcome.toolOutput = backup::lastToolLines(QString::fromLocal8Bit(tail.bytes()));
        if (!r.started)
            throw platform::Error(QStringLiteral("Não foi possível iniciar %1 : %2").arg(tool, r.errorText));
        if (r.stalled)
            log(backup::noProgressText(tool, r.stallLimit));
        if (feed.mismatch) {
            outcome.hashMismatch = true;
            if (!feed.mismatchText.isEmpty())
                throw platform::Error(feed.mismatchText);
            throw platform::Error(QStringLiteral("o SHA-256 do backup (%1) não é o registrado no catálogo (%2); restauração interrompida")
                                 .arg(QString::fromLatin1(feed.sha256), QString::fromLatin1(options.expectedSha256)));
        }
        // An age ended by the program for a stream gone wrong is not age's failure.
        if (cifrado && !(resultados.at(1).crashed && !feed.readError.isEmpty()))
            checkAge(resultados.at(1), ageTail, options.identityFile);
        if (!feed.readError.isEmpty())
            throw platform::Error(QStringLiteral("erro ao ler o backup, restauração interrompida : ") + feed.readError);
        if (r.stalled)
            throw platform::Error(backup::noProgressText(tool, r.stallLimit));
        if (!r.succeeded() || tellsOfFailure(tail.bytes()) || !feed.complete)
            throw platform::Error(r.crashed ? QStringLiteral("gbak interrompido") : QStringLiteral("gbak terminou com erro (código %1)").arg(r.exitCode));

        // Done only once the server opens the new database and answers.
        try {
            outcome.relations = connectTo(db, destino)->queryInteger(
                QStringLiteral("select count(*) from rdb$relations where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null"));
        } catch (const std::exception& e) {
            throw platform::Error(QStringLiteral("o banco restaurado não abriu no servidor : ") + platform::errorText(e));
        }
        outcome.success = true;
        outcome.message = QStringLiteral("Restauração concluída: %1 restaurado em %2; o banco abriu no servidor e respondeu (%3 tabelas)%4")
                              .arg(QFileInfo(source).fileName(), destino)
                              .arg(outcome.relations)
                              .arg(outcome.hashChecked || outcome.fileHashChecked ? QStringLiteral("; SHA-256 conforme o catálogo") : QString());
        log(QStringLiteral("Restauração Executada com Sucesso!"));
    } catch (const IdentityRejected& e) {
        outcome.identityRejected = true;
        falha(platform::errorText(e));
    } catch (const std::exception& e) {
        falha(platform::errorText(e));
    }
    if (!outcome.success && gbakRodou && !removeHalfMade(db, destino, log) && claim)
        claim->keep();
    claim.reset();
    log(QStringLiteral("Finaliza Restauração ") + source);
    return outcome;
}

} // namespace restore