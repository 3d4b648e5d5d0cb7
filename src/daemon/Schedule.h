#pragma once
// When a task of Tarefas.xml runs. The service, its --list option and the
// window's "Próxima Execução" column all ask the same functions, so they can
// never disagree about a task.
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace store {
class Table;
}

namespace schedule {

// ID_TAREFA of a backup task, the only kind the service runs.
inline constexpr qint16 kTarefaBackup = 1;

// The fields of one cds_Tarefas record that decide when it runs, with the
// table's types and its new-record defaults. A null time is an invalid QTime.
struct TaskSchedule
{
    qint16 STATUS = 1;
    qint16 ID_TAREFA = kTarefaBackup;
    qint16 PERIODICIDADE = 0; // 0 "Diária", 1 "Semanal"
    qint16 SEMANA_MES = 1;    // week n of the month: days 7n-6 to 7n
    bool SEGUNDA = false;
    bool TERCA = false;
    bool QUARTA = false;
    bool QUINTA = false;
    bool SEXTA = false;
    bool SABADO = false;
    bool DOMINGO = false;
    QTime HORARIO;
    qint16 FREQUENCIA_DIA = 0;
    qint16 INTERVALO_HORA = 1;
    QTime HORA_INI;
    QTime HORA_FIN;

    // Reads the current record of cds_Tarefas. Throws zvk::Error naming the
    // field when an active backup task holds a value the schedule cannot use.
    static TaskSchedule fromRecord(const store::Table& tarefas);

    bool isActive() const { return STATUS == 1; }
    bool isBackup() const { return ID_TAREFA == kTarefaBackup; }
    // Whether the weekday box of day (Qt::Monday .. Qt::Sunday) is ticked.
    bool ticked(int dayOfWeek) const;
    // Every INTERVALO_HORA hours from HORA_INI to HORA_FIN, in place of HORARIO.
    bool repeats() const;
    // Why an active backup task cannot be scheduled; empty when it can, and
    // always empty for a task that never runs anyway.
    QString problem() const;
};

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
std::optional<QDateTime> nextRun(const TaskSchedule& task, const QDateTime& from, const Calendar& calendar);

// The latest run with after < run <= upTo (both to the minute), or null.
std::optional<QDateTime> lastDueBetween(const TaskSchedule& task, const QDateTime& after, const QDateTime& upTo,
                                        const Calendar& calendar);

// The run that the service owes when it starts at now: the latest one due in
// the last 24 hours that came after lastRun (null lastRun: never ran).
std::optional<QDateTime> missedRun(const TaskSchedule& task, const std::optional<QDateTime>& lastRun,
                                   const QDateTime& now, const Calendar& calendar);

} // namespace schedule
