// The copies' two destinations behind one interface, each against the real
// thing (a folder; the real rclone on its local back end): put, check,
// rename, list and remove behave alike, and each keeps its own age rule for
// the retention (a folder's by file time, a remote's by the stamp in the name).
#include "copies/Destination.h"

#include "support/RemoteServers.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray shaOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

void dateBack(const QString& path, const QString& when)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-d"), when, path}), 0);
}

QStringList namesIn(const copies::Destination& d)
{
    QString error;
    const auto entries = d.list(&error);
    QStringList names;
    if (entries)
        for (const copies::DestinationEntry& e : *entries)
            names << e.name;
    names.sort();
    return names;
}

struct Kind
{
    const char* name;
    bool remote;
};

class Destinations : public ::testing::TestWithParam<Kind>
{
protected:
    QTemporaryDir tmp;
    QString served; // where the destination's files lie on this machine
    std::unique_ptr<copies::Destination> to;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        served = tmp.filePath(QStringLiteral("destino"));
        ASSERT_TRUE(QDir().mkpath(served));
        if (!GetParam().remote) {
            to = std::make_unique<copies::FolderDestination>(served);
            return;
        }
        const QString conf = tmp.filePath(QStringLiteral("rclone.conf"));
        testenv::writeRcloneConfig(conf, QStringLiteral("[local]\ntype = local\n"));
        QString problem;
        const auto config = tools::readRcloneConfig(conf, &problem);
        ASSERT_TRUE(config) << problem.toStdString();
        to = std::make_unique<copies::RemoteDestination>(std::make_shared<const tools::Rclone>(*config),
                                                          tools::RemoteLocation{QStringLiteral("local"), served});
    }

    QString local(const QString& name, const QByteArray& bytes)
    {
        const QString path = tmp.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
};

TEST_P(Destinations, PutChecksRenamesListsAndRemovesAlike)
{
    const QByteArray bytes(100 * 1024, 'z');
    const QString file = local(QStringLiteral("ERP202701010000.ZIP"), bytes);
    const copies::PutOutcome p = to->put(file, shaOf(bytes));
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_FALSE(p.alreadyPresent);
    // Under its own name, and no temporary file left.
    EXPECT_EQ(QDir(served).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ERP202701010000.ZIP")});
    EXPECT_EQ(namesIn(*to), QStringList{QStringLiteral("ERP202701010000.ZIP")});

    // The same file again counts as done; a different one under the name is never replaced.
    const copies::PutOutcome again = to->put(file, shaOf(bytes));
    EXPECT_TRUE(again.ok && again.alreadyPresent) << again.error.toStdString();
    const QByteArray other(100 * 1024, 'y');
    const QString otherDir = tmp.filePath(QStringLiteral("outro"));
    QDir().mkpath(otherDir);
    const QString otherFile = otherDir + QStringLiteral("/ERP202701010000.ZIP");
    {
        QFile f(otherFile);
        f.open(QIODevice::WriteOnly);
        f.write(other);
    }
    const copies::PutOutcome refused = to->put(otherFile, shaOf(other));
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.isEmpty());

    QString why;
    EXPECT_TRUE(to->check(QStringLiteral("ERP202701010000.ZIP"), bytes.size(), shaOf(bytes), &why)) << why.toStdString();
    EXPECT_FALSE(to->check(QStringLiteral("ERP202701010000.ZIP"), bytes.size(), shaOf(other), &why));
    EXPECT_FALSE(to->check(QStringLiteral("ERP202701010000.ZIP"), bytes.size() + 1, shaOf(bytes), &why));

    QString error;
    ASSERT_TRUE(to->rename(QStringLiteral("ERP202701010000.ZIP"), QStringLiteral("ERP202701010000_2.ZIP"), &error))
        << error.toStdString();
    EXPECT_EQ(namesIn(*to), QStringList{QStringLiteral("ERP202701010000_2.ZIP")});
    ASSERT_TRUE(to->remove(QStringLiteral("ERP202701010000_2.ZIP"), &error)) << error.toStdString();
    EXPECT_EQ(namesIn(*to), QStringList());
}

// A folder goes by its files' times, a remote by the stamps in the names:
// the same files, dated the other way round from their stamps, are kept by
// one and removed by the other. What is not the profile's stays in both.
TEST_P(Destinations, TheRetentionKeepsEachKindsAgeRule)
{
    const QDateTime now(QDate(2027, 1, 10), QTime(12, 0));
    // Old by its stamp, new by its file time; and the other way round.
    const QString oldStamp = QStringLiteral("ERP202601010000.ZIP");
    const QString newStamp = QStringLiteral("ERP202701090000.ZIP");
    const QString keep = QStringLiteral("ERP202701100000");
    const QString foreign = QStringLiteral("OUTRO202001010000.ZIP");
    for (const QString& name : {oldStamp, newStamp, keep + QStringLiteral(".ZIP"), foreign})
        testenv::writeText(served + QLatin1Char('/') + name, QStringLiteral("x"));
    dateBack(served + QLatin1Char('/') + oldStamp, QStringLiteral("2027-01-09 12:00"));
    dateBack(served + QLatin1Char('/') + newStamp, QStringLiteral("2026-01-01 12:00"));
    dateBack(served + QLatin1Char('/') + foreign, QStringLiteral("2020-01-01 12:00"));

    // days < 1 removes nothing, whatever the ages.
    EXPECT_TRUE(to->retain(QStringLiteral("ERP"), 0, keep, now).removed.isEmpty());

    const copies::RetainOutcome r = to->retain(QStringLiteral("ERP"), 7, keep, now);
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(QLatin1Char('\n')).toStdString();
    const QString gone = GetParam().remote ? oldStamp : newStamp;
    const QString stays = GetParam().remote ? newStamp : oldStamp;
    ASSERT_EQ(r.removed.size(), 1);
    EXPECT_TRUE(r.removed.front().endsWith(gone)) << r.removed.front().toStdString();
    QStringList left{stays, keep + QStringLiteral(".ZIP"), foreign};
    left.sort();
    EXPECT_EQ(namesIn(*to), left);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Destinations, ::testing::Values(Kind{"folder", false}, Kind{"remote", true}),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

} // namespace
