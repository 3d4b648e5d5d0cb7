#include "Rclone.h"

#include <QDeadlineTimer>

#include "tools/Secrets.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <openssl/evp.h>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace tools {

namespace {

using namespace std::chrono_literals;

// The key rclone obscures its configuration's passwords with: public, so an
// obscured value is as good as the password itself.
constexpr unsigned char kObscureKey[32] = {0x9c, 0x93, 0x5b, 0x48, 0x73, 0x0a, 0x55, 0x4d, 0x6b, 0xfd, 0x7c,
                                           0x63, 0xc8, 0x86, 0xa9, 0x2b, 0xd3, 0x90, 0x19, 0x8e, 0xb8, 0x12,
                                           0x8a, 0xfb, 0xf4, 0xde, 0x16, 0x2b, 0x8b, 0x95, 0xf6, 0x38};

// A configuration key whose value is a secret: a password, a token, a key
// (but not the path of a key file) or anything called secret.
bool secretKey(const QString& key)
{
    const QString k = key.toLower();
    if (k.endsWith(QStringLiteral("_file")) || k == QStringLiteral("key_use_agent"))
        return false;
    for (const char* word : {"pass", "secret", "token", "key", "sas_url", "auth", "credentials"})
        if (k.contains(QLatin1StringView(word)))
            return true;
    return false;
}

qint64 fileSize(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isFile() ? fi.size() : -1;
}

// Keeps standard output up to a bound; more fails the command.
class Collect : public OutputSink
{
public:
    explicit Collect(qint64 max)
        : m_max(max)
    {
    }
    void output(const QByteArray& bytes) override
    {
        if (m_bytes.size() + bytes.size() > m_max) {
            m_overflow = true;
            return;
        }
        m_bytes += bytes;
    }
    QByteArray m_bytes;
    bool m_overflow = false;

private:
    qint64 m_max;
};

class HashSink : public OutputSink
{
public:
    void output(const QByteArray& bytes) override
    {
        hash.addData(bytes);
        size += bytes.size();
    }
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 size = 0;
};

// The transferred part of rclone's last one-line statistics ("1.027 MiB /
// 2.861 MiB"): it changes only while bytes move.
QByteArray lastTransferred(const QString& logFile)
{
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = f.size();
    f.seek(std::max<qint64>(0, size - 4096));
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const qsizetype at = it->indexOf("NOTICE:");
        const qsizetype comma = it->indexOf(',', at);
        if (at >= 0 && comma > at && it->indexOf('/', at) > at)
            return it->mid(at, comma - at);
    }
    return {};
}

// rclone's last statistics line, without its time stamp and level.
QString lastStatistics(const QString& logFile)
{
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    f.seek(std::max<qint64>(0, f.size() - 4096));
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const qsizetype at = it->indexOf("NOTICE:");
        if (at >= 0 && it->indexOf(" / ", at) > at && it->indexOf("ETA", at) > at)
            return QString::fromUtf8(it->mid(at + 7).trimmed());
    }
    return {};
}

QDateTime modifiedOf(const QJsonObject& o)
{
    return QDateTime::fromString(o.value(QStringLiteral("ModTime")).toString(), Qt::ISODateWithMs);
}

std::optional<std::vector<RemoteEntry>> entriesOf(const QByteArray& json, QString* error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (!doc.isArray()) {
        if (error)
            *error = QStringLiteral("listagem do rclone ilegível");
        return std::nullopt;
    }
    std::vector<RemoteEntry> out;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("IsDir")).toBool())
            continue;
        RemoteEntry e;
        e.name = o.value(QStringLiteral("Name")).toString();
        e.size = qint64(o.value(QStringLiteral("Size")).toDouble(-1));
        e.modified = modifiedOf(o);
        e.sha256 = o.value(QStringLiteral("Hashes")).toObject().value(QStringLiteral("sha256")).toString().toLatin1().toLower();
        out.push_back(e);
    }
    return out;
}

} // namespace

RemoteLocation RemoteLocation::child(const QString& fileName) const
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return {name, path + fileName};
    return {name, path + QLatin1Char('/') + fileName};
}

