#include "BackupStream.h"

#include "tools/Compression.h"
#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <openssl/evp.h>
#include <zip.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace backup {

namespace {

// Bounded: the stream never holds more than this much of the database.
constexpr qsizetype kPedaco = 1 << 20;
constexpr size_t kFilaMax = 16;

} // namespace

// OpenSSL's SHA-256 uses the processor's SHA instructions: about ten times
// Qt's own on this machine, and the hash runs over every byte twice.
struct BackupStream::Hash
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Hash() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~Hash() { EVP_MD_CTX_free(ctx); }
    void addData(const char* data, qsizetype size) { EVP_DigestUpdate(ctx, data, size_t(size)); }
    QByteArray result()
    {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx, md, &n);
        return QByteArray(reinterpret_cast<const char*>(md), int(n));
    }
};

// ------------------------------------------------------------ file writer

void BackupFileWriter::open(const QString& path)
{
    m_file.setFileName(path);
    // Unbuffered: every write reaches the system, which tells why one fails.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw platform::Error(QStringLiteral("%1: %2").arg(path, m_file.errorString()));
}

void BackupFileWriter::write(const char* data, qint64 size)
{
#ifdef Q_OS_UNIX
    // QFile's errorString says "Unknown error" for a short write on a full disk.
    const int fd = m_file.handle();
    qint64 escritos = 0;
    while (escritos < size) {
        const ssize_t n = ::write(fd, data + escritos, size_t(std::min<qint64>(size - escritos, kPedaco)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            const QString texto = QStringLiteral("%1: %2").arg(m_file.fileName(), platform::systemText(e));
            if (e == ENOSPC || e == EDQUOT)
                throw NoSpaceError(texto, escritos);
            throw platform::Error(texto);
        }
        escritos += n;
    }
#else
    if (m_file.write(data, size) != size)
        throw platform::Error(QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString()));
#endif
}

void BackupFileWriter::close()
{
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        throw platform::Error(QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString()));
}

QByteArray sha256OfFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    BackupStream::Hash h;
    QByteArray buffer(kPedaco, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        h.addData(buffer.constData(), n);
    }
    return h.result();
}

// ------------------------------------------------------------ the stream

