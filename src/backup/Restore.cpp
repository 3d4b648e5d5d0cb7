#include "Restore.h"

#include "RestoreRules.h"
#include "db/ConexoesPerfil.h"
#include "db/Connection.h"
#include "db/LocalServer.h"
#include "Compression.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <memory>
#include <openssl/evp.h>
#include <thread>
#include <zip.h>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace backup {

namespace {

// Bounded: the restore never holds more than two pieces of the backup.
constexpr qsizetype kPedaco = 1 << 20;

// What gbak prints when a restore fails.
const QString kFalhas[] = {
    QStringLiteral("gbak: ERROR:"),
    QStringLiteral("gbak:Exiting before completion due to errors"),
};

// The backup's bytes, from the archive's entry or from the file.
class Source
{
public:
    virtual ~Source() = default;
    // The next bytes into buffer; 0 at the end. Throws zvk::Error (a CRC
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
        m_zip = zip_open(nativeFileName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (!m_zip) {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            const QString why = QString::fromLocal8Bit(zip_error_strerror(&e));
            zip_error_fini(&e);
            throw zvk::Error(QStringLiteral("%1: %2").arg(archive, why));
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
            throw zvk::Error(QStringLiteral("%1: nenhum arquivo .fbk no arquivo ZIP").arg(archive));
        }
        m_file = zip_fopen_index(m_zip, zip_uint64_t(escolhida), 0);
        if (!m_file) {
            const QString why = QString::fromLocal8Bit(zip_strerror(m_zip));
            zip_discard(m_zip);
            throw zvk::Error(QStringLiteral("%1: %2").arg(archive, why));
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
            throw zvk::Error(QStringLiteral("%1 (%2): %3")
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
            throw zvk::Error(QStringLiteral("%1: %2").arg(path, m_file.errorString()));
    }
    qint64 read(char* buffer, qint64 max) override
    {
        const qint64 n = m_file.read(buffer, max);
        if (n < 0)
            throw zvk::Error(QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString()));
        return n;
    }
    QString name() const override { return QFileInfo(m_file.fileName()).fileName(); }

private:
    QFile m_file;
};

std::unique_ptr<Source> openSource(const QString& path)
{
    if (RestoreRules::sourceKind(path) == RestoreSource::Archive)
        return std::make_unique<ZipEntrySource>(path);
    return std::make_unique<FileSource>(path);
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
#ifdef Q_OS_UNIX
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0)
            throw zvk::Error(zvk::systemText(errno));
        m_toolIn = p[0];
        m_ours = p[1];
#ifdef F_SETPIPE_SZ
        ::fcntl(m_ours, F_SETPIPE_SZ, int(kPedaco));
#endif
#else
        throw zvk::Error(QStringLiteral("no stream on this system"));
#endif
    }
    ~Feed()
    {
        finish();
        fecha(m_toolIn);
        fecha(m_ours);
    }
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;

    // gbak's standard input; the runner takes and closes it.
    int toolInput() { return std::exchange(m_toolIn, -1); }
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
        m_thread = std::thread([this] { run(); });
    }
    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    QString readError;       // the source could not be read (CRC, I/O)
    bool mismatch = false;   // the stream is not the one expected
    bool toolGone = false;   // gbak stopped taking its input
    bool complete = false;   // every byte reached gbak and its input was closed
    QByteArray sha256;       // hex
    qint64 bytes = 0;

private:
    static void fecha(int& fd)
    {
#ifdef Q_OS_UNIX
        if (fd >= 0)
            ::close(fd);
#endif
        fd = -1;
    }

    bool write(const QByteArray& piece)
    {
#ifdef Q_OS_UNIX
        const char* p = piece.constData();
        qint64 falta = piece.size();
        while (falta > 0) {
            const ssize_t w = ::write(m_ours, p, size_t(falta));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                if (errno == EPIPE)
                    takePendingSigpipe();
                toolGone = true;
                return false;
            }
            p += w;
            falta -= w;
            m_delivered += w;
        }
        return true;
