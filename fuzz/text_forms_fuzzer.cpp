// The table's text forms on any text: the first byte picks a field of one of
// the six tables and the locale's formats, the rest is the text. Setting a
// field from text accepts it or refuses it with an error; an accepted value's
// own text form sets the same value again.
#include "FuzzSupport.h"
#include "platform/Error.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool comma = (data[0] & 0x80) != 0;
    store::Tables tables(&fuzz::formats(comma), &fuzz::clock());
    store::Table* all[] = {&tables.cds_DataBase, &tables.cds_Backups, &tables.cds_Tarefas,
                           &tables.cds_Log_Backup, &tables.cdsConfig, &tables.cdsEmailDest};
    int pick = data[0] & 0x7F;
    store::Table* t = nullptr;
    for (store::Table* candidate : all) {
        if (pick < candidate->fields().size()) {
            t = candidate;
            break;
        }
        pick -= int(candidate->fields().size());
    }
    if (!t)
        return 0;
    const store::FieldDef& field = t->fields()[pick];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    t->append();
    try {
        t->setAsString(field.name, text);
    } catch (const platform::Error&) {
        return 0;
    }
    const QVariant value = t->value(field.name);
    const QString form = t->asString(field.name);
    try {
        t->setAsString(field.name, form);
    } catch (const platform::Error& e) {
        fuzz::fail("a text form is refused by its own field", field.name + QLatin1String(": '") + form + QLatin1String("' ") + e.message());
    }
    if (t->value(field.name) != value)
        fuzz::fail("a text form sets another value", field.name + QLatin1String(": '") + text + QLatin1String("' -> '") + form + QLatin1Char('\''));

    // A filter on the value selects the record that holds it.
    try {
        t->post();
    } catch (const platform::Error&) {
        return 0; // another field of the record is required
    }
    t->setFilterText(field.name + QLatin1String(" = ") + store::Table::quoted(form));
    t->setFiltered(true);
    if (value.isValid() && t->recordCount() != 1)
        fuzz::fail("a filter on a value misses its record", field.name + QLatin1String(" = ") + store::Table::quoted(form));
    return 0;
}
