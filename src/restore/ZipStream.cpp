/*
 * Turns the first entry of a ZIP archive, which must be a .fbk, into a byte stream while pulling
 * the archive forward through a callback. The first read parses the local header, later reads copy
 * or inflate data into the caller's buffer and add it to a running CRC, and the read that finds no
 * more data compares CRC and size and drains the archive. One State carries the unread input, the
 * zlib stream and the flags that tell how far the entry has got. Bytes are handed out before the
 * entry is proved, so the caller must read until 0.
 */
#include "ZipStream.h"

#include "platform/Error.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <zlib.h>

namespace restore {

namespace {

constexpr qsizetype kPiece = 1 << 20;
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kDescriptor = 0x08074b50;
constexpr quint32 kFull32 = 0xFFFFFFFF;
// No size in an archive is larger than a file can be.
constexpr quint64 kMaxSize = quint64(std::numeric_limits<qint64>::max());

// Reads size bytes (at most 8) as a little-endian number, highest byte first: 50 4b 03 04 gives
// 0x04034b50, which is kLocalHeader. The caller makes sure that at + size lies within b.
quint64 le(const QByteArray& b, qsizetype at, int size)
{
    quint64 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | quint8(b.at(at + i));
    return v;
}

} // namespace

struct ZipStream::State
{
    Input input;
    QString path;
    QByteArray in;
    qsizetype pos = 0;
    // zlib keeps a pointer back to this structure, so it must not move after inflateInit2; State
    // sits behind a unique_ptr and keeps its address.
    z_stream zs{};
    bool zlib = false;
    bool header = false, entryEnd = false, done = false, zip64 = false;
    quint16 flags = 0, method = 0;
    quint32 crcExpected = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    quint64 compressed = 0, size = 0; // as declared
    quint64 consumed = 0;             // of the entry's data
    quint64 out = 0;                  // produced
    QString entry;

    platform::Error error(const QString& what) const { return platform::Error(QStringLiteral("%1: %2").arg(path, what)); }

    // More of the archive into in; false at its end.
    bool fill()
    {
        // Used bytes are dropped first, so the buffer holds the unread rest plus one new piece. A
        // pointer into in does not survive this call.
        if (pos > 0) {
            in.remove(0, pos);
            pos = 0;
        }
        const qsizetype before = in.size();
        in.resize(before + kPiece);
        const qint64 n = input(in.data() + before, kPiece);
        // A count outside the piece would make the final resize keep bytes that were never
        // written, so the callback's answer is checked first.
        if (n < 0 || n > kPiece) {
            in.resize(before);
            throw error(QStringLiteral("leitura inválida do arquivo ZIP"));
        }
        in.resize(before + qsizetype(n));
        return n > 0;
    }
    qsizetype available() const { return in.size() - pos; }
    // The next n bytes; throws when the archive ends before them.
    QByteArray take(qsizetype n)
    {
        // The callback may give less than was asked, hence the loop. The name and extra lengths
        // are 16-bit fields, so a request stays below 64 KB.
        while (available() < n)
            if (!fill())
                throw error(QStringLiteral("o arquivo terminou antes do fim do backup"));
        const QByteArray bytes = in.mid(pos, n);
        pos += n;
        return bytes;
    }

    void readHeader()
    {
        const QByteArray h = take(30);
        if (le(h, 0, 4) != kLocalHeader)
            throw error(QStringLiteral("o conteúdo não é um arquivo ZIP"));
        flags = quint16(le(h, 6, 2));
        method = quint16(le(h, 8, 2));
        crcExpected = quint32(le(h, 14, 4));
        compressed = le(h, 18, 4);
        size = le(h, 22, 4);
        const QByteArray name = take(qsizetype(le(h, 26, 2)));
        const QByteArray extra = take(qsizetype(le(h, 28, 2)));
        entry = QString::fromUtf8(name);
        if (!entry.endsWith(QLatin1String(".fbk"), Qt::CaseInsensitive))
            throw error(QStringLiteral("a primeira entrada do arquivo ZIP (%1) não é um backup .fbk").arg(entry));
        if (flags & 0x0001)
            throw error(QStringLiteral("entrada ZIP com senha não é suportada"));
        if (method != 0 && method != 8)
            throw error(QStringLiteral("método de compressão %1 não suportado").arg(method));
        // Zip64: the sizes are in the extra field when the header's are full,
        // the uncompressed first.
        const bool wantSize = size == kFull32, wantCompressed = compressed == kFull32;
        bool gotSize = false, gotCompressed = false;
        // Walks the extra field, each record being an id, a length and its data. With both sizes
        // full and len 16, the uncompressed size is at at + 4 and the compressed one at at + 12;
        // with only the compressed one full, it is at at + 4 itself.
        for (qsizetype at = 0; at + 4 <= extra.size();) {
            const quint16 id = quint16(le(extra, at, 2));
            const qsizetype len = qsizetype(le(extra, at + 2, 2));
            if (at + 4 + len > extra.size())
                throw error(QStringLiteral("campo extra da entrada ZIP danificado"));
            if (id == 0x0001) {
                zip64 = true;
                qsizetype p = at + 4;
                const qsizetype end = at + 4 + len;
                if (wantSize && p + 8 <= end) {
                    size = le(extra, p, 8);
                    p += 8;
                    gotSize = true;
                }
                if (wantCompressed && p + 8 <= end) {
                    compressed = le(extra, p, 8);
                    gotCompressed = true;
                }
            }
            at += 4 + len;
        }
        const bool descriptor = flags & 0x0008;
        // Stored data has no end mark of its own, so its end is known only from a size given in
        // advance; a deflated stream marks its own end.
        if (method == 0 && descriptor)
            throw error(QStringLiteral("entrada ZIP sem tamanho não é suportada"));
        // With a descriptor the sizes follow the data, so a full field without its 64-bit value is
        // no obstacle yet.
        if (!descriptor && ((wantSize && !gotSize) || (wantCompressed && !gotCompressed)))
            throw error(QStringLiteral("tamanho Zip64 ausente na entrada ZIP"));
        if (size > kMaxSize || compressed > kMaxSize)
            throw error(QStringLiteral("tamanho impossível na entrada ZIP (%1)").arg(std::max(size, compressed)));
        if (method == 0 && compressed != size)
            throw error(QStringLiteral("entrada ZIP sem compressão com tamanhos diferentes (%1 e %2)").arg(compressed).arg(size));
        if (method == 8) {
            zs.zalloc = Z_NULL;
            zs.zfree = Z_NULL;
            zs.opaque = Z_NULL;
            // Negative window bits select raw deflate, as ZIP stores it: no zlib header and no
            // checksum, which is why the CRC is computed in readData.
            if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
                throw error(QStringLiteral("zlib: inflateInit2"));
            // Set only after inflateInit2 succeeded, so the destructor calls inflateEnd just for a
            // stream that exists.
            zlib = true;
        }
        header = true;
    }