RemoteLocation RemoteLocation::parent() const
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {name, QString()};
    return {name, slash == 0 ? QStringLiteral("/") : path.left(slash)};
}

QString RemoteLocation::fileName() const
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isRemoteName(const QString& name)
{
    if (name.isEmpty() || name.size() > 200 || name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char(' '))
        || name.endsWith(QLatin1Char(' ')))
        return false;
    for (const QChar c : name) {
        const bool ok = c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')
                        || c == QLatin1Char('+') || c == QLatin1Char('@') || c == QLatin1Char(' ');
        if (!ok)
            return false;
    }
    return true;
}

std::optional<RemoteLocation> parseRemote(const QString& text, QString* why)
{
    const auto fail = [why](const QString& reason) -> std::optional<RemoteLocation> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return fail(QStringLiteral("O destino remoto deve ter a forma nome:caminho (um remoto do rclone)."));
    const QString name = text.left(colon);
    if (!isRemoteName(name))
        return fail(QStringLiteral("Nome de remoto inválido: \"%1\" (letras, dígitos, _ - . + @ e espaços; "
                                   "não pode começar com - nem com espaço).")
                        .arg(name));
    const QString path = text.mid(colon + 1);
    for (const QChar c : path)
        if (c.category() == QChar::Other_Control)
            return fail(QStringLiteral("O caminho remoto tem caracteres de controle."));
    return RemoteLocation{name, path};
}

QString revealObscured(const QString& obscured)
{
    const QByteArray data = QByteArray::fromBase64(obscured.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (data.size() <= 16 || QByteArray(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) != obscured.toLatin1())
        return {};
    QByteArray plain(data.size() - 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, kObscureKey,
                                              reinterpret_cast<const unsigned char*>(data.constData()))
                    && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                                         reinterpret_cast<const unsigned char*>(data.constData() + 16), int(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return {};
    plain.truncate(len);
    return QString::fromUtf8(plain);
}

std::optional<RcloneConfig> readRcloneConfig(const QString& path, QString* problem)
{
    const auto fail = [problem](const QString& reason) -> std::optional<RcloneConfig> {
        if (problem)
            *problem = reason;
        return std::nullopt;
    };
    const QFileInfo fi(path);
    if (!fi.exists())
        return fail(QStringLiteral("Configuração do rclone não encontrada: ") + path);
    if (!fi.isFile())
        return fail(QStringLiteral("A configuração do rclone não é um arquivo: ") + path);
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return fail(QStringLiteral("Configuração do rclone ilegível: ") + path);
    if (st.st_mode & S_IRWXO)
        return fail(QStringLiteral("A configuração do rclone %1 pode ser lida por outros usuários (modo %2); "
                                   "ela guarda senhas: use chmod 600 (ou 660 com o grupo)")
                        .arg(path)
                        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
#endif
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Configuração do rclone ilegível: %1 (%2)").arg(path, f.errorString()));
    if (f.size() > 4 * 1024 * 1024)
        return fail(QStringLiteral("Configuração do rclone grande demais: ") + path);
    RcloneConfig c;
    c.path = fi.absoluteFilePath();
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            c.remotes << line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // A password written into an address (http://user:password@host/).
        if (const QUrl url(value); url.isValid() && !url.password().isEmpty())
            c.secrets << url.password() << url.password(QUrl::FullyEncoded);
        if (value.isEmpty() || !secretKey(key) || value == QStringLiteral("true") || value == QStringLiteral("false"))
            continue;
        c.secrets << value;
        if (const QString revealed = revealObscured(value); !revealed.isEmpty())
            c.secrets << revealed;
    }
    return c;
}

namespace {
const QLatin1StringView kPartial(".partial-");
constexpr int kPartialTail = 6;
} // namespace

QString partialName(const QString& fileName)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString tail;
    for (int i = 0; i < kPartialTail; ++i)
        tail += QLatin1Char(kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))]);
    return fileName + kPartial + tail;
}

QString partialOf(const QString& name)
{
    const qsizetype at = name.lastIndexOf(kPartial);
    if (at <= 0 || name.size() - at != kPartial.size() + kPartialTail)
        return {};
    for (const QChar c : QStringView(name).mid(at + kPartial.size()))
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return {};
    return name.left(at);
}

