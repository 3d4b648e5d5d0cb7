// The service as systemd and the administrators see it: the readiness and
// status it reports on systemd's notification socket, the users its run
// socket lets in, and what a user outside the data folder's group is told.
#include "ServiceHarness.h"

#include "zvkdvorbackup/Platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testenv::TaskXml;

constexpr gid_t kGroup = 42431; // stands for the administrators' group
constexpr uid_t kNobody = 65534;

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
    return a;
}

// A folder tree that the given folder's group may use, as the package makes it.
void makeShared(const QString& path)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 02770), 0);
}

// The service program as another user: setpriv with the given groups.
testenv::Exit runAs(const QStringList& groups, const QStringList& args)
{
    QStringList wrapped{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody)};
    wrapped << (groups.isEmpty() ? QStringLiteral("--clear-groups") : QStringLiteral("--groups=") + groups.join(QLatin1Char(',')));
    wrapped << QStringLiteral("--") << testenv::serviceProgram() << args;
    QProcess p;
    p.start(QStringLiteral("setpriv"), wrapped);
    testenv::Exit e;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    e.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    e.out = QString::fromUtf8(p.readAllStandardOutput());
    e.err = QString::fromUtf8(p.readAllStandardError());
    return e;
}

} // namespace

// systemd shows the last STATUS it got: after READY it must be the line with
// the next run, not a count that the arming of the timer sent before it.
TEST(ServiceManager, ReadyThenTheStatusWithTheNextRunThenStopping)
{
    QTemporaryDir tmp;
    const QString data = tmp.filePath(QStringLiteral("ZVKMorvane"));
    ASSERT_TRUE(QDir().mkdir(data));
    TaskXml t;
    t.horario = QTime(3, 0);
    testenv::writeText(data + QStringLiteral("/Tarefas.xml"), testenv::tarefasXml({t}));

    const QString notifyPath = tmp.filePath(QStringLiteral("notify"));
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    const sockaddr_un a = addressOf(notifyPath);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), notifyPath);
    QProcess service;
    service.setProcessEnvironment(env);
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.start(testenv::serviceProgram(), {QStringLiteral("--data-folder"), data});
    ASSERT_TRUE(service.waitForStarted());

    QStringList messages;
    auto receive = [&](const char* until) {
        while (!messages.contains(QLatin1String(until))) {
            pollfd p{sock, POLLIN, 0};
            if (::poll(&p, 1, 30000) != 1)
                return false;
            char buf[4096];
            const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
            if (n > 0)
                messages << QString::fromUtf8(buf, int(n));
        }
        return true;
    };
    ASSERT_TRUE(receive("READY=1")) << messages.join(QLatin1Char('|')).toStdString();
    // What follows READY: the status with the next run, before anything else.
    pollfd p{sock, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    char buf[4096];
    const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    const QString status = QString::fromUtf8(buf, int(n));
    EXPECT_TRUE(status.startsWith(QStringLiteral("STATUS=1 tarefas; próxima execução "))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("03:00"))) << status.toStdString();

    ::kill(pid_t(service.processId()), SIGTERM);
    EXPECT_TRUE(receive("STOPPING=1")) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(service.waitForFinished(30000));
    ::close(sock);
}

// The run socket lets in root, the service's own user and the processes of
// the administrators' group (their group or a supplementary one), no one else.
TEST(ServiceManager, ThePeerCheckLetsInTheAdministratorsGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    QTemporaryDir tmp;
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0777), 0);
    const QString path = tmp.filePath(QStringLiteral("s"));
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    const sockaddr_un a = addressOf(path);
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    ASSERT_EQ(::listen(server, 4), 0);

    struct Case
    {
        const char* who;
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
        long administrators;
        bool allowed;
    };
    const Case cases[] = {
        {"root", 0, 0, {}, long(kGroup), true},
        {"another user", kNobody, kNobody, {}, long(kGroup), false},
        {"another user in other groups", kNobody, kNobody, {kGroup + 1, 100}, long(kGroup), false},
        {"a member of the group", kNobody, kNobody, {100, kGroup}, long(kGroup), true},
        {"a process of the group", kNobody, kGroup, {}, long(kGroup), true},
        {"a member, on a system without the group", kNobody, kNobody, {kGroup}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only calls that are safe after fork in a threaded process.
            ::close(ready[0]);
            if (::setgroups(c.groups.size(), c.groups.data()) != 0 || ::setresgid(c.gid, c.gid, c.gid) != 0
                || ::setresuid(c.uid, c.uid, c.uid) != 0)
                ::_exit(3);
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
                ::_exit(4);
            char done;
            (void)::write(ready[1], "x", 1);
            (void)::read(s, &done, 1); // until the parent has looked
            ::_exit(0);
        }
        ::close(ready[1]);
        const int conn = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(conn, 0);
        char c1;
        EXPECT_EQ(::read(ready[0], &c1, 1), 1);
        ::close(ready[0]);
        QString who;
        EXPECT_EQ(zvkdvorbackup::peerAllowed(conn, c.administrators, &who), c.allowed) << who.toStdString();
        ::close(conn);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ::close(server);
}

// Outside the data folder's group, --list and --run say so, with the group and
// the command that adds a user to it, and exit 2; a member lists the tasks.
TEST(ServiceManager, AUserOutsideTheAdministratorsGroupIsToldHowToJoin)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    QTemporaryDir tmp;
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QString top = tmp.filePath(QStringLiteral("zvkmorvane"));
    const QString data = top + QStringLiteral("/ZVKMorvane");
    ASSERT_TRUE(QDir().mkpath(data));
    testenv::writeText(data + QStringLiteral("/Tarefas.xml"), testenv::tarefasXml({TaskXml()}));
    ::chmod(QFile::encodeName(data + QStringLiteral("/Tarefas.xml")).constData(), 0660);
    ::chown(QFile::encodeName(data + QStringLiteral("/Tarefas.xml")).constData(), 0, kGroup);
    makeShared(top);
    makeShared(data);

    for (const QStringList& args : {QStringList{QStringLiteral("--list")}, QStringList{QStringLiteral("--run"), QStringLiteral("1")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const testenv::Exit e = runAs({}, args + QStringList{QStringLiteral("--data-folder"), data});
        EXPECT_EQ(e.code, 2) << e.out.toStdString() << e.err.toStdString();
        EXPECT_TRUE(e.out.isEmpty()) << e.out.toStdString();
        for (const QString& says : {QStringLiteral("não pode"), data, QStringLiteral("grupo zvkmorvane"),
                                    QStringLiteral("adduser USUÁRIO zvkmorvane"), QStringLiteral("adduser nobody zvkmorvane")})
            EXPECT_TRUE(e.err.contains(says)) << says.toStdString() << " not in: " << e.err.toStdString();
    }
    const testenv::Exit member = runAs({QString::number(kGroup)},
                                       {QStringLiteral("--list"), QStringLiteral("--data-folder"), data});
    EXPECT_EQ(member.code, 0) << member.err.toStdString();
    EXPECT_TRUE(member.out.startsWith(QStringLiteral("1\tERP\t"))) << member.out.toStdString();
    EXPECT_EQ(QDir(top).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("ZVKMorvane")})
        << "a user who may only read creates nothing";
}
