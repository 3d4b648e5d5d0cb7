#pragma once
// The service's calls into the operating system, behind small seams: the
// stop request (SIGTERM here, the service control handler on Windows), the
// service manager's notifications and the default data folder.
#include <QObject>
#include <QString>

#include <memory>

namespace zvkdvorbackup {

// Emits stopRequested() on the event loop when the system asks the service to end.
class StopSignal : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~StopSignal() override = default;
    // The platform's form: SIGTERM, SIGINT and SIGHUP on POSIX. One per process.
    static std::unique_ptr<StopSignal> system();
    // Whether the system asked for a stop, known at once on any thread, even
    // while the event loop waits on a slow step and has not seen it yet.
    static bool pending();

Q_SIGNALS:
    void stopRequested();
};

// Tells the service manager how the service stands (systemd's notification
// socket; nothing when there is none, as in a terminal or a test).
class ManagerNotifier
{
public:
    virtual ~ManagerNotifier() = default;
    virtual void ready() = 0;
    virtual void stopping() = 0;
    virtual void status(const QString& text) = 0;

    static std::unique_ptr<ManagerNotifier> system();
};

// Whether the process at the other end of a connected local socket may ask
// the service for runs: root, the service's own user, or a process of the
// administrators' group (its group or one of its supplementary groups, as
// the kernel gives them with the connection; -1: no such group). False when
// its user cannot be told.
bool peerAllowed(qintptr socketDescriptor, long administratorsGroup, QString* who = nullptr);

// The id of the administrators' group of this system, -1 when it has none.
long administratorsGroup();

// Whether standard error goes to the system's journal, which stamps each line itself.
bool errorOutputIsJournal();

// The data folder the window uses.
QString defaultDataFolder();

} // namespace zvkdvorbackup