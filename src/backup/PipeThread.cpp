/*
 * Carries bytes through a POSIX pipe and runs the thread that works on it. openPipe creates both
 * ends, readSome and writeAll move data through their descriptors, and PipeThread runs the body
 * given to start. SIGPIPE is blocked before that body runs, so writeAll can meet EPIPE and clear
 * the pending signal. Off Unix, openPipe throws.
 */
#include "PipeThread.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <cerrno>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace backup {

bool pipelineAvailable()
{
#ifdef Q_OS_UNIX
    return true;
#else
    return false;
#endif
}

void takePendingSigpipe()
{
#ifdef Q_OS_UNIX
    // sigtimedwait sets errno to EAGAIN when nothing is pending, which would hide writeAll's EPIPE
    // from its caller.
    const int saved = errno;
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec zero{0, 0};
    sigtimedwait(&pipe, nullptr, &zero);
    errno = saved;
#endif
}

void blockSigpipeHere()
{
#ifdef Q_OS_UNIX
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
}

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.take();
    }
    return *this;
}

void PipeEnd::close()
{
    // The exchange lets one caller alone get the number, so racing closes cannot hit a descriptor
    // reused meanwhile.
    const int fd = m_fd.exchange(-1);
#ifdef Q_OS_UNIX
    if (fd >= 0)
        ::close(fd);
#else
    Q_UNUSED(fd);
#endif
}

Pipe openPipe(qsizetype capacity)
{
#ifdef Q_OS_UNIX
    int p[2];
    // Set at creation, close-on-exec leaves no gap in which another thread's child inherits the
    // write end and holds back end-of-file.
    if (::pipe2(p, O_CLOEXEC) != 0)
        throw platform::Error(platform::systemText(errno));
#ifdef F_SETPIPE_SZ
    // The result is ignored: a refused size leaves the pipe at its current capacity.
    if (capacity > 0)
        ::fcntl(p[1], F_SETPIPE_SZ, int(capacity));
#endif
    Pipe pipe;
    pipe.read = PipeEnd(p[0]);
    pipe.write = PipeEnd(p[1]);
    return pipe;
#else
    Q_UNUSED(capacity);
    throw platform::Error(QStringLiteral("no stream on this system"));
#endif
}

qint64 readSome(int fd, char* data, qint64 size)
{
#ifdef Q_OS_UNIX
    for (;;) {
        const ssize_t n = ::read(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
#else
    Q_UNUSED(fd);
    Q_UNUSED(data);
    Q_UNUSED(size);
    return 0;
#endif
}

bool writeAll(int fd, const char* data, qint64 size, std::atomic<qint64>* written)
{
#ifdef Q_OS_UNIX
    while (size > 0) {
        const ssize_t w = ::write(fd, data, size_t(size));
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0) {
            if (errno == EPIPE)
                takePendingSigpipe();
            return false;
        }
        // A write may be partial: 60 of 100 bytes taken leaves 40 for the next turn.
        data += w;
        size -= w;
        if (written)
            *written += w;
    }
    return true;
#else
    Q_UNUSED(fd);
    Q_UNUSED(data);
    Q_UNUSED(written);
    return size == 0;
#endif
}

PipeThread::~PipeThread()
{
    if (m_thread.joinable())
        cancelAndJoin();
}

void PipeThread::start(std::function<void()> body)
{
    m_ended = false;
    m_thread = std::thread([this, body = std::move(body)] {
        // The signal mask belongs to a thread, so this must run inside the new one.
        blockSigpipeHere();
        QString error;
        try {
            body();
        } catch (const std::exception& e) {
            error = platform::errorText(e);
        }
        {
            std::lock_guard lock(m_mutex);
            m_error = error;
        }
        // Raised after the error is stored, also when the body threw a std::exception.
        m_ended = true;
    });
}

void PipeThread::cancel()
{
    // The flag precedes the hook, so a body it wakes already sees cancelled(). The hook must not
    // call cancel() itself: call_once would deadlock.
    std::call_once(m_cancelOnce, [this] {
        m_cancelled = true;
        if (m_onCancel)
            m_onCancel();
    });
}

void PipeThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

QString PipeThread::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

} // namespace backup
