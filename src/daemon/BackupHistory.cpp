/*
 * Keeps the backup history in an XML file by loading it into a table, changing the table and
 * writing it whole again. appendHistory is the writing path: it loads the old entries, drops the
 * expired ones, adds the new one and saves. readHistory turns the same table into entries, and
 * historyOf picks and orders those of one profile. Both directions use the same field names and
 * layout.
 */
#include "BackupHistory.h"

#include "platform/Error.h"
#include "store/Tables.h"
#include "store/XmlFiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace svc {

namespace {

const QString kName = QStringLiteral("BACKUP_NAME");
const QString kDatabase = QStringLiteral("DATABASE_NAME");
const QString kDate = QStringLiteral("DT_BACKUP");
const QString kTime = QStringLiteral("HR_BACKUP");
const QString kVerbose = QStringLiteral("VERBOSE_FILE");
const QString kMessage = QStringLiteral("MSG_BACKUP");
const QString kStatus = QStringLiteral("STATUS");

store::Table historyTable(const zvk::Formats& formats)
{
    return store::Table(QStringLiteral("cds_Log_Backup"), store::Tables::camposLogBackup(), &formats);
}

void load(store::Table& t, const QString& path)
{
    bool loading = false;
    store::leXml(t, store::XmlLayout::logBackups(), path, loading);
    t.checkBrowseMode();
}

QDateTime momentOf(const store::Table& t)
{
    // A missing date gives an invalid moment, which historyOf puts last and appendHistory does not
    // expire. A date without a time counts as midnight.
    if (t.isNull(kDate))
        return {};
    const QTime time = t.isNull(kTime) ? QTime(0, 0) : t.value(kTime).toTime();
    return QDateTime(t.value(kDate).toDate(), time);
}

// Log_Backups.xml.ilegivel-yyyyMMddhhmmss, with a counter when that exists too.
QString asidePath(const QString& path, const QDateTime& now)
{
    const QString base = path + QStringLiteral(".ilegivel-") + now.toString(QStringLiteral("yyyyMMddHHmmss"));
    QString p = base;
    // The counter starts at 2, so a second file set aside within the same second ends in "_2" and
    // the next in "_3".
    for (int n = 2; QFileInfo::exists(p); ++n)
        p = base + QLatin1Char('_') + QString::number(n);
    return p;
}

} // namespace

std::vector<HistoryEntry> readHistory(const QString& path, const zvk::Formats& formats)
{
    store::Table t = historyTable(formats);
    // Nothing is caught here: unlike appendHistory, reading leaves an unreadable file in place and
    // passes the error to the caller.
    load(t, path);
    std::vector<HistoryEntry> out;
    for (t.first(); !t.eof(); t.next()) {
        HistoryEntry e;
        e.BACKUP_NAME = t.asText(kName);
        e.DATABASE_NAME = t.asText(kDatabase);
        e.moment = momentOf(t);
        e.VERBOSE_FILE = t.asText(kVerbose);
        e.MSG_BACKUP = t.asText(kMessage);
        e.STATUS = qint16(t.asInteger(kStatus));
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
    // With A and B both at 10:00:00 and C at 09:00:00, appended in that order, the reversal gives
    // C, B, A and the stable sort B, A, C. An unstable sort could swap A and B.
    std::stable_sort(out.begin(), out.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        if (a.moment.isValid() != b.moment.isValid())
            return a.moment.isValid();
        return a.moment > b.moment;
    });
    return out;
}

HistoryOutcome appendHistory(const QString& path, const HistoryEntry& entry, const zvk::Formats& formats,
                             const QDateTime& now)
{
    HistoryOutcome outcome;
    store::Table t = historyTable(formats);
    if (QFileInfo::exists(path)) {
        try {
            load(t, path);
        } catch (const std::exception& e) {
            // Another locale's dates, a hand edit, a truncated disk: keep the
            // old history for a person to look at, and go on recording.
            outcome.reason = zvk::errorText(e);
            outcome.setAside = asidePath(path, now);
            // If the rename fails the function must stop here, as the save at the end would
            // overwrite the old history.
            if (!QFile::rename(path, outcome.setAside))
                throw zvk::IoError(QStringLiteral("Cannot set aside unreadable file \"%1\"").arg(path));
            // Loading may have failed halfway, so records already read are dropped.
            t.emptyTable();
        }
    }

    const QDateTime oldest = now.addDays(-kHistoryDays);
    // The cursor moves on only when nothing was removed, since a removal brings the next record
    // under it. An entry exactly 365 days old is kept.
    for (t.first(); !t.eof();) {
        const QDateTime m = momentOf(t);
        if (m.isValid() && m < oldest)
            t.remove();
        else
            t.next();
    }

    t.append();
    t.setValue(kName, entry.BACKUP_NAME.trimmed());
    t.setValue(kDatabase, entry.DATABASE_NAME.trimmed());
    t.setValue(kDate, entry.moment.date());
    // Rebuilt from hour, minute and second to drop the milliseconds: 14:05:09.730 is stored as
    // 14:05:09.
    t.setValue(kTime, QTime(entry.moment.time().hour(), entry.moment.time().minute(), entry.moment.time().second()));
    t.setValue(kVerbose, entry.VERBOSE_FILE);
    t.setValue(kMessage, entry.MSG_BACKUP);
    t.setValue(kStatus, entry.STATUS);
    t.post();
    store::gravaXml(t, store::XmlLayout::logBackups(), path);
    return outcome;
}

} // namespace svc
