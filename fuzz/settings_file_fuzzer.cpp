// One settings file's reader on any bytes: it reads or refuses with an error,
// never crashes or hangs, leaves the table browsing, and what it read is
// written and read back to the same records.
#include "FuzzSupport.h"
#include "platform/Error.h"
#include "store/XmlFiles.h"

#include <cstdint>

namespace {

#if defined(ZVK_FUZZ_FILE_DATABASES)
const store::XmlLayout& layout() { return store::XmlLayout::dataBases(); }
store::Table& table(store::Tables& t) { return t.cds_DataBase; }
#elif defined(ZVK_FUZZ_FILE_BACKUPS)
const store::XmlLayout& layout() { return store::XmlLayout::backups(); }
store::Table& table(store::Tables& t) { return t.cds_Backups; }
#elif defined(ZVK_FUZZ_FILE_TAREFAS)
const store::XmlLayout& layout() { return store::XmlLayout::tarefas(); }
store::Table& table(store::Tables& t) { return t.cds_Tarefas; }
#elif defined(ZVK_FUZZ_FILE_LOG_BACKUPS)
const store::XmlLayout& layout() { return store::XmlLayout::logBackups(); }
store::Table& table(store::Tables& t) { return t.cds_Log_Backup; }
#elif defined(ZVK_FUZZ_FILE_CONFIG)
const store::XmlLayout& layout() { return store::XmlLayout::config(); }
store::Table& table(store::Tables& t) { return t.cdsConfig; }
#elif defined(ZVK_FUZZ_FILE_EMAIL_DEST)
const store::XmlLayout& layout() { return store::XmlLayout::emailDest(); }
store::Table& table(store::Tables& t) { return t.cdsEmailDest; }
#else
#error "define the settings file of this target"
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    store::Tables tables(&fuzz::formats(true), &fuzz::clock());
    store::Table& t = table(tables);
    bool loading = false;
    bool read = true;
    try {
        store::readXmlText(t, layout(), text, loading);
    } catch (const platform::Error&) {
        read = false;
    }
    if (loading || !t.isBrowsing() || t.controlsDisabled())
        fuzz::fail("reader left the table loading or editing", QString::fromUtf8(text));
    if (!read)
        return 0;

    // A day number is read to the minute (a default from the clock has seconds):
    // the round trip is exact from there.
    for (const store::XmlElement& e : layout().elements) {
        if (e.form != store::XmlElement::Form::DayNumber)
            continue;
        for (int r = 1; r <= t.recordCount(); ++r) {
            t.moveTo(r);
            const QVariant v = t.value(e.field);
            if (!v.isValid())
                continue;
            t.edit();
            if (v.typeId() == QMetaType::QTime)
                t.setValue(e.field, QTime(v.toTime().hour(), v.toTime().minute()));
            else
                t.setValue(e.field, QDateTime(v.toDateTime().date(), QTime(v.toDateTime().time().hour(), v.toDateTime().time().minute())));
            t.post();
        }
    }

    QByteArray written;
    try {
        written = store::xmlText(t, layout());
    } catch (const platform::Error&) {
        return 0; // a value the writer refuses (a task without its times)
    }
    store::Tables again(&fuzz::formats(true), &fuzz::clock());
    store::Table& back = table(again);
    try {
        store::readXmlText(back, layout(), written, loading);
    } catch (const platform::Error& e) {
        fuzz::fail("what was written cannot be read", e.message() + QLatin1Char('\n') + QString::fromUtf8(written));
    }
    if (store::xmlText(back, layout()) != written)
        fuzz::fail("what was written reads back differently", QString::fromUtf8(written));
    return 0;
}
