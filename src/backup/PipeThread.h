#pragma once
// The plumbing of a stream between the program and a tool, written once: a
// pipe whose ends are closed exactly once, a thread that feeds or drains it
// (SIGPIPE blocked there, so a reader gone is an EPIPE and not the end of the
// program), a cancel that unblocks it, the join, and the hand-back of what
// the thread could not do.
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace backup {

// True where the program can connect the tools' streams (POSIX pipes).
bool pipelineAvailable();
// A write to a pipe whose reader is gone raised a SIGPIPE, pending (blocked in
// the writing thread): takes it, so that it never reaches the process.
void takePendingSigpipe();
// A write to a pipe whose reader is gone gives EPIPE on the calling thread
// from now on, not a signal that ends the program.
void blockSigpipeHere();

// A descriptor owned once: closed by close(), the destructor or whoever take()s it.
class PipeEnd
{
public:
    PipeEnd() = default;
    explicit PipeEnd(int fd)
        : m_fd(fd)
    {
    }
    ~PipeEnd() { close(); }
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;
    PipeEnd(PipeEnd&& other) noexcept
        : m_fd(other.take())
    {
    }
    PipeEnd& operator=(PipeEnd&& other) noexcept;

    int fd() const { return m_fd.load(); }
    bool isOpen() const { return m_fd.load() >= 0; }
    // Hands the descriptor over (a tool's runner closes it); -1 when none.
    int take() { return m_fd.exchange(-1); }
    // The other side sees the end (or a closed reader); again is a no-op.
    void close();

private:
    std::atomic<int> m_fd{-1};
};

struct Pipe
{
    PipeEnd read;
    PipeEnd write;
};

// A close-on-exec pipe; capacity > 0 asks the system for a pipe that wide
// (fewer switches between a tool and the program). Throws platform::Error.
Pipe openPipe(qsizetype capacity = 0);

// Up to size bytes from fd, again on EINTR: the count, 0 at the end, -1 with errno set.
qint64 readSome(int fd, char* data, qint64 size);
// All of size bytes into fd, again on EINTR, counting them in written as they
// go. False when a write fails, errno kept; a reader gone has its pending
// SIGPIPE taken.
bool writeAll(int fd, const char* data, qint64 size, std::atomic<qint64>* written = nullptr);

// A thread feeding or draining a pipe. The body's exception is not lost:
// error() gives its text once the thread is joined.
class PipeThread
{
public:
    PipeThread() = default;
    // Cancels and joins a thread still there: an owner joins it before the
    // members the body uses go.
    ~PipeThread();
    PipeThread(const PipeThread&) = delete;
    PipeThread& operator=(const PipeThread&) = delete;

    // What unblocks the body when the thread is cancelled (closes a pipe,
    // stops a tool); runs on the cancelling thread.
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }
    void start(std::function<void()> body);
    // cancelled() turns true and the hook runs, once.
    void cancel();
    void join();
    void cancelAndJoin()
    {
        cancel();
        join();
    }

    bool joinable() const { return m_thread.joinable(); }
    bool cancelled() const { return m_cancelled.load(); }
    bool ended() const { return m_ended.load(); } // the body returned
    QString error() const;

private:
    std::function<void()> m_onCancel;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_ended{false};
    std::once_flag m_cancelOnce;
    mutable std::mutex m_mutex;
    QString m_error;
    std::thread m_thread;
};

} // namespace backup