BackupStream::BackupStream(const QString& backupFile, std::unique_ptr<BackupFileWriter> writer,
                           const QString& archiveFolder, const QString& archiveStem, const QString& entryName)
    : m_writer(std::move(writer))
    , m_backupFile(backupFile)
    , m_entryName(entryName)
    , m_hash(std::make_unique<Hash>())
{
#ifdef Q_OS_UNIX
    m_writer->open(backupFile);
    if (!entryName.isEmpty()) {
        // The archive is written under a name of its own, for its owner only
        // (libzip keeps the mode of the file it replaces), and only a checked
        // one takes the archive's name. The name has a shape of its own, so
        // that the files of a killed run are recognised.
        m_archivePath = QDir(archiveFolder).filePath(archiveStem);
        static const char letras[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        QString erro;
        for (int tentativa = 0; tentativa < 100 && m_archiveTemp.isEmpty(); ++tentativa) {
            QString nome = m_archivePath + QLatin1Char('.');
            for (int i = 0; i < 6; ++i)
                nome += QLatin1Char(letras[QRandomGenerator::global()->bounded(int(sizeof letras - 1))]);
            QFile vaga(nome);
            if (vaga.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                m_archiveTemp = nome;
            else
                erro = vaga.errorString();
        }
        if (m_archiveTemp.isEmpty())
            m_archiveError = QStringLiteral("%1: %2").arg(archiveStem, erro);
    }
    // Larger pipes: fewer switches between the tools and the program.
    Pipe backup = openPipe(kPedaco);
    Pipe restore = openPipe(kPedaco);
    m_backupIn = std::move(backup.read);
    m_backupOut = std::move(backup.write);
    m_restoreIn = std::move(restore.read);
    m_restoreOut = std::move(restore.write);
#else
    Q_UNUSED(archiveFolder);
    Q_UNUSED(archiveStem);
    throw platform::Error(QStringLiteral("no stream on this system"));
#endif
}

BackupStream::~BackupStream()
{
    {
        std::lock_guard lock(m_mutex);
        m_queueClosed = true;
    }
    m_cond.notify_all();
    m_backupOut.close();
    m_restoreIn.close();
    // Nothing blocks the threads once the tools' ends are closed.
    finish();
    m_backupIn.close();
    m_restoreOut.close();
    if (!m_archiveClosed && m_writer) {
        try {
            m_writer->close();
        } catch (...) {
        }
    }
    if (!m_archiveTemp.isEmpty())
        QFile::remove(m_archiveTemp);
}

void BackupStream::start()
{
    m_pumpThread.start([this] { pump(); });
    m_writeThread.start([this] { writeOut(); });
}

void BackupStream::finish()
{
    m_pumpThread.join();
    m_writeThread.join();
}

QString BackupStream::takeArchive()
{
    return std::exchange(m_archiveTemp, QString());
}

std::function<bool()> BackupStream::backupProgress()
{
    // The backup moves while its output is read; its silence is not its own
    // while the program waits on the restore or writes what it already has.
    return [this, lidos = qint64(-1), gravados = qint64(-1)]() mutable {
        const qint64 l = m_readBytes.load(), g = m_writtenBytes.load();
        const int estado = m_state.load();
        const bool moveu = l != lidos || (estado == Queueing && g != gravados) || estado == WritingRestore;
        lidos = l;
        gravados = g;
        return moveu;
    };
}

std::function<bool()> BackupStream::restoreProgress()
{
    // The restore moves while it takes its input; it is not to blame while
    // the program waits on the backup or on the files.
    return [this, entregues = qint64(-1), gravados = qint64(-1)]() mutable {
        const qint64 e = m_deliveredBytes.load(), g = m_writtenBytes.load();
        const int estado = m_state.load();
        const bool moveu = e != entregues || estado == Reading || (estado == Queueing && g != gravados);
        entregues = e;
        gravados = g;
        return moveu;
    };
}

// Reads gbak's output and hands each piece to the restore and to the writer.
// A full restore input or a full queue stops the reading, and so gbak. A
// restore that ended early gives EPIPE on this thread (PipeThread), not a
// signal that ends the program.
void BackupStream::pump()
{
    QByteArray pedaco;
    while (readPiece(pedaco)) {
        queuePiece(pedaco);
        writeToRestore(pedaco);
    }
    m_state = Finished;
    m_restoreOut.close(); // the restore sees the end of its input
    m_backupIn.close();
    {
        std::lock_guard lock(m_mutex);
        m_queueClosed = true;
    }
    m_cond.notify_all();
}

// The next piece of gbak's output; false at its end or on an error.
bool BackupStream::readPiece(QByteArray& pedaco)
{
    m_state = Reading;
    pedaco = QByteArray(kPedaco, Qt::Uninitialized);
    const qint64 n = readSome(m_backupIn.fd(), pedaco.data(), kPedaco);
    if (n < 0) {
        m_readError = platform::systemText(errno);
        return false;
    }
    if (n == 0) {
        m_eof = true;
        return false;
    }
    pedaco.truncate(n);
    m_readBytes += n;
    return true;
}

// Hands the piece to the writer, waiting while its queue is full.
void BackupStream::queuePiece(const QByteArray& pedaco)
{
    m_state = Queueing;
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait(lock, [&] { return m_queue.size() < kFilaMax || m_queueClosed; });
        if (!m_queueClosed)
            m_queue.push_back(pedaco);
    }
    m_cond.notify_all();
}

// Writes the piece to the restore's input, while the restore takes it.
void BackupStream::writeToRestore(const QByteArray& pedaco)
{
    m_state = WritingRestore;
    if (m_restoreOut.isOpen() && !writeAll(m_restoreOut.fd(), pedaco.constData(), pedaco.size(), &m_deliveredBytes)) {
        // The restore is gone; the backup still goes to its file.
        m_restoreBroken = true;
        m_restoreOut.close();
    }
}

bool BackupStream::nextChunk(QByteArray& chunk)
{
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [&] { return !m_queue.empty() || m_queueClosed; });
    if (m_queue.empty())
        return false;
    chunk = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    m_cond.notify_all();
    return true;
}

void BackupStream::consume(const QByteArray& chunk)
{
    m_hash->addData(chunk.constData(), chunk.size());
    m_bytes += chunk.size();
    writeBytes(chunk.constData(), chunk.size());
    m_writtenBytes += chunk.size();
}

void BackupStream::writeBytes(const char* data, qint64 size)
{
    if (!m_writeError.isEmpty())
        return;
    try {
        m_writer->write(data, size);
    } catch (const NoSpaceError& e) {
        // While the archive is written beside it, the archive gives way: the
        // rest of this piece goes to the file once the archive is gone.
        if (m_archiveActive && !m_archiveGivenUp) {
            m_archiveGivenUp = true;
            m_pending = QByteArray(data + e.written(), int(size - e.written()));
        } else {
            m_writeError = e.message();
        }
    } catch (const std::exception& e) {
        m_writeError = platform::errorText(e);
    }
}