Rclone::Rclone(RcloneConfig config, RcloneLimits limits, QString program)
    : m_config(std::move(config))
    , m_limits(limits)
    , m_program(std::move(program))
    , m_runner(std::make_unique<ProcessRunner>())
{
    if (m_program.isEmpty())
        m_program = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (m_program.isEmpty())
        m_program = QStringLiteral("/usr/bin/rclone");
}

Rclone::~Rclone() = default;

std::unique_ptr<Rclone> Rclone::boundedTo(std::chrono::milliseconds limit) const
{
    RcloneLimits l = m_limits;
    l.cancelled = {};
    l.progress = {};
    l.connectTimeout = std::min(l.connectTimeout, limit);
    l.ioTimeout = std::min(l.ioTimeout, limit);
    l.stallLimit = std::min(l.stallLimit, limit);
    l.baseTime = limit;
    l.slowestRate = 0;
    return std::make_unique<Rclone>(m_config, l, m_program);
}

RcloneResult Rclone::run(const QStringList& args, qint64 bytes, OutputSink* data) const
{
    RcloneResult r;
    QTemporaryDir logDir; // private (0700): rclone's messages before they are filtered
    if (!logDir.isValid()) {
        r.error = QStringLiteral("pasta temporária indisponível: ") + logDir.errorString();
        return r;
    }
    const QString logFile = logDir.filePath(QStringLiteral("rclone.log"));
    const auto seconds = [](std::chrono::milliseconds ms) {
        return QString::number(std::max<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(ms).count())) + QLatin1Char('s');
    };
    ToolCommand c;
    c.program = m_program;
    c.arguments = {QStringLiteral("--config"), m_config.path, QStringLiteral("--log-file"), logFile,
                   QStringLiteral("--log-level"), QStringLiteral("NOTICE"), QStringLiteral("--contimeout"),
                   seconds(m_limits.connectTimeout), QStringLiteral("--timeout"), seconds(m_limits.ioTimeout),
                   QStringLiteral("--retries"), QStringLiteral("1"), QStringLiteral("--low-level-retries"),
                   QStringLiteral("2"), QStringLiteral("--stats"), QStringLiteral("2s"), QStringLiteral("--stats-one-line"),
                   QStringLiteral("--stats-log-level"), QStringLiteral("NOTICE"), QStringLiteral("--ask-password=false")};
    c.arguments += args;
    // rclone would read a configuration password from its environment: none is offered.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& k : env.keys())
        if (k.startsWith(QStringLiteral("RCLONE_")))
            env.remove(k);
    c.environment = env;
    c.stallLimit = m_limits.stallLimit;
    c.timeLimit = m_limits.baseTime + std::chrono::milliseconds(m_limits.slowestRate > 0 ? bytes * 1000 / m_limits.slowestRate : 0);
    auto last = std::make_shared<QByteArray>();
    c.streamProgress = [logFile, last] {
        const QByteArray now = lastTransferred(logFile);
        if (now.isEmpty() || now == *last)
            return false;
        *last = now;
        return true;
    };

    Collect collect(m_limits.maxOutput);
    OutputSink* sink = data ? data : &collect;
    ToolResult t;
    // On a thread of its own: the runner's local event loop never runs the caller's slots.
    std::unique_ptr<QThread> thread(QThread::create([&] { t = m_runner->run(c, 0, sink); }));
    thread->start();
    bool cancelled = false;
    QString shown;
    for (int tick = 1; !thread->wait(QDeadlineTimer(200)); ++tick) {
        if (!cancelled && m_limits.cancelled && m_limits.cancelled()) {
            cancelled = true;
            m_runner->stop();
        }
        if (m_limits.progress && !cancelled && tick % 5 == 0) {
            if (const QString now = lastStatistics(logFile); !now.isEmpty() && now != shown)
                m_limits.progress(shown = now);
        }
    }
    r.cancelled = cancelled;

    r.exitCode = t.exitCode;
    r.timedOut = t.timedOut;
    r.stalled = t.stalled;
    r.output = collect.m_bytes;
    QStringList messages;
    static const QRegularExpression logStamp(QStringLiteral(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\s+)"));
    {
        QFile f(logFile);
        if (f.open(QIODevice::ReadOnly)) {
            f.seek(std::max<qint64>(0, f.size() - 16 * 1024));
            for (const QByteArray& l : f.readAll().split('\n'))
                if (!l.trimmed().isEmpty() && !l.contains(" NOTICE: "))
                    messages << QString::fromUtf8(l.trimmed()).remove(logStamp);
        }
    }
    messages = tools::withoutSecrets(messages, m_config.secrets);
    while (messages.size() > 3)
        messages.removeFirst();
    r.error = messages.join(QStringLiteral(" | "));
    if (!t.started)
        r.error = QStringLiteral("rclone não pôde ser iniciado (%1): %2").arg(m_program, t.errorText);
    else if (cancelled)
        r.error = QStringLiteral("rclone interrompido pela parada do serviço");
    else if (t.timedOut)
        r.error = QStringLiteral("rclone encerrado após %1 s (limite de tempo)").arg(std::chrono::duration_cast<std::chrono::seconds>(c.timeLimit).count())
                  + (r.error.isEmpty() ? QString() : QStringLiteral(" : ") + r.error);
    else if (t.stalled)
        r.error = QStringLiteral("rclone encerrado: %1 s sem progresso").arg(std::chrono::duration_cast<std::chrono::seconds>(c.stallLimit).count())
                  + (r.error.isEmpty() ? QString() : QStringLiteral(" : ") + r.error);
    else if (collect.m_overflow)
        r.error = QStringLiteral("resposta do rclone grande demais");
    else if (!t.succeeded() && r.error.isEmpty())
        r.error = QStringLiteral("rclone terminou com código %1").arg(t.exitCode);
    r.ok = t.succeeded() && !collect.m_overflow && !cancelled;
    return r;
}