    // The entry's next bytes; 0 at its end (entryEnd set).
    qint64 readData(char* buffer, qint64 max)
    {
        qint64 produced = 0;
        // inflate may take input without giving output yet, so this goes on until there is a byte
        // or the entry ends. A 0 returned from here therefore means the end, which read() relies
        // on.
        while (produced == 0 && !entryEnd) {
            // An empty stored entry ends here, before more input is asked for.
            if (method == 0 && consumed >= compressed) {
                entryEnd = true;
                break;
            }
            if (available() <= 0 && !fill())
                throw error(QStringLiteral("o arquivo terminou antes do fim do backup"));
            if (method == 0) {
                const quint64 n = std::min({quint64(max), quint64(available()), compressed - consumed});
                std::memcpy(buffer, in.constData() + pos, size_t(n));
                pos += qsizetype(n);
                consumed += n;
                produced = qint64(n);
                entryEnd = consumed >= compressed;
            } else {
                // Never more of the input than the entry declared, when it did.
                qsizetype feed = std::min<qsizetype>(available(), 1 << 30);
                if (!(flags & 0x0008))
                    feed = qsizetype(std::min<quint64>(quint64(feed), compressed - consumed));
                if (feed == 0)
                    throw error(QStringLiteral("dados do arquivo ZIP além do tamanho declarado"));
                zs.next_in = reinterpret_cast<Bytef*>(in.data() + pos);
                zs.avail_in = uInt(feed);
                zs.next_out = reinterpret_cast<Bytef*>(buffer);
                // zlib's counters are 32-bit, so input and output are both capped at 1 GB a call;
                // a larger buffer is simply filled in part.
                zs.avail_out = uInt(std::min<qint64>(max, 1 << 30));
                const int z = inflate(&zs, Z_NO_FLUSH);
                const qsizetype used = qsizetype(reinterpret_cast<char*>(zs.next_in) - (in.data() + pos));
                pos += used;
                consumed += quint64(used);
                produced = qint64(reinterpret_cast<char*>(zs.next_out) - buffer);
                // Z_BUF_ERROR is not damage: it says only that this call could make no progress.
                if (z == Z_STREAM_END)
                    entryEnd = true;
                else if (z != Z_OK && z != Z_BUF_ERROR)
                    throw error(QStringLiteral("dados do arquivo ZIP danificados (%1)").arg(QString::fromLatin1(zs.msg ? zs.msg : "zlib")));
            }
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), uInt(produced));
            out += quint64(produced);
            // Stops at the first excess byte instead of at the end of the data. With a descriptor
            // the true size is not known until finishEntry.
            if (out > size && !(flags & 0x0008))
                throw error(QStringLiteral("entrada %1 maior que o tamanho declarado").arg(entry));
        }
        return produced;
    }

    void finishEntry()
    {
        if (flags & 0x0008) {
            QByteArray d = take(4);
            // The descriptor's signature is optional: when the first four bytes are not it, they
            // already are the CRC.
            if (le(d, 0, 4) == kDescriptor)
                d = take(4);
            crcExpected = quint32(le(d, 0, 4));
            // The compressed size comes first and the uncompressed second, 8 bytes each in a Zip64
            // entry and 4 otherwise; the second is the one compared with out.
            const QByteArray sizes = take(zip64 ? 16 : 8);
            size = le(sizes, zip64 ? 8 : 4, zip64 ? 8 : 4);
        }
        if (quint32(crc) != crcExpected || out != size)
            throw error(QStringLiteral("(%1) CRC ou tamanho não conferem").arg(entry));
        // The rest (the central directory) is read to its end, so that the
        // writer (age, rclone) ends.
        pos = in.size();
        while (fill())
            pos = in.size();
        done = true;
    }
};

ZipStream::ZipStream(Input input, QString path)
    : d(std::make_unique<State>())
{
    d->input = std::move(input);
    d->path = std::move(path);
}

ZipStream::~ZipStream()
{
    if (d->zlib)
        inflateEnd(&d->zs);
}

qint64 ZipStream::read(char* buffer, qint64 max)
{
    if (d->done || max <= 0)
        return 0;
    if (!d->header)
        d->readHeader();
    // When data and the end arrive together, the data is returned now and the next call finishes
    // the entry. An entry that gives no data falls through to finishEntry at once.
    const qint64 n = d->entryEnd ? 0 : d->readData(buffer, max);
    if (n > 0)
        return n;
    d->finishEntry();
    return 0;
}

QString ZipStream::entryName() const
{
    return d->entry;
}

} // namespace restore
