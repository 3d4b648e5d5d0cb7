// The catalogue of runs on any bytes: it reads or refuses with a reason, and
// what it read is written and read back to the same entries.
#include "FuzzSupport.h"
#include "run/RunCatalogue.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString reason;
    const run::RunCatalogue c = run::RunCatalogue::fromJson(bytes, &reason);
    if (!reason.isNull())
        return 0;
    for (const run::CatalogueEntry& e : c.entries()) {
        for (const run::CatalogueFile& f : e.files)
            c.findByFile(f.name);
    }
    QString again;
    const run::RunCatalogue back = run::RunCatalogue::fromJson(c.toJson(), &again);
    if (!again.isNull() || back.entries().size() != c.entries().size() || back.toJson() != c.toJson())
        fuzz::fail("the catalogue does not read back as written", again);
    return 0;
}
