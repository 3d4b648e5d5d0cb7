#include "BackupHistory.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "run/RunFiles.h"
#include "Fields.h"
#include "Tables.h"
#include "XmlFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace store {

namespace {

namespace f = store::fields;

// Every value as the text the file holds: a record whose date is in another
// locale's form, or hand-edited, is kept as it stands rather than refused.
store::Table rawTable(const platform::Formats& formats)
{
    QList<store::FieldDef> defs = store::Tables::logBackupFields();
    for (store::FieldDef& d : defs) {
        d.type = store::FieldType::Text;
        d.size = 0;
    }
    return store::Table(QStringLiteral("cds_Log_Backup"), defs, &formats);
}

void load(store::Table& t, const QString& path)
{
    bool loading = false;
    store::readXml(t, store::XmlLayout::logBackups(), path, loading);
    t.checkBrowseMode();
}

// The numeric short dates the locales write (day, month and year in some
// order, one separator), each once: the service and the window may run under
// different locales and append to the same file.
const std::vector<platform::Formats>& localeForms()
{
    static const std::vector<platform::Formats> forms = [] {
        std::vector<platform::Formats> out;
        QList<QLocale> locales{QLocale::c()};
        locales += QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
        for (const QLocale& l : locales) {
            const platform::Formats fm = platform::Formats::forLocale(l);
            const bool seen = std::any_of(out.begin(), out.end(), [&](const platform::Formats& o) {
                return o.shortDate == fm.shortDate && o.timeSeparator == fm.timeSeparator;
            });
            if (!seen)
                out.push_back(fm);
        }
        return out;
    }();
    return forms;
}

// The moments a record's date and time can stand for: this process's form
// first, then every other locale's, each moment once. Empty when no form reads it.
std::vector<QDateTime> readings(const QString& date, const QString& time, const platform::Formats& own)
{
    std::vector<QDateTime> out;
    if (date.trimmed().isEmpty())
        return out;
    std::optional<QTime> t;
    if (time.trimmed().isEmpty())
        t = QTime(0, 0);
    else if (!(t = own.parseTime(time)))
        for (const platform::Formats& fm : localeForms())
            if ((t = fm.parseTime(time)))
                break;
    if (!t)
        return out;
    auto add = [&](const platform::Formats& fm) {
        if (const auto d = fm.parseDate(date)) {
            const QDateTime m(*d, *t);
            if (std::find(out.begin(), out.end(), m) == out.end())
                out.push_back(m);
        }
    };
    add(own);
    for (const platform::Formats& fm : localeForms())
        add(fm);
    return out;
}

// Log_Backups.xml.ilegivel-yyyyMMddhhmmss, with a counter when that exists too.
QString asidePath(const QString& path, const QDateTime& now)
{
    const QString base = path + QStringLiteral(".ilegivel-") + now.toString(QStringLiteral("yyyyMMddHHmmss"));
    QString p = base;
    for (int n = 2; QFileInfo::exists(p); ++n)
        p = base + QLatin1Char('_') + QString::number(n);
    return p;
}

// The run named by "<folder>/Verbose_<run>.log", when <run> is the profile's
// NAME and a run stamp.
std::optional<run::RunFile> verboseRun(const QString& verboseFile, const QString& backupName)
{
    const qsizetype slash = verboseFile.lastIndexOf(QLatin1Char('/'));
    return run::parseRunFile(verboseFile.mid(slash + 1).trimmed(), backupName.trimmed());
}

// Of the moments the text can stand for, the one the run's start makes true:
// the first at or after the stamp's minute (a run ends after it starts),
// else the nearest to it.
QDateTime nearestAfter(const std::vector<QDateTime>& readings, const QDateTime& stamp)
{
    if (readings.empty())
        return stamp;
    const QDateTime* best = nullptr;
    for (const QDateTime& m : readings)
        if (m >= stamp && (!best || m < *best))
            best = &m;
    if (best)
        return *best;
    for (const QDateTime& m : readings)
        if (!best || std::abs(m.secsTo(stamp)) < std::abs(best->secsTo(stamp)))
            best = &m;
    return *best;
}

} // namespace

