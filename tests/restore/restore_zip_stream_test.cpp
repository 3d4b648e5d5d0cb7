// The restore's ZIP stream reader, fed as a pipe feeds it (one byte at a
// time, or in pieces): a sound entry, stored or deflated, with its sizes in
// the header, in a data descriptor or in a Zip64 field, reads whole; every
// size or length that cannot be is refused in words, never read past.
#include "restore/ZipStream.h"
#include "platform/Error.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

using restore::ZipStream;

namespace {

// Appends the low bytes of v, least significant first, as ZIP stores its numbers: le(b,
// 0x04034b50, 4) adds 50 4b 03 04. Higher bits are dropped, so the width passed must fit the field
// being written.
void le(QByteArray& b, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

QByteArray deflateRaw(const QByteArray& data)
{
    // Negative window bits give bare deflate data with no zlib header or trailer, the form in
    // which a ZIP entry holds it.
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single deflate call with Z_FINISH has room to
    // end the stream; the buffer is then cut to total_out.
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.truncate(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// The defaults describe a sound deflated entry, so a test sets just the field it is about. The
// overrides change what the archive declares, not the bytes of the body.
struct Entry
{
    QByteArray name = "ERP201605031425.fbk";
    quint16 method = 8;
    bool descriptor = false;
    bool zip64 = false;       // the sizes in a Zip64 field
    quint64 size = 0, compressed = 0; // 0: the true ones
    qint64 extraLength = -1;  // -1: the true one
    quint32 crc = 0;          // 0: the true one
    int truncateBy = 0;       // bytes cut from the end of the archive
};

// 19 characters repeated 2000 times make 38,000 bytes, the true size every declared size is
// measured against.
const QByteArray kData = QByteArray("gbak backup stream ").repeated(2000);

// Lays out one local file header (30 bytes), the name, the extra field, the body, an optional data
// descriptor and the beginning of what follows an entry.
QByteArray archive(const Entry& e)
{
    const QByteArray body = e.method == 8 ? deflateRaw(kData) : kData;
    // The CRC covers the uncompressed bytes, whichever method the body uses.
    const quint32 crc = e.crc ? e.crc : quint32(crc32(0, reinterpret_cast<const Bytef*>(kData.constData()), uInt(kData.size())));
    const quint64 size = e.size ? e.size : quint64(kData.size());
    const quint64 compressed = e.compressed ? e.compressed : quint64(body.size());
    QByteArray extra;
    // The field is 20 bytes long: id 1, a data length of 16, then the uncompressed size before the
    // compressed one, the reverse of the order in the header and the descriptor.
    if (e.zip64) {
        le(extra, 1, 2);
        le(extra, 16, 2);
        le(extra, size, 8);
        le(extra, compressed, 8);
    }
    QByteArray z;
    le(z, 0x04034b50, 4);
    le(z, 45, 2);
    // Bit 3 announces a data descriptor; the header's CRC is then zero and the real one follows
    // the body.
    le(z, e.descriptor ? 0x0008 : 0, 2);
    le(z, e.method, 2);
    le(z, 0, 4);
    le(z, e.descriptor ? 0 : crc, 4);
    // All ones in a 32-bit size sends the reader to the Zip64 field, which carries both sizes here
    // even when a descriptor follows.
    le(z, e.zip64 ? 0xFFFFFFFF : (e.descriptor ? 0 : compressed), 4);
    le(z, e.zip64 ? 0xFFFFFFFF : (e.descriptor ? 0 : size), 4);
    le(z, quint64(e.name.size()), 2);
    // An override changes just the declared length, while the extra bytes stay as built. With 8
    // declared, 4 bytes remain after the field's own id and length, although it claims 16.
    le(z, quint64(e.extraLength >= 0 ? e.extraLength : extra.size()), 2);
    z += e.name + extra + body;
    if (e.descriptor) {
        le(z, 0x08074b50, 4);
        le(z, crc, 4);
        // With Zip64 the descriptor's sizes take 8 bytes each instead of 4, so the reader has to
        // know which form applies to find the descriptor's end.
        le(z, compressed, e.zip64 ? 8 : 4);
        le(z, size, e.zip64 ? 8 : 4);
    }
    // Bytes after the entry, so that a reader must stop the entry's data at the right place and
    // still consume what follows.
    z += QByteArray("PK\x01\x02 central directory");
    z.chop(e.truncateBy);
    return z;
}

// The entry's bytes read through the reader, the archive fed piece bytes at a time.
QByteArray readAll(const QByteArray& z, qint64 piece, qint64 ask)
{
    qint64 at = 0;
    ZipStream s(
        [&](char* buffer, qint64 max) {
            // The smallest of what is asked, the piece size and what is left; at the end of the
            // archive this is 0, which tells the reader that its input is over.
            const qint64 n = std::min({max, piece, qint64(z.size()) - at});
            std::memcpy(buffer, z.constData() + at, size_t(n));
            at += n;
            return n;
        },
        QStringLiteral("ERP.ZIP"));
    QByteArray out;
    QByteArray buffer(int(ask), '\0');
    // A refusal leaves this loop as an exception, so the check after it runs just for entries read
    // to their end.
    for (qint64 n; (n = s.read(buffer.data(), ask)) > 0;)
        out += buffer.left(int(n));
    EXPECT_EQ(at, z.size()) << "the rest of the archive is read to its end";
    return out;
}

} // namespace

TEST(RestoreZipStream, ASoundEntryReadsWholeInAnyPieces)
{
    struct Row
    {
        const char* what;
        Entry e;
    };
    Entry stored;
    stored.method = 0;
    Entry deflated;
    Entry descriptor;
    descriptor.descriptor = true;
    Entry zip64;
    zip64.zip64 = true;
    Entry zip64Stored = zip64;
    zip64Stored.method = 0;
    Entry zip64Descriptor = descriptor;
    zip64Descriptor.zip64 = true;
    const Row rows[] = {{"stored", stored},
                        {"deflated", deflated},
                        {"deflated with a data descriptor", descriptor},
                        {"Zip64 sizes", zip64},
                        {"Zip64 stored", zip64Stored},
                        {"Zip64 with a data descriptor", zip64Descriptor}};
    for (const Row& row : rows)
        for (const auto& [piece, ask] : {std::pair<qint64, qint64>{1, 7}, {4096, 1 << 20}, {1 << 20, 1}}) {
            // The pairs split the work differently: 1 and 7 cut every header field across feeds,
            // 4096 and 1 MiB ask for more than the 38,000 bytes there are, and 1 MiB and 1 feed
            // the archive at once but take it out byte by byte.
            SCOPED_TRACE(::testing::Message() << row.what << " in pieces of " << piece << ", asked " << ask);
            QByteArray out;
            EXPECT_NO_THROW(out = readAll(archive(row.e), piece, ask));
            EXPECT_EQ(out, kData);
        }
}

TEST(RestoreZipStream, SizesThatCannotBeAreRefusedInWords)
{
    struct Row
    {
        const char* what;
        Entry e;
        const char* says;
    };
    // Starts from the sound default entry and applies one change, so each row differs from a
    // readable archive just in what it names.
    const auto with = [](auto change) {
        Entry e;
        change(e);
        return e;
    };
    // The sizes sit on the edges of the signed 64-bit range: 2^64-1 would turn into -1 and 2^63 is
    // one above the largest value. The 1 << 30 row declares both sizes alike, so it gets past the
    // comparison of sizes and fails when the input runs out.
    const Row rows[] = {
        {"a stored entry of 2^64-1 bytes", with([](Entry& e) { e.method = 0; e.zip64 = true; e.size = e.compressed = ~quint64(0); }), "tamanho impossível"},
        {"a deflated entry of 2^63 bytes", with([](Entry& e) { e.zip64 = true; e.size = quint64(1) << 63; }), "tamanho impossível"},
        {"a stored entry whose sizes differ", with([](Entry& e) { e.method = 0; e.compressed = 10; }), "tamanhos diferentes"},
        {"a stored entry longer than the archive", with([](Entry& e) { e.method = 0; e.size = e.compressed = 1 << 30; }), "terminou antes"},
        {"an extra field past its end", with([](Entry& e) { e.zip64 = true; e.extraLength = 8; }), "campo extra da entrada ZIP danificado"},
        {"a Zip64 field missing", with([](Entry& e) { e.zip64 = true; e.extraLength = 0; }), "tamanho Zip64 ausente"},
        {"deflated data past its declared size", with([](Entry& e) { e.compressed = 20; }), "além do tamanho declarado"},
        {"more out than declared", with([](Entry& e) { e.size = 100; }), "maior que o tamanho declarado"},
        {"a wrong CRC", with([](Entry& e) { e.crc = 1; }), "CRC ou tamanho"},
        {"a name that is no backup", with([](Entry& e) { e.name = "../../etc/passwd"; }), "não é um backup .fbk"},
        {"an archive cut short", with([](Entry& e) { e.truncateBy = 1000; }), "terminou antes"},
        {"a stored entry with a data descriptor", with([](Entry& e) { e.method = 0; e.descriptor = true; }), "sem tamanho"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            readAll(archive(row.e), 4096, 1 << 20);
            // Reached only if nothing was thrown; a silent success is the failure here.
            ADD_FAILURE() << "read without a refusal";
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(row.says))) << e.message().toStdString();
            // The prefix is the archive name that readAll gives to the reader.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("ERP.ZIP: "))) << e.message().toStdString();
        }
    }
}
