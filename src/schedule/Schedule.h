#pragma once
// When a task of Tarefas.xml runs. The service, its --list option and the
// window's "Próxima Execução" column all ask the same functions, so they can
// never disagree about a task.
#include "store/Records.h"

#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace schedule {

using store::kTarefaBackup;

// The schedule's reading of a task record. Whether the weekday box of day
// (Qt::Monday .. Qt::Sunday) is ticked.
bool ticked(const store::Task& task, int dayOfWeek);
// Every INTERVALO_HORA hours from HORA_INI to HORA_FIN, in place of HORARIO.
bool repeats(const store::Task& task);
// Why an active backup task cannot be scheduled (a null or invalid period,
// week or time); empty when it can, and always empty for a task that never
// runs anyway.
QString problem(const store::Task& task);

// The clock of one time zone as the schedule needs it: the moment a wall time
// means there. It keeps the stretches between clock changes it has looked up,
// so one calendar asked about many tasks in a row is cheap. A QTimeZone
// converts to it, for a single question. Not for several threads at once.
class Calendar
{
public:
    Calendar(const QTimeZone& zone); // NOLINT: implicit on purpose
    const QTimeZone& zone() const { return m_zone; }

    // Seconds that the zone's clock is ahead of UTC at the moment utc (seconds since the epoch).
    int offsetAt(qint64 utc) const;
    // The moment at which the zone's clock shows the wall time (seconds since
    // the epoch, counted as if the wall time were UTC): the first of two in a
    // repeated hour; for a time skipped by a clock change, the first minute after the gap.
    qint64 instantOf(qint64 wall) const;

private:
    struct Stretch
    {
        qint64 from = 0;  // first second with this offset
        qint64 until = 0; // first second after it
        int offset = 0;
    };
    QTimeZone m_zone;
    mutable Stretch m_recent[2];
    mutable int m_known = 0;
    mutable int m_next = 0;
};

// The first run at or after from, in the calendar's zone (to the minute: a
// run at 08:00 is "at or after" 08:00:40). Null when the task never runs:
// inactive, not a backup, no day ticked, or a problem().
std::optional<QDateTime> nextRun(const store::Task& task, const QDateTime& from, const Calendar& calendar);

// The latest run with after < run <= upTo (both to the minute), or null.
std::optional<QDateTime> lastDueBetween(const store::Task& task, const QDateTime& after, const QDateTime& upTo,
                                        const Calendar& calendar);

// The run that the service owes when it starts at now: the latest one due in
// the last 24 hours that came after lastRun (null lastRun: never ran).
std::optional<QDateTime> missedRun(const store::Task& task, const std::optional<QDateTime>& lastRun,
                                   const QDateTime& now, const Calendar& calendar);

} // namespace schedule