#pragma once
// The first entry of a ZIP archive read as a stream, front to back with no
// seek (age's output, a remote's stream): its local header, its data (stored
// or deflated) through zlib, and at its end the CRC and size it declared.
// Every size and length read from the archive is checked against what it can
// be before it is used: a crafted archive is refused with platform::Error, never
// read past a buffer.
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace restore {

class ZipStream
{
public:
    // Up to max bytes of the archive into buffer; 0 at its end. May throw.
    using Input = std::function<qint64(char* buffer, qint64 max)>;

    // path names the archive in the messages.
    ZipStream(Input input, QString path);
    ~ZipStream();
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    // The entry's next bytes into buffer (at most max); 0 once the whole entry
    // was read and proved (CRC and size) and the rest of the archive read to
    // its end. Throws platform::Error for an archive that is not whole or not sound.
    qint64 read(char* buffer, qint64 max);
    // The entry's name, once its header was read.
    QString entryName() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace restore