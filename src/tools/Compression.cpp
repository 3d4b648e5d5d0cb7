#include "Compression.h"

#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <vector>
#include <zip.h>

namespace tools {

namespace {

QString zipErrorText(zip_error_t* error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

QString archiveErrorText(zip_t* za)
{
    return zipErrorText(zip_get_error(za));
}

// libzip takes UTF-8 names on Windows and the file system's bytes elsewhere.

zip_t* openArchive(const QString& path, int flags, QString* reason)
{
    int code = 0;
    zip_t* za = zip_open(nativeFileName(path).constData(), flags, &code);
    if (!za && reason) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        *reason = zipErrorText(&error);
        zip_error_fini(&error);
    }
    return za;
}

} // namespace

QByteArray nativeFileName(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

void compressBackup(const QString& backupFile, const QString& archive)
{
    const QFileInfo info(backupFile);
    if (!info.isFile())
        throw platform::Error(QStringLiteral("O arquivo de backup %1 não existe").arg(backupFile));

    // The archive's name is taken first, for its owner only: an existing
    // archive is never replaced, and libzip gives the archive it writes the
    // mode of the file it replaces (otherwise one from the umask).
    QFile vaga(archive);
    if (!vaga.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw platform::Error(QStringLiteral("%1: %2").arg(archive, vaga.errorString()));
    vaga.close();

    QString reason;
    zip_t* za = openArchive(archive, ZIP_CREATE | ZIP_TRUNCATE, &reason);
    if (!za) {
        QFile::remove(archive);
        throw platform::Error(QStringLiteral("%1: %2").arg(archive, reason));
    }

    auto fail = [&](const QString& why) {
        zip_discard(za); // nothing is written; libzip works on a file beside the archive
        QFile::remove(archive);
        throw platform::Error(QStringLiteral("%1: %2").arg(archive, why));
    };

    zip_source_t* source = zip_source_file(za, nativeFileName(backupFile).constData(), 0, -1);
    if (!source)
        fail(archiveErrorText(za));
    const QByteArray entryName = info.fileName().toUtf8();
    const zip_int64_t index = zip_file_add(za, entryName.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        fail(archiveErrorText(za));
    }
    // Level 1: the archive costs little time next to the backup itself.
    if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) < 0
        || zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, kEntryMode << 16) < 0)
        fail(archiveErrorText(za));
    if (zip_close(za) < 0)
        fail(archiveErrorText(za));

    if (!verifyZipArchive(archive, info.fileName(), info.size(), &reason)) {
        QFile::remove(archive);
        throw platform::Error(QStringLiteral("%1: %2").arg(archive, reason));
    }
}

bool verifyZipArchive(const QString& archive, const QString& entryName, qint64 expectedSize, QString* reason)
{
    QString why;
    auto failed = [&](const QString& text) {
        if (reason)
            *reason = text;
        return false;
    };
    zip_t* za = openArchive(archive, ZIP_CHECKCONS | ZIP_RDONLY, &why);
    if (!za)
        return failed(why);
    std::unique_ptr<zip_t, void (*)(zip_t*)> closer(za, [](zip_t* z) { zip_discard(z); });

    const QByteArray name = entryName.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(za, name.constData(), ZIP_FL_ENC_UTF_8, &st) < 0)
        return failed(archiveErrorText(za));
    if (!(st.valid & ZIP_STAT_SIZE) || zip_int64_t(st.size) != expectedSize)
        return failed(QStringLiteral("tamanho %1 em vez de %2").arg(qint64(st.size)).arg(expectedSize));

    // Reading through makes libzip compare the data with the stored CRC.
    zip_file_t* zf = zip_fopen_index(za, st.index, 0);
    if (!zf)
        return failed(archiveErrorText(za));
    std::vector<char> buffer(1 << 20);
    qint64 total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
        if (n < 0) {
            const QString text = zipErrorText(zip_file_get_error(zf));
            zip_fclose(zf);
            return failed(text);
        }
        if (n == 0)
            break;
        total += n;
    }
    if (zip_fclose(zf) != 0)
        return failed(archiveErrorText(za));
    if (total != expectedSize)
        return failed(QStringLiteral("lidos %1 bytes em vez de %2").arg(total).arg(expectedSize));
    return true;
}

} // namespace tools