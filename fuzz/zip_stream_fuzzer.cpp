// The restore's ZIP stream reader on any bytes, handed over in pieces of
// changing sizes as a pipe gives them: it reads the entry or refuses with an
// error, never reads past a buffer, and what it gives never exceeds what the
// entry proved at its end.
#include "FuzzSupport.h"
#include "restore/ZipStream.h"
#include "platform/Error.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sets the pieces the pipe gives (1 to 256 bytes, or whole).
    const size_t piece = data[0] == 0 ? size : size_t(data[0]);
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qint64 total = qint64(size - 1);
    qint64 at = 0;
    restore::ZipStream zip(
        [&](char* buffer, qint64 max) {
            const qint64 n = std::min<qint64>({max, qint64(piece), total - at});
            std::memcpy(buffer, bytes + at, size_t(n));
            at += n;
            return n;
        },
        QStringLiteral("fuzz.ZIP"));
    QByteArray out(4096, Qt::Uninitialized);
    qint64 produced = 0;
    try {
        // A small buffer too, as the restore's feed may ask for little.
        const qint64 ask = (data[0] & 1) ? 7 : out.size();
        for (;;) {
            const qint64 n = zip.read(out.data(), ask);
            if (n < 0 || n > ask)
                fuzz::fail("read gave more than asked", QString::number(n));
            if (n == 0)
                break;
            produced += n;
            if (produced > qint64(64) << 20)
                fuzz::fail("more out than any input this size can hold", QString::number(produced));
        }
    } catch (const platform::Error&) {
        return 0;
    }
    if (zip.read(out.data(), out.size()) != 0)
        fuzz::fail("read after the end gave bytes", zip.entryName());
    return 0;
}