#else
        Q_UNUSED(piece);
        return false;
#endif
    }

    void run()
    {
#ifdef Q_OS_UNIX
        // gbak gone early gives EPIPE, not a signal that ends the program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        QByteArray retido;
        for (;;) {
            QByteArray piece(kPedaco, Qt::Uninitialized);
            qint64 n = 0;
            m_reading = true;
            try {
                n = m_source.read(piece.data(), piece.size());
            } catch (const std::exception& e) {
                readError = zvk::errorText(e);
            }
            m_reading = false;
            if (!readError.isEmpty())
                break;
            if (n == 0) {
                unsigned char md[EVP_MAX_MD_SIZE];
                unsigned int len = 0;
                EVP_DigestFinal_ex(ctx, md, &len);
                sha256 = QByteArray(reinterpret_cast<const char*>(md), int(len)).toHex();
                mismatch = !m_expected.isEmpty() && sha256 != m_expected.toLower();
                if (!mismatch && write(retido)) {
                    fecha(m_ours);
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
        fecha(m_ours);
    }

    Source& m_source;
    QByteArray m_expected;
    std::function<void()> m_stopTool;
    int m_toolIn = -1;
    int m_ours = -1;
    std::atomic<qint64> m_delivered{0};
    std::atomic<bool> m_reading{false};
    std::thread m_thread;
};

// Whether gbak's output tells of a failure it did not give as its exit code.
bool tellsOfFailure(const QByteArray& output)
{
    const QString text = QString::fromLocal8Bit(output);
    for (const QString& f : kFalhas)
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

// A connection to target through the profile's server, opened; throws zvk::Error.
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
// connection). The target did not exist before, so it is the restore's own.
void removeHalfMade(const store::DatabaseProfile& db, const QString& target, const LogSink& log)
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
            erro = zvk::errorText(e);
        }
    }
    const bool aqui = RestoreRules::serverIsThisMachine(db);
    if (aqui && QFileInfo(target).isFile()) {
        QFile f(target);
        removido = f.remove();
        if (!removido)
            erro = f.errorString();
    } else if (!removido && erro.isEmpty()) {
        return; // gbak left nothing
    }
    if (removido)
        log(QStringLiteral("Removido o banco de dados incompleto %1").arg(target));
    else
        log(QStringLiteral("Não foi possível remover o banco de dados incompleto %1 : %2").arg(target, erro));
}

} // namespace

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
                             const LogSink& log, ToolRunner& runner, const RestoreOptions& options)
{
    RestoreOutcome outcome;
    const QString destino = target.trimmed();
    log(QStringLiteral("Inicializa Restauração %1 em %2").arg(source, destino));
    bool gbakRodou = false;
    const auto falha = [&](const QString& erro) {
        outcome.errorText = erro;
        outcome.message = QStringLiteral("Erro ao restaurar %1 em %2 : %3").arg(QFileInfo(source).fileName(), destino, erro);
        log(QStringLiteral("Erro ao executar a Restauração : ") + erro);
    };
    try {
        QString recusa = RestoreRules::sourceRefusal(source);
        if (recusa.isEmpty())
            recusa = RestoreRules::targetRefusal(db, destino);
        if (recusa.isEmpty() && targetExists(db, destino))
            recusa = RestoreRules::existingTargetText(destino);
        if (recusa.isEmpty() && !(runner.runsTogether() && pipelineAvailable()))
            recusa = QStringLiteral("Restauração por fluxo indisponível neste sistema");
        if (!recusa.isEmpty()) {
            outcome.refused = true;
            throw zvk::Error(recusa);
        }
        const int protocolo = protocolOf(db.protocolo);
        const QString caminho = databaseArgument(destino, protocolo, db.servidor);
        const QString banco = protocolo == 0 ? db::localDesignation(caminho) : caminho;
        const StreamRestoreTarget alvo = streamRestoreTarget(banco, protocolo == 1 || banco != caminho);
        const QString pageSize = db.pageSize ? QString::number(*db.pageSize) : QString();
        const QString tool = gbakPath(db.pathLibrary);

        std::unique_ptr<Source> fonte = openSource(source);
        log(QStringLiteral("Comando de restauração : -c -v -user %1 -pass %2%3%4 stdin \"%5\" < %6")
                .arg(db.userName, PasswordMask, alvo.service.isEmpty() ? QString() : QStringLiteral(" -se ") + alvo.service,
                     pageSize.isEmpty() ? QString() : QStringLiteral(" -p ") + pageSize, alvo.database, QFileInfo(source).fileName() + (fonte->name() == QFileInfo(source).fileName()
                                                                 ? QString()
                                                                 : QStringLiteral(" (") + fonte->name() + QStringLiteral(")"))));

        Feed feed(*fonte, options.expectedSha256, options.stopTool);
        ToolCommand command = toolCommandFor(tool, restoreFromStreamArguments(db.userName, pageSize, alvo),
                                             db.password, {}, options.stallLimit);
        command.standardInput = feed.toolInput();
        command.streamProgress = feed.progress();
        OutputTail tail(options.progress);
        feed.start();
        gbakRodou = true;
        const ToolResult r = runner.runTogether({command}, options.showState, {&tail}).front();
        feed.finish();

        outcome.sha256 = feed.sha256;
        outcome.bytes = feed.bytes;
        outcome.hashChecked = !options.expectedSha256.isEmpty() && !feed.sha256.isEmpty();
        outcome.toolOutput = lastToolLines(QString::fromLocal8Bit(tail.bytes()));
        if (!r.started)
            throw zvk::Error(QStringLiteral("Não foi possível iniciar %1 : %2").arg(tool, r.errorText));
        if (r.stalled)
            log(noProgressText(tool, r.stallLimit));
        if (feed.mismatch) {
            outcome.hashMismatch = true;
            throw zvk::Error(QStringLiteral("o SHA-256 do backup (%1) não é o registrado no catálogo (%2); restauração interrompida")
                                 .arg(QString::fromLatin1(feed.sha256), QString::fromLatin1(options.expectedSha256)));
        }
        if (!feed.readError.isEmpty())
            throw zvk::Error(QStringLiteral("erro ao ler o backup, restauração interrompida : ") + feed.readError);
        if (r.stalled)
            throw zvk::Error(noProgressText(tool, r.stallLimit));
        if (!r.succeeded() || tellsOfFailure(tail.bytes()) || !feed.complete)
            throw zvk::Error(r.crashed ? QStringLiteral("gbak interrompido") : QStringLiteral("gbak terminou com erro (código %1)").arg(r.exitCode));

        // Done only once the server opens the new database and answers.
        try {
            outcome.relations = connectTo(db, destino)->queryInteger(QStringLiteral("select count(*) from rdb$relations"));
        } catch (const std::exception& e) {
            throw zvk::Error(QStringLiteral("o banco restaurado não abriu no servidor : ") + zvk::errorText(e));
        }
        outcome.success = true;
        outcome.message = QStringLiteral("Restauração concluída: %1 restaurado em %2; o banco abriu no servidor e respondeu (%3 tabelas)%4")
                              .arg(QFileInfo(source).fileName(), destino)
                              .arg(outcome.relations)
                              .arg(outcome.hashChecked ? QStringLiteral("; SHA-256 conforme o catálogo") : QString());
        log(QStringLiteral("Restauração Executada com Sucesso!"));
    } catch (const std::exception& e) {
        falha(zvk::errorText(e));
    }
    if (!outcome.success && gbakRodou)
        removeHalfMade(db, destino, log);
    log(QStringLiteral("Finaliza Restauração ") + source);
    return outcome;
}

} // namespace backup