std::vector<HistoryEntry> readHistory(const QString& path, const platform::Formats& formats)
{
    store::Table t = rawTable(formats);
    load(t, path);
    std::vector<HistoryEntry> out;
    for (t.first(); !t.eof(); t.next()) {
        HistoryEntry e;
        e.BACKUP_NAME = t.asText(f::BACKUP_NAME);
        e.DATABASE_NAME = t.asText(f::DATABASE_NAME);
        const std::vector<QDateTime> r = readings(t.asText(f::DT_BACKUP), t.asText(f::HR_BACKUP), formats);
        e.VERBOSE_FILE = t.asText(f::VERBOSE_FILE);
        if (const auto named = verboseRun(e.VERBOSE_FILE, e.BACKUP_NAME); named && named->kind == run::RunFileKind::Verbose) {
            e.runName = named->runName;
            e.stamp = named->stamp;
            e.moment = nearestAfter(r, e.stamp);
        } else if (!r.empty()) {
            // The file is appended to as runs end: the entry is not much older
            // than the one before it, so of its readings the nearest after that one.
            e.moment = r.front();
            const QDateTime previous = out.empty() ? QDateTime() : out.back().moment;
            if (r.size() > 1 && previous.isValid()) {
                const QDateTime* best = nullptr;
                for (const QDateTime& m : r)
                    if (m >= previous.addDays(-1)
                        && (!best || std::abs(m.secsTo(previous)) < std::abs(best->secsTo(previous))))
                        best = &m;
                if (best)
                    e.moment = *best;
            }
        }
        e.MSG_BACKUP = t.asText(f::MSG_BACKUP);
        e.STATUS = t.asText(f::STATUS).trimmed().toShort(); // anything but 1 is no success
        out.push_back(e);
    }
    return out;
}

std::vector<HistoryEntry> historyOf(const std::vector<HistoryEntry>& entries, const QString& backupName)
{
    std::vector<HistoryEntry> out;
    const QString name = backupName.trimmed();
    for (const HistoryEntry& e : entries)
        if (e.BACKUP_NAME.trimmed() == name)
            out.push_back(e);
    // Stable: entries of the same second keep the order they were appended in, reversed.
    std::reverse(out.begin(), out.end());
    std::stable_sort(out.begin(), out.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        if (a.moment.isValid() != b.moment.isValid())
            return a.moment.isValid();
        return a.moment > b.moment;
    });
    return out;
}

