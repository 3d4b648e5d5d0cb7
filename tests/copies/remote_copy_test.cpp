// The remote copy against a real WebDAV server behind a throttling proxy that
// freezes partway (a remote that stops answering): rclone is ended by the
// no-progress bound, not the whole time bound; the temporary upload that the
// frozen remote keeps is named, and the next copy into the folder's retention
// removes it.
#include "copies/RemoteCopy.h"

#include "support/RemoteServers.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

QByteArray writeRandom(const QString& path, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QStringList partialsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.partial-*")}, QDir::Files);
}

TEST(RemoteCopy, TheNoProgressBoundIsAboutAMinute)
{
    EXPECT_EQ(tools::RcloneLimits{}.stallLimit, std::chrono::milliseconds(1min));
}

TEST(RemoteCopy, AFrozenRemoteFailsTheCopyByTheNoProgressBoundAndItsUploadGoesAtTheNextRun)
{
    QTemporaryDir tmp;
    const QString served = tmp.filePath(QStringLiteral("dav"));
    testenv::WebdavServer dav(served);
    ASSERT_TRUE(dav.running()) << dav.failure().toStdString();
    testenv::ThrottlingProxy proxy(dav.port(), tmp.path(), 64 * 1024);
    ASSERT_GT(proxy.port(), 0);
    const QString conf = tmp.filePath(QStringLiteral("rclone.conf"));
    testenv::writeRcloneConfig(conf, proxy.webdavSection(QStringLiteral("lento")));
    QString problem;
    const auto config = tools::readRcloneConfig(conf, &problem);
    ASSERT_TRUE(config) << problem.toStdString();
    tools::RcloneLimits limits;
    limits.stallLimit = 4s; // the bound under test, shortened for the test
    const tools::Rclone rclone(*config, limits);
    const tools::RemoteLocation folder{QStringLiteral("lento"), QStringLiteral("offsite")};

    const QString first = tmp.filePath(QStringLiteral("ERP202701010000.ZIP"));
    const QByteArray firstSha = writeRandom(first, 4 * 1024 * 1024);
    // Frozen once the upload has begun to arrive.
    QThread* freezer = QThread::create([&] {
        QDeadlineTimer d(60000);
        while (partialsIn(served + QStringLiteral("/offsite")).isEmpty() && !d.hasExpired())
            QThread::msleep(20);
        proxy.setRate(0);
    });
    freezer->start();
    QElapsedTimer t;
    t.start();
    const copies::RemoteCopyOutcome c = copies::copyToRemote(rclone, first, folder, firstSha);
    const qint64 ms = t.elapsed();
    freezer->wait();
    delete freezer;
    std::printf("a frozen remote failed the copy after %lld ms\n", static_cast<long long>(ms));
    EXPECT_FALSE(c.ok);
    EXPECT_TRUE(c.error.contains(QStringLiteral("4 s sem progresso"))) << c.error.toStdString();
    EXPECT_TRUE(c.partialLeft.startsWith(QStringLiteral("lento:offsite/ERP202701010000.ZIP.partial-"))) << c.partialLeft.toStdString();

    // The remote answers again: the next run's copy goes through and its retention removes the leftover.
    proxy.setRate(64 * 1024 * 1024);
    const QString second = tmp.filePath(QStringLiteral("ERP202701020000.ZIP"));
    const copies::RemoteCopyOutcome d = copies::copyToRemote(rclone, second, folder, writeRandom(second, 64 * 1024));
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    const copies::RemoteRetentionOutcome r = copies::applyRemoteRetention(
        rclone, folder, QStringLiteral("ERP"), 7, QStringLiteral("ERP202701020000"), QDateTime(QDate(2027, 1, 2), QTime(0, 1)));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(partialsIn(served + QStringLiteral("/offsite")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(served + QStringLiteral("/offsite/ERP202701020000.ZIP")));
}

} // namespace
