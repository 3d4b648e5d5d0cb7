#pragma once
// The backup as a stream: gbak writes it to its standard output, and the
// program writes the same bytes to the backup file, to the test restore's
// standard input and to the ZIP archive at once, hashing them on the way.
#include <QByteArray>
#include <QFile>
#include <QString>

#include "PipeThread.h"
#include "platform/Error.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace backup {

// The device holding a file is full: thrown by BackupFileWriter::write with
// the bytes of that call that did reach the file.
class NoSpaceError : public platform::Error
{
public:
    NoSpaceError(const QString& message, qint64 written)
        : platform::Error(message)
        , m_written(written)
    {
    }
    qint64 written() const { return m_written; }

private:
    qint64 m_written;
};

// Writes the stream to the backup file. A test derives from it to change
// the file on disk after it was written.
class BackupFileWriter
{
public:
    virtual ~BackupFileWriter() = default;
    // Creates path for its owner only; never opens an existing file. Throws platform::Error.
    virtual void open(const QString& path);
    // Throws platform::Error with the system's reason when the bytes cannot be
    // written; NoSpaceError on a full device (the rest may be written again).
    virtual void write(const char* data, qint64 size);
    // Flushes and closes. Throws platform::Error.
    virtual void close();

protected:
    QFile m_file;
};

class BackupStream
{
public:
    struct Hash; // SHA-256
    // backupFile is created at once (an existing file is an error); with a
    // non-empty entryName the archive is written under a temporary name in
    // archiveFolder (archiveStem + ".XXXXXX", see archiveTemporaryPattern())
    // and checked when the stream ends. The backup file comes first: when
    // the device is full the archive is given up, its room freed, and the
    // file goes on. Throws platform::Error.
    BackupStream(const QString& backupFile, std::unique_ptr<BackupFileWriter> writer, const QString& archiveFolder,
                 const QString& archiveStem, const QString& entryName);
    // Removes a temporary archive that was not taken by takeArchive().
    ~BackupStream();
    BackupStream(const BackupStream&) = delete;
    BackupStream& operator=(const BackupStream&) = delete;

    // The write end for gbak's standard output and the read end for the
    // restore's standard input; the runner takes and closes them.
    int backupOutput() { return m_backupOut.take(); }
    int restoreInput() { return m_restoreIn.take(); }
    // Watchdog hooks (ToolCommand::streamProgress) for each tool.
    std::function<bool()> backupProgress();
    std::function<bool()> restoreProgress();

    void start();
    // Waits for the stream to end; call once the tools have ended.
    void finish();

    bool reachedEnd() const { return m_eof; }          // gbak's output read to its end
    bool restoreTookAll() const { return !m_restoreBroken; } // the restore read every byte
    QString readError() const { return m_readError; }
    QString writeError() const { return m_writeError; }   // the backup file could not be written
    QString archiveError() const { return m_archiveError; } // the archive could not be made or checked
    bool archiveLackedRoom() const { return m_archiveLackedRoom; } // given up on a full device
    qint64 bytes() const { return m_bytes; }
    QByteArray sha256() const { return m_sha256; }
    // The checked archive's temporary name; the caller renames it and the stream forgets it.
    QString takeArchive();

private:
    enum State { Reading, WritingRestore, Queueing, Finished };
    void pump();
    bool readPiece(QByteArray& pedaco);
    void queuePiece(const QByteArray& pedaco);
    void writeToRestore(const QByteArray& pedaco);
    void writeOut();
    void writeWithArchive();
    bool nextChunk(QByteArray& chunk);
    void consume(const QByteArray& chunk);
    void writeBytes(const char* data, qint64 size);
    void giveUpArchive(const QString& motivo);
    void closeArchive();
    void writeArchive();

    std::unique_ptr<BackupFileWriter> m_writer;
    QString m_backupFile;
    QString m_archiveTemp;
    QString m_archivePath; // the name a checked archive takes
    QString m_entryName;
    QByteArray m_pending;  // what the file still owes of the piece it could not take whole
    bool m_archiveGivenUp = false; // the file met a full device while the archive was written
    bool m_archiveLackedRoom = false;
    bool m_archiveActive = false; // libzip is writing the archive
    PipeEnd m_backupOut, m_backupIn;   // gbak's stdout: its end, ours
    PipeEnd m_restoreIn, m_restoreOut; // the restore's stdin: its end, ours

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<QByteArray> m_queue;
    bool m_queueClosed = false;

    std::atomic<int> m_state{Reading};
    std::atomic<qint64> m_readBytes{0}, m_deliveredBytes{0}, m_writtenBytes{0};
    bool m_eof = false;
    bool m_restoreBroken = false;
    bool m_archiveClosed = false;
    QString m_readError, m_writeError, m_archiveError;
    qint64 m_bytes = 0;
    QByteArray m_sha256;
    std::unique_ptr<Hash> m_hash;
    PipeThread m_pumpThread, m_writeThread;
};

// The names of an archive's temporary files: the archive's file name, a
// dot and six letters or digits, and libzip's own file beside it (six more).
QString archiveTemporaryPattern();

// SHA-256 of a file read back from disk; empty when it cannot be read.
QByteArray sha256OfFile(const QString& path);

} // namespace backup