namespace {

// How the writer closes the file: the collection, then the root.
const QByteArray kClosing = QByteArrayLiteral("  </LOGS_BCKS>\n</DVOR_LOGS_BCKS>\n");
constexpr qint64 kHeadBytes = 64 * 1024;
constexpr qint64 kChunk = 1024 * 1024;

void setEntry(store::Table& t, const HistoryEntry& entry, const platform::Formats& formats)
{
    const QTime time(entry.moment.time().hour(), entry.moment.time().minute(), entry.moment.time().second());
    t.append();
    t.setValue(f::BACKUP_NAME, entry.BACKUP_NAME.trimmed());
    t.setValue(f::DATABASE_NAME, entry.DATABASE_NAME.trimmed());
    t.setValue(f::DT_BACKUP, formats.dateText(entry.moment.date()));
    t.setValue(f::HR_BACKUP, formats.timeText(time));
    t.setValue(f::VERBOSE_FILE, entry.VERBOSE_FILE);
    t.setValue(f::MSG_BACKUP, entry.MSG_BACKUP);
    t.setValue(f::STATUS, QString::number(entry.STATUS));
    t.post();
}

bool isOld(const std::vector<QDateTime>& readings, const QDateTime& before)
{
    return !readings.empty() && std::all_of(readings.begin(), readings.end(), [&](const QDateTime& m) { return m < before; });
}

QString elementText(const QByteArray& text, qsizetype from, const char* name, qsizetype* end = nullptr)
{
    const QByteArray open = QByteArray("<") + name + '>';
    const QByteArray close = QByteArray("</") + name + '>';
    const qsizetype a = text.indexOf(open, from);
    const qsizetype b = a < 0 ? -1 : text.indexOf(close, a);
    if (b < 0)
        return {};
    if (end)
        *end = b;
    return QString::fromUtf8(text.mid(a + open.size(), b - a - open.size()));
}

// The 365 days are kept once a day: due when the first record whose date
// reads at all is older than that by a day under every reading. Only the
// head of the file is looked at; a head that shows no such date is not due.
bool pruneDue(QFile& file, const platform::Formats& formats, const QDateTime& now)
{
    if (!file.seek(0))
        return true;
    const QByteArray head = file.read(kHeadBytes);
    const QDateTime before = now.addDays(-(kHistoryDays + 1));
    for (qsizetype at = 0;;) {
        qsizetype end = -1;
        const QString date = elementText(head, at, "LOG_BCK_DT_BACKUP", &end);
        if (end < 0)
            return false;
        const QString time = elementText(head, end, "LOG_BCK_HR_BACKUP");
        const std::vector<QDateTime> r = readings(date, time, formats);
        if (!r.empty())
            return isOld(r, before);
        at = end;
    }
}

// The new record in the writer's own layout and text forms.
QByteArray recordText(const HistoryEntry& entry, const platform::Formats& formats)
{
    store::Table t = rawTable(formats);
    setEntry(t, entry, formats);
    const QByteArray whole = store::xmlText(t, store::XmlLayout::logBackups());
    const QByteArray opening = QByteArrayLiteral("<DVOR_LOGS_BCKS>\n  <LOGS_BCKS>\n");
    Q_ASSERT(whole.startsWith(opening) && whole.endsWith(kClosing));
    return whole.mid(opening.size(), whole.size() - opening.size() - kClosing.size());
}

// Adds the record before the closing tags without reading the records: the
// old bytes stay as they are, and the file is replaced whole or not at all.
// False when the file does not end as the writer ends it (then it is parsed).
bool insertBeforeClosing(const QString& path, const HistoryEntry& entry, const platform::Formats& formats, const QDateTime& now)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size < kClosing.size() || !file.seek(size - kClosing.size()) || file.read(kClosing.size()) != kClosing)
        return false;
    if (pruneDue(file, formats, now))
        return false;
    const QByteArray record = recordText(entry, formats);
    platform::writeFileAtomically(path, [&](const platform::PieceWriter& write) {
        if (!file.seek(0))
            throw platform::IoError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
        QByteArray chunk;
        for (qint64 left = size - kClosing.size(); left > 0; left -= chunk.size()) {
            chunk = file.read(std::min(left, kChunk));
            if (chunk.isEmpty())
                throw platform::IoError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
            write(chunk.constData(), chunk.size());
        }
        write(record.constData(), record.size());
        write(kClosing.constData(), kClosing.size());
    });
    return true;
}

} // namespace

HistoryOutcome appendHistory(const QString& path, const HistoryEntry& entry, const platform::Formats& formats,
                             const QDateTime& now)
{
    if (insertBeforeClosing(path, entry, formats, now))
        return {};

    HistoryOutcome outcome;
    store::Table t = rawTable(formats);
    if (QFileInfo::exists(path)) {
        try {
            load(t, path);
        } catch (const std::exception& e) {
            // Malformed XML (a hand edit, a truncated disk): keep the old
            // history for a person to look at, and go on recording.
            outcome.reason = platform::errorText(e);
            outcome.setAside = asidePath(path, now);
            if (!QFile::rename(path, outcome.setAside))
                throw platform::IoError(QStringLiteral("Cannot set aside unreadable file \"%1\"").arg(path));
            t.emptyTable();
        }
    }

    // Only what is old under every reading goes: a date that two locales read
    // differently, or none reads, stays.
    const QDateTime oldest = now.addDays(-kHistoryDays);
    for (t.first(); !t.eof();) {
        if (isOld(readings(t.asText(f::DT_BACKUP), t.asText(f::HR_BACKUP), formats), oldest))
            t.remove();
        else
            t.next();
    }

    setEntry(t, entry, formats);
    store::writeXml(t, store::XmlLayout::logBackups(), path);
    return outcome;
}

} // namespace store