std::optional<std::vector<RemoteEntry>> Rclone::list(const RemoteLocation& folder, QString* error) const
{
    const RcloneResult r = run({QStringLiteral("lsjson"), QStringLiteral("--files-only"), QStringLiteral("--hash"),
                                QStringLiteral("--hash-type"), QStringLiteral("sha256"), QStringLiteral("--"), folder.text()});
    if (!r.ok) {
        if (error)
            *error = r.error;
        return std::nullopt;
    }
    return entriesOf(r.output, error);
}

std::optional<RemoteEntry> Rclone::stat(const RemoteLocation& file, QString* error) const
{
    if (error)
        error->clear();
    // The folder's listing: a file that is not there is an empty answer, not a failure.
    const auto entries = list(file.parent(), error);
    if (!entries)
        return std::nullopt;
    for (const RemoteEntry& e : *entries)
        if (e.name == file.fileName())
            return e;
    return std::nullopt;
}

QByteArray Rclone::sha256ByReading(const RemoteLocation& file, qint64 expectedSize, qint64* bytes, QString* error) const
{
    HashSink hash;
    const RcloneResult r = run({QStringLiteral("cat"), QStringLiteral("--"), file.text()}, std::max<qint64>(0, expectedSize), &hash);
    if (bytes)
        *bytes = hash.size;
    if (!r.ok) {
        if (error)
            *error = r.error;
        return {};
    }
    return hash.hash.result().toHex();
}

bool Rclone::copyTo(const QString& localFile, const RemoteLocation& to, QString* error) const
{
    const RcloneResult r = run({QStringLiteral("copyto"), QStringLiteral("--"), localFile, to.text()}, fileSize(localFile));
    if (!r.ok && error)
        *error = r.error;
    return r.ok;
}

bool Rclone::moveTo(const RemoteLocation& from, const RemoteLocation& to, qint64 bytes, QString* error) const
{
    const RcloneResult r = run({QStringLiteral("moveto"), QStringLiteral("--"), from.text(), to.text()}, bytes);
    if (!r.ok && error)
        *error = r.error;
    return r.ok;
}

bool Rclone::deleteFile(const RemoteLocation& file, QString* error) const
{
    const RcloneResult r = run({QStringLiteral("deletefile"), QStringLiteral("--"), file.text()});
    if (!r.ok && error)
        *error = r.error;
    return r.ok;
}

void Rclone::stop() const
{
    m_runner->stop();
}

} // namespace tools