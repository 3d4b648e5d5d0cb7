// The restore request classifies its source once: its kind, local or on a
// remote (and where), and the refusal both programs give of it; and it fills
// the restore's options with the identity only for an encrypted archive.
#include "restore/Restore.h"
#include "restore/RestoreRequest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using restore::RestoreRequest;
using restore::RestoreSource;

TEST(RestoreRequest, ClassifiesEachSourceOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"ERP_20260503.fbk", "ERP_20260503.ZIP", "ERP_20260503.ZIP.age", "ERP_20260503.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString local = dir.path() + QLatin1Char('/');
    const struct Case
    {
        QString source;
        RestoreSource kind;
        bool remote;           // taken as a remote's file
        QString remoteName;    // its remote, when it parses
        QString refusal;       // without an identity file
    } cases[] = {
        {local + "ERP_20260503.fbk", RestoreSource::BackupFile, false, {}, {}},
        {local + "ERP_20260503.ZIP", RestoreSource::Archive, false, {}, {}},
        {local + "ERP_20260503.ZIP.age", RestoreSource::EncryptedArchive, false, {},
         "ERP_20260503.ZIP.age está cifrado: informe o arquivo de identidade age (chave privada) para restaurá-lo"},
        {"nuvem:backups/ERP_20260503.ZIP", RestoreSource::Archive, true, "nuvem", {}},
        {"nuvem:backups/ERP_20260503.ZIP.age", RestoreSource::EncryptedArchive, true, "nuvem",
         "ERP_20260503.ZIP.age está cifrado: informe o arquivo de identidade age (chave privada) para restaurá-lo"},
        {local + "ERP_20260503.txt", RestoreSource::None, false, {},
         local + "ERP_20260503.txt não é um arquivo ZIP, um ZIP cifrado (.ZIP.age) nem um backup .fbk"},
        // No remote's name: a file here, which is not there.
        {"-nuvem:ERP_20260503.ZIP", RestoreSource::Archive, false, {},
         "Arquivo de backup não encontrado: " + QDir::current().absoluteFilePath("-nuvem:ERP_20260503.ZIP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const RestoreRequest r = RestoreRequest::of(c.source);
        EXPECT_EQ(r.kind(), c.kind);
        EXPECT_EQ(r.isRemote(), c.remote);
        EXPECT_EQ(r.remote().has_value(), c.remote);
        if (r.remote())
            EXPECT_EQ(r.remote()->name, c.remoteName);
        EXPECT_EQ(r.refusal({}), c.refusal);
    }
    // Asked for as a remote's file, a text that does not parse has no location.
    EXPECT_FALSE(RestoreRequest::onRemote(QStringLiteral("-nuvem:ERP_20260503.ZIP")).remote());
    // An identity only for an encrypted archive.
    EXPECT_EQ(RestoreRequest::of(local + "ERP_20260503.ZIP").refusal(local + "ERP_20260503.fbk"),
              QStringLiteral("ERP_20260503.ZIP não está cifrado: o arquivo de identidade age só vale para um .ZIP.age"));
    EXPECT_EQ(RestoreRequest::of(local + "ERP_20260503.ZIP.age").refusal(local + "ERP_20260503.fbk"), QString());
}

TEST(RestoreRequest, FillsTheIdentityOnlyForAnEncryptedArchive)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    for (const auto& [source, identity] : {std::pair{"/srv/b/ERP.ZIP.age", "/root/chave.txt"}, {"/srv/b/ERP.ZIP", ""}}) {
        const RestoreRequest r = RestoreRequest::local(QString::fromLatin1(source));
        restore::RestoreOptions o;
        QString problem;
        r.fill(o, data.path(), QStringLiteral("/root/chave.txt"), &problem);
        EXPECT_EQ(o.request, &r);
        EXPECT_EQ(o.identityFile, QString::fromLatin1(identity));
        // No catalogue yet: nothing recorded to check, and nothing wrong.
        EXPECT_TRUE(o.expectedSha256.isEmpty());
        EXPECT_TRUE(o.expectedFileSha256.isEmpty());
        EXPECT_EQ(problem, QString());
    }
}