void BackupStream::giveUpArchive(const QString& motivo)
{
    m_archiveLackedRoom = true;
    m_archiveError = QStringLiteral("%1: %2").arg(m_archivePath, motivo);
    if (m_archiveTemp.isEmpty())
        return;
    // libzip takes back its own file beside it; one it left goes too.
    const QFileInfo temporario(m_archiveTemp);
    const QRegularExpression deLibzip(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(temporario.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    for (const QString& nome : temporario.dir().entryList(QDir::Files | QDir::Hidden))
        if (deLibzip.match(nome).hasMatch())
            QFile::remove(temporario.dir().filePath(nome));
    QFile::remove(m_archiveTemp);
    m_archiveTemp.clear();
}

void BackupStream::closeArchive()
{
    if (m_archiveClosed)
        return;
    m_archiveClosed = true;
    m_sha256 = m_hash->result();
    if (!m_writeError.isEmpty())
        return;
    try {
        m_writer->close();
    } catch (const std::exception& e) {
        m_writeError = platform::errorText(e);
    }
}

namespace {

// libzip pulls the entry's data through this source; each piece it takes
// goes to the backup file as well.
struct ZipSource
{
    std::function<bool(QByteArray&)> nextChunk;
    std::function<void(const QByteArray&)> consume;
    std::function<bool()> desiste; // the archive gives way to the backup file
    QByteArray atual;
    qsizetype pos = 0;
    bool fim = false;
    zip_error_t erro;
};

zip_int64_t readZipSource(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* f = static_cast<ZipSource*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_READ: {
        while (f->pos >= f->atual.size() && !f->fim) {
            f->atual.clear();
            f->pos = 0;
            if (!f->nextChunk(f->atual))
                f->fim = true;
            else
                f->consume(f->atual);
            if (f->desiste()) {
                // libzip then takes back what it wrote of the archive.
                zip_error_set(&f->erro, ZIP_ER_WRITE, ENOSPC);
                return -1;
            }
        }
        if (f->fim && f->pos >= f->atual.size())
            return 0;
        const zip_uint64_t n = std::min<zip_uint64_t>(len, zip_uint64_t(f->atual.size() - f->pos));
        std::memcpy(data, f->atual.constData() + f->pos, n);
        f->pos += qsizetype(n);
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &f->erro);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->mtime = QDateTime::currentSecsSinceEpoch();
        st->valid |= ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&f->erro, data, len);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&f->erro, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Deflates the stream into the archive through the source. Empty when it
// went well; noRoom: it failed on a full device.
QString deflateInto(const QString& archive, const QString& entryName, ZipSource& fonte, bool& noRoom)
{
    int code = 0;
    zip_t* za = zip_open(tools::nativeFileName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QString erro;
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        erro = QString::fromLocal8Bit(zip_error_strerror(&e));
        noRoom = zip_error_code_system(&e) == ENOSPC || zip_error_code_system(&e) == EDQUOT;
        zip_error_fini(&e);
        return erro;
    }
    zip_source_t* source = zip_source_function(za, readZipSource, &fonte);
    const QByteArray entry = entryName.toUtf8();
    zip_int64_t index = -1;
    if (source) {
        index = zip_file_add(za, entry.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            zip_source_free(source);
    }
    // Level 1, as for an archive made from the file; the entry is
    // for its owner only, whoever extracts it.
    if (index < 0 || zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) < 0
        || zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, tools::kEntryMode << 16) < 0
        || zip_close(za) < 0) {
        zip_error_t* e = zip_get_error(za);
        erro = QString::fromLocal8Bit(zip_error_strerror(e));
        noRoom = zip_error_code_system(e) == ENOSPC || zip_error_code_system(e) == EDQUOT;
        zip_discard(za);
    }
    return erro;
}

} // namespace

// Writes the backup file, hashes the stream and, when asked, deflates it into the archive.
void BackupStream::writeOut()
{
    if (!m_archiveTemp.isEmpty() && m_archiveError.isEmpty()) {
        writeWithArchive();
        return;
    }
    writeArchive();
    closeArchive();
}

// The file and the archive from the same stream; the archive is then read
// back and checked.
void BackupStream::writeWithArchive()
{
    m_archiveActive = true;
    ZipSource fonte;
    zip_error_init(&fonte.erro);
    fonte.nextChunk = [this](QByteArray& c) { return nextChunk(c); };
    fonte.consume = [this](const QByteArray& c) { consume(c); };
    fonte.desiste = [this] { return m_archiveGivenUp; };
    bool semEspaco = false;
    QString erro = deflateInto(m_archiveTemp, m_entryName, fonte, semEspaco);
    zip_error_fini(&fonte.erro);
    m_archiveActive = false;
    if (m_archiveGivenUp || semEspaco) {
        // The device is full: the archive goes, and its room with it.
        giveUpArchive(platform::systemText(ENOSPC));
        if (!m_pending.isEmpty()) {
            const QByteArray resto = std::exchange(m_pending, QByteArray());
            writeBytes(resto.constData(), resto.size());
        }
    }
    // What libzip did not take still goes to the file.
    if (!fonte.fim) {
        if (fonte.pos < fonte.atual.size() && erro.isEmpty())
            erro = QStringLiteral("fim do fluxo não alcançado");
        writeArchive();
    }
    closeArchive();
    if (m_archiveLackedRoom)
        return;
    if (erro.isEmpty() && !m_eof)
        erro = QStringLiteral("fluxo interrompido");
    if (erro.isEmpty() && !tools::verifyZipArchive(m_archiveTemp, m_entryName, m_bytes, &erro) && erro.isEmpty())
        erro = QStringLiteral("arquivo não confere");
    if (!erro.isEmpty())
        m_archiveError = QStringLiteral("%1: %2").arg(m_archiveTemp, erro);
}

void BackupStream::writeArchive()
{
    QByteArray chunk;
    while (nextChunk(chunk))
        consume(chunk);
}

QString archiveTemporaryPattern()
{
    return QStringLiteral("[A-Za-z0-9]{6}(\\.[A-Za-z0-9]{6})?");
}

} // namespace backup
