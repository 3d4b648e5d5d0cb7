#include "Platform.h"

#include "store/DataFolderAccess.h"
#include "store/ProcessValues.h"

#include <QSocketNotifier>

#include <atomic>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace zvkdvorbackup {

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_pending{false};
static_assert(std::atomic<bool>::is_always_lock_free); // set from the signal handler

extern "C" void onStopSignal(int)
{
    g_pending.store(true);
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

// A handler may only write to a pipe; the event loop reads the other end.
class PosixStopSignal : public StopSignal
{
public:
    PosixStopSignal()
    {
        if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char buf[16];
            while (::read(g_pipe[0], buf, sizeof buf) > 0) {
            }
            Q_EMIT stopRequested();
        });
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(s, &sa, nullptr);
    }

    // The handler stays: it only writes to the pipe, which outlives this. A
    // stop that comes while the program ends (its threads joined, its leak
    // check run) then changes nothing of how it ends, instead of killing it
    // with the signal's default action and losing its exit code.
    ~PosixStopSignal() override = default;

private:
    QSocketNotifier* m_notifier = nullptr;
};

// sd_notify without libsystemd: one datagram to $NOTIFY_SOCKET.
class SystemdNotifier : public ManagerNotifier
{
public:
    SystemdNotifier()
        : m_socket(qEnvironmentVariable("NOTIFY_SOCKET").toLocal8Bit())
    {
    }
    void ready() override { send("READY=1"); }
    void stopping() override { send("STOPPING=1"); }
    void status(const QString& text) override
    {
        QString line = text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        send("STATUS=" + line.toUtf8());
    }

private:
    void send(const QByteArray& message)
    {
        if (m_socket.isEmpty() || size_t(m_socket.size()) >= sizeof(sockaddr_un::sun_path))
            return;
        sockaddr_un addr;
        std::memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, m_socket.constData(), size_t(m_socket.size()));
        if (addr.sun_path[0] == '@')
            addr.sun_path[0] = '\0'; // abstract namespace
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        ::sendto(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                 socklen_t(offsetof(sockaddr_un, sun_path) + size_t(m_socket.size())));
        ::close(fd);
    }

    QByteArray m_socket;
};

} // namespace

bool StopSignal::pending()
{
    return g_pending.load();
}

std::unique_ptr<StopSignal> StopSignal::system()
{
    return std::make_unique<PosixStopSignal>();
}

std::unique_ptr<ManagerNotifier> ManagerNotifier::system()
{
    return std::make_unique<SystemdNotifier>();
}

bool peerAllowed(qintptr socketDescriptor, long administratorsGroup, QString* who)
{
    const int fd = int(socketDescriptor);
#if defined(SO_PEERCRED)
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return false;
    if (who)
        *who = QStringLiteral("uid %1, pid %2").arg(cred.uid).arg(cred.pid);
    if (cred.uid == 0 || cred.uid == ::geteuid())
        return true;
    if (administratorsGroup < 0)
        return false;
    if (cred.gid == gid_t(administratorsGroup))
        return true;
#if defined(SO_PEERGROUPS)
    // The peer's own groups at connect time, not those its user would get at a
    // new login: a user added to the group counts from the next session on.
    std::vector<gid_t> groups(64);
    for (;;) {
        socklen_t bytes = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            break;
        }
        if (errno != ERANGE || bytes <= groups.size() * sizeof(gid_t))
            return false;
        groups.resize(bytes / sizeof(gid_t));
    }
    return std::find(groups.begin(), groups.end(), gid_t(administratorsGroup)) != groups.end();
#else
    return false;
#endif
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0)
        return false;
    if (who)
        *who = QStringLiteral("uid %1").arg(uid);
    return uid == 0 || uid == ::geteuid() || (administratorsGroup >= 0 && gid == gid_t(administratorsGroup));
#endif
}

bool errorOutputIsJournal()
{
    // systemd sets JOURNAL_STREAM to "device:inode" of the stream it connected.
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    struct stat st{};
    if (stream.isEmpty() || ::fstat(STDERR_FILENO, &st) != 0)
        return false;
    return stream == QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

long administratorsGroup()
{
    const group* g = ::getgrnam(store::kAdministratorsGroup);
    return g ? long(g->gr_gid) : -1;
}

QString defaultDataFolder()
{
    return store::defaultSharedDocuments() + QStringLiteral("/ZVKMorvane");
}

} // namespace zvkdvorbackup