#pragma once
// A data folder with the profile ERP, written by the window's own rules, and
// the task file and history that zvkdvorbackup reads and writes.
#include "ServiceHarness.h"

#include <QCryptographicHash>
#include <QFile>

#include "backup/BackupFixture.h"
#include "store/BackupHistory.h"
#include "mail/SmtpServer.h"
#include "platform/SafeFile.h"
#include "store/ProjectSettings.h"

namespace testenv {

// A database big enough that gbak runs for a while, made once and copied.
inline QString bigDatabase()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        makeWorldWritable(dir.path());
        path = dir.path() + QStringLiteral("/BIG.FDB");
        criaBanco(path, 200000);
    }
    return path;
}

// SHA-256 (hex) of the file; empty when it cannot be read.
inline QByteArray shaHex(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// One byte of the file changed, as a disk or a server that rots would.
inline void flipByteInTheMiddle(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 at = f.size() / 2;
    f.seek(at);
    char c = 0;
    ASSERT_TRUE(f.getChar(&c));
    f.seek(at);
    ASSERT_TRUE(f.putChar(char(c ^ 0x5a)));
}

class ServiceRun : public BackupFixture
{
protected:
    QString dataFolder;
    QString pastaCopia;

    void SetUp() override
    {
        BackupFixture::SetUp();
        dataFolder = dm->paths().dataFolder;
        pastaCopia = pasta(QStringLiteral("copias"));
        dm->is_Write_Xml = true; // the editor's actions write the profile file
    }

    // DataBases.xml and Backups_ERP.xml, written by the window's own rules.
    void profiles(const QString& senha = firebirdPassword(), bool copy = true, int days = 7)
    {
        perfilBanco(QStringLiteral("0"), senha);
        store::Table& t = dm->cds_Backups;
        t.append();
        t.setValue(QStringLiteral("PATH_BACKUP"), pastaBackup);
        t.setValue(QStringLiteral("IS_COMPACT"), true);
        t.setValue(QStringLiteral("QTDE_HISTORICO"), days);
        if (copy)
            t.setValue(QStringLiteral("PATH_BACKUP_COPIA"), pastaCopia);
        t.post();
        ASSERT_TRUE(QFileInfo::exists(dataFolder + QStringLiteral("/Backups_ERP.xml")));
    }

    // The profile ERP's runs encrypted to this age public key, as the editor keeps it.
    void encryptTo(const QString& publicKey)
    {
        ASSERT_FALSE(publicKey.isEmpty());
        store::ProjectSettings s = store::ProjectSettings::read(dataFolder);
        store::OffsiteSettings o = s.offsite(QStringLiteral("ERP"));
        o.recipients = {publicKey};
        s.setOffsite(QStringLiteral("ERP"), o);
        s.write(dataFolder);
    }

    void setPassword(const QString& senha)
    {
        store::Table& t = dm->cds_DataBase;
        t.first();
        t.edit();
        t.setValue(QStringLiteral("PASS_WORD"), senha);
        t.post();
    }

    void mailAccount(int port)
    {
        store::Table& c = dm->cdsConfig;
        c.append();
        c.setValue(QStringLiteral("EMPRESA"), QStringLiteral("Loja"));
        c.setValue(QStringLiteral("EMAIL"), SmtpServer::usuario());
        c.setValue(QStringLiteral("SENHA_EMAIL"), SmtpServer::senha());
        c.setValue(QStringLiteral("SMTP"), QStringLiteral("127.0.0.1"));
        c.setValue(QStringLiteral("PORTA"), QString::number(port));
        c.setValue(QStringLiteral("SSL"), false);
        c.setValue(QStringLiteral("AUTENTICACAO"), true);
        c.setValue(QStringLiteral("ATIVO_ENVIO"), 0);
        c.post();
        store::Table& d = dm->cdsEmailDest;
        for (const auto& [email, tipo] : {std::pair{"backup@exemplo.com.br", "B"}, {"restore@exemplo.com.br", "R"},
                                          {"ambos@exemplo.com.br", "A"}}) {
            d.append();
            d.setValue(QStringLiteral("_Email"), QString::fromLatin1(email));
            d.setValue(QStringLiteral("_Tipo"), QString::fromLatin1(tipo));
            d.post();
        }
    }

    void tasks(const QList<TaskXml>& list)
    {
        platform::writeFileAtomically(dataFolder + QStringLiteral("/Tarefas.xml"), tarefasXml(list).toUtf8());
    }

    // The metrics go to a folder that does not exist: never into a collector's folder of this machine.
    QStringList args(QStringList a) const
    {
        return a << QStringLiteral("--data-folder") << dataFolder << QStringLiteral("--metrics-folder")
                 << dataFolder + QStringLiteral("/sem-metricas");
    }

    std::vector<store::HistoryEntry> history() const
    {
        const QString path = dataFolder + QStringLiteral("/Log_Backups.xml");
        return QFileInfo::exists(path) ? store::readHistory(path, platform::Formats::system()) : std::vector<store::HistoryEntry>{};
    }

    QStringList files(const QString& folder, const QString& pattern) const
    {
        return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
    }
};

} // namespace testenv
