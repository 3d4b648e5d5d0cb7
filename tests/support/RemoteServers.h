#pragma once
// Real remotes for the offsite tests, each on a free port of 127.0.0.1 and
// started by the test: OpenSSH's sshd as an SFTP server (host key and user
// key made with ssh-keygen, the user key under a passphrase), and rclone's
// own WebDAV server with a user and password. The rclone configuration that
// reaches both holds the passphrase and the password obscured, as a user's does.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace testenv {

inline int freeLoopbackPort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

inline bool answers(int port, int waitMs = 15000)
{
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (s.waitForConnected(500))
            return true;
        QThread::msleep(100);
    }
    return false;
}

// rclone's obscured form of a secret, given on its standard input.
inline QString obscured(const QString& secret)
{
    QProcess p;
    p.start(QStringLiteral("rclone"), {QStringLiteral("obscure"), QStringLiteral("-")});
    p.waitForStarted(10000);
    p.write(secret.toUtf8() + '\n');
    p.closeWriteChannel();
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class RemoteServer
{
public:
    virtual ~RemoteServer() { stop(); }
    int port() const { return m_port; }
    QString failure() const { return m_failure; }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(10000);
            }
        }
    }
    // The server's own output so far (for a failure message).
    QString output() { return QString::fromUtf8(m_process.readAll()); }

protected:
    bool start(const QString& program, const QStringList& args)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, args);
        if (!m_process.waitForStarted(10000) || !answers(m_port)) {
            m_failure = program + QStringLiteral(" did not start: ") + QString::fromUtf8(m_process.readAll());
            stop();
            return false;
        }
        return true;
    }
    QProcess m_process;
    int m_port = 0;
    QString m_failure;
};

// sshd serving the current user by key on a loopback port; the files it
// serves are in folder (a path of this machine, reached as "sftp:<folder>").
class SftpServer : public RemoteServer
{
public:
    static QString passphrase() { return QStringLiteral("Frase-da-Chave-SFTP-91"); }

    explicit SftpServer(const QString& workFolder)
        : m_work(workFolder)
    {
        QDir().mkpath(m_work);
        QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege separation folder
        const QString host = m_work + QStringLiteral("/host_key");
        const QString user = m_work + QStringLiteral("/user_key");
        for (const auto& [key, pass] : {std::pair{host, QString()}, {user, passphrase()}}) {
            QFile::remove(key);
            QFile::remove(key + QStringLiteral(".pub"));
            if (QProcess::execute(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                                 QStringLiteral("-N"), pass, QStringLiteral("-f"), key})
                != 0) {
                m_failure = QStringLiteral("ssh-keygen failed");
                return;
            }
        }
        QFile::copy(user + QStringLiteral(".pub"), m_work + QStringLiteral("/authorized_keys"));
        m_port = freeLoopbackPort();
        QFile conf(m_work + QStringLiteral("/sshd_config"));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("ListenAddress 127.0.0.1\nHostKey %1\nAuthorizedKeysFile %2/authorized_keys\n"
                                  "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                  "PermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\n"
                                  "PidFile %2/sshd.pid\nSubsystem sftp internal-sftp\n")
                       .arg(host, m_work)
                       .toUtf8());
        conf.close();
        QFile pub(host + QStringLiteral(".pub"));
        pub.open(QIODevice::ReadOnly);
        const QStringList parts = QString::fromUtf8(pub.readAll()).split(QLatin1Char(' '));
        QFile known(m_work + QStringLiteral("/known_hosts"));
        known.open(QIODevice::WriteOnly);
        known.write(QStringLiteral("[127.0.0.1]:%1 %2 %3\n").arg(m_port).arg(parts.value(0), parts.value(1)).toUtf8());
        known.close();
        start();
    }
    bool start()
    {
        return RemoteServer::start(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                                                                     m_work + QStringLiteral("/sshd_config"), QStringLiteral("-p"),
                                                                     QString::number(m_port)});
    }
    // The rclone section of this server.
    QString section(const QString& name) const
    {
        return QStringLiteral("[%1]\ntype = sftp\nhost = 127.0.0.1\nport = %2\nuser = %3\nkey_file = %4/user_key\n"
                              "key_file_pass = %5\nknown_hosts_file = %4/known_hosts\n\n")
            .arg(name)
            .arg(m_port)
            .arg(QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER")), m_work,
                 obscured(passphrase()));
    }

private:
    QString m_work;
};

// rclone serve webdav of folder, with a user and a password.
class WebdavServer : public RemoteServer
{
public:
    static QString user() { return QStringLiteral("backup"); }
    static QString password() { return QStringLiteral("Senha-WebDAV-Secreta-73"); }

    explicit WebdavServer(const QString& folder)
        : m_folder(folder)
    {
        QDir().mkpath(m_folder);
        m_port = freeLoopbackPort();
        start();
    }
    bool start()
    {
        // The password reaches the server through its environment, not its command line.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RCLONE_PASS"), password());
        m_process.setProcessEnvironment(env);
        return RemoteServer::start(QStringLiteral("rclone"), {QStringLiteral("serve"), QStringLiteral("webdav"), QStringLiteral("--addr"),
                                                             QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("--user"),
                                                             user(), m_folder});
    }
    QString section(const QString& name) const
    {
        return QStringLiteral("[%1]\ntype = webdav\nurl = http://127.0.0.1:%2/\nvendor = other\nuser = %3\npass = %4\n\n")
            .arg(name)
            .arg(m_port)
            .arg(user(), obscured(password()));
    }

private:
    QString m_folder;
};

// A TCP proxy in front of a server that passes each direction at a rate the
// test sets (bytes per second; 0 freezes it: connections are taken and
// nothing passes), as a slow or frozen remote link would.
class ThrottlingProxy
{
public:
    ThrottlingProxy(int targetPort, const QString& workFolder, qint64 rate)
        : m_rateFile(workFolder + QStringLiteral("/taxa"))
    {
        setRate(rate);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(ZVK_SOURCE_DIR "/tests/support/throttle_proxy.py"), QString::number(targetPort), m_rateFile});
        if (m_process.waitForStarted(10000) && m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~ThrottlingProxy()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    int port() const { return m_port; }
    void setRate(qint64 bytesPerSecond)
    {
        QFile f(m_rateFile + QStringLiteral(".novo"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::number(bytesPerSecond));
        f.close();
        ::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(m_rateFile).constData());
    }
    // The rclone section of a WebDAV server reached through this proxy.
    QString webdavSection(const QString& name) const
    {
        return QStringLiteral("[%1]\ntype = webdav\nurl = http://127.0.0.1:%2/\nvendor = other\nuser = %3\npass = %4\n\n")
            .arg(name)
            .arg(m_port)
            .arg(WebdavServer::user(), obscured(WebdavServer::password()));
    }

private:
    QString m_rateFile;
    QProcess m_process;
    int m_port = 0;
};

// Writes an rclone configuration of the given sections, 0600.
inline void writeRcloneConfig(const QString& path, const QString& sections)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(sections.toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace testenv
