#include "Schedule.h"

#include "platform/Error.h"

#include <QDate>

#include <algorithm>
#include <array>
#include <limits>

namespace schedule {

namespace {

constexpr qint64 kMinute = 60;
constexpr qint64 kDay = 86400;
constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01
// No clock change moves the wall clock by more than this: a candidate further
// than this from the wall time of a moment is before or after it for sure.
constexpr qint64 kMaxShift = 4 * 3600;
// Each week of a month holds every weekday once, so a task that runs
// at all runs within this many days.
constexpr int kHorizonDays = 70;

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int minuteOfDay(const QTime& t)
{
    return t.hour() * 60 + t.minute();
}

// The minutes of the day at which the task runs on a day it runs, ascending.
// At most 24: the interval is a whole number of hours within one day.
struct Slots
{
    std::array<int, 24> minute{};
    int count = 0;
};

Slots slotsOf(const store::Task& t)
{
    Slots s;
    if (repeats(t)) {
        const int last = minuteOfDay(t.horaFin);
        for (int m = minuteOfDay(t.horaIni); m <= last && s.count < 24; m += 60 * t.intervaloHora)
            s.minute[s.count++] = m;
    } else if (t.horario.isValid()) {
        s.minute[s.count++] = minuteOfDay(t.horario);
    }
    return s;
}

bool anyDayTicked(const store::Task& t)
{
    return std::any_of(std::begin(t.dias), std::end(t.dias), [](bool d) { return d; });
}

bool runsOn(const store::Task& t, const QDate& d)
{
    if (!ticked(t, d.dayOfWeek()))
        return false;
    return t.periodicidade == 0 || (d.day() - 1) / 7 + 1 == t.semanaMes;
}

bool schedulable(const store::Task& t)
{
    return t.isActive() && t.isBackup() && anyDayTicked(t) && problem(t).isEmpty();
}

// Local wall-clock time as seconds counted like UTC seconds since the epoch.
qint64 wallSeconds(const QDate& d, int minute)
{
    return (d.toJulianDay() - kEpochJulianDay) * kDay + minute * kMinute;
}

qint64 wallOf(const Calendar& c, qint64 utc)
{
    return utc + c.offsetAt(utc);
}

QDate dateOf(qint64 wall)
{
    return QDate::fromJulianDay(floorDiv(wall, kDay) + kEpochJulianDay);
}

qint64 toMinute(const QDateTime& dt)
{
    return floorDiv(dt.toSecsSinceEpoch(), kMinute) * kMinute;
}

} // namespace

Calendar::Calendar(const QTimeZone& zone)
    : m_zone(zone)
{
}

int Calendar::offsetAt(qint64 utc) const
{
    for (int i = 0; i < m_known; ++i)
        if (utc >= m_recent[i].from && utc < m_recent[i].until)
            return m_recent[i].offset;
    // Asking the zone is slow; the stretch up to its neighbouring clock
    // changes answers every later question inside it.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(utc, Qt::UTC);
    Stretch s{utc, utc + 1, m_zone.offsetFromUtc(at)};
    if (m_zone.hasTransitions()) {
        const QTimeZone::OffsetData before = m_zone.previousTransition(at.addSecs(1));
        const QTimeZone::OffsetData after = m_zone.nextTransition(at);
        const qint64 from = before.atUtc.isValid() ? before.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        const qint64 until = after.atUtc.isValid() ? after.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        if (from <= utc && utc < until)
            s = Stretch{from, until, s.offset};
    }
    m_recent[m_next] = s;
    m_next = (m_next + 1) % 2;
    m_known = std::min(m_known + 1, 2);
    return s.offset;
}

qint64 Calendar::instantOf(qint64 wall) const
{
    const int before = offsetAt(wall - kDay);
    const int after = offsetAt(wall + kDay);
    const qint64 uBefore = wall - before;
    if (before == after)
        return uBefore;
    const qint64 uAfter = wall - after;
    const bool okBefore = offsetAt(uBefore) == before;
    const bool okAfter = offsetAt(uAfter) == after;
    if (okBefore && okAfter)
        return std::min(uBefore, uAfter);
    if (okBefore)
        return uBefore;
    if (okAfter)
        return uAfter;
    // In the gap: find the change between the two readings.
    qint64 lo = std::min(uBefore, uAfter);
    qint64 hi = std::max(uBefore, uAfter);
    const int loOffset = offsetAt(lo);
    while (hi - lo > 1) {
        const qint64 mid = lo + (hi - lo) / 2;
        (offsetAt(mid) == loOffset ? lo : hi) = mid;
    }
    return floorDiv(hi + kMinute - 1, kMinute) * kMinute;
}

bool ticked(const store::Task& t, int dayOfWeek)
{
    return dayOfWeek >= Qt::Monday && dayOfWeek <= Qt::Sunday && t.dias[dayOfWeek - Qt::Monday];
}

bool repeats(const store::Task& t)
{
    return t.frequenciaDia != 0 && t.intervaloHora >= 1 && t.horaIni.isValid() && t.horaFin.isValid();
}

QString problem(const store::Task& t)
{
    if (!t.isActive() || !t.isBackup())
        return {};
    if (!t.periodicidade)
        return QStringLiteral("PERIODICIDADE sem valor");
    const int periodicidade = *t.periodicidade;
    if (periodicidade != 0 && periodicidade != 1)
        return QStringLiteral("PERIODICIDADE %1 inválida: 0 (Diária) ou 1 (Semanal)").arg(periodicidade);
    if (periodicidade == 1 && !t.semanaMes)
        return QStringLiteral("SEMANA_MES sem valor");
    if (periodicidade == 1 && (*t.semanaMes < 1 || *t.semanaMes > 4))
        return QStringLiteral("SEMANA_MES %1 inválida: de 1 a 4").arg(*t.semanaMes);
    if (repeats(t)) {
        if (minuteOfDay(t.horaIni) > minuteOfDay(t.horaFin))
            return QStringLiteral("HORA_INI %1 depois de HORA_FIN %2")
                .arg(t.horaIni.toString(QStringLiteral("hh:mm")), t.horaFin.toString(QStringLiteral("hh:mm")));
    } else if (!t.horario.isValid()) {
        return QStringLiteral("HORARIO sem valor");
    }
    return {};
}

std::optional<QDateTime> nextRun(const store::Task& task, const QDateTime& from, const Calendar& calendar)
{
    if (!from.isValid() || !calendar.zone().isValid() || !schedulable(task))
        return std::nullopt;
    const Slots slots = slotsOf(task);
    const qint64 start = toMinute(from);
    const qint64 startWall = wallOf(calendar, start);
    // From the day before: the end of a gap may carry a run into the next day.
    const QDate first = dateOf(startWall).addDays(-1);
    for (int i = 0; i <= kHorizonDays; ++i) {
        const QDate d = first.addDays(i);
        if (!runsOn(task, d))
            continue;
        for (int k = 0; k < slots.count; ++k) {
            const qint64 wall = wallSeconds(d, slots.minute[k]);
            if (wall < startWall - kMaxShift)
                continue;
            const qint64 u = calendar.instantOf(wall);
            if (u >= start)
                return QDateTime::fromSecsSinceEpoch(u, calendar.zone());
        }
    }
    return std::nullopt;
}

std::optional<QDateTime> lastDueBetween(const store::Task& task, const QDateTime& after, const QDateTime& upTo,
                                        const Calendar& calendar)
{
    if (!after.isValid() || !upTo.isValid() || !calendar.zone().isValid() || !schedulable(task))
        return std::nullopt;
    const qint64 low = toMinute(after);
    const qint64 high = toMinute(upTo);
    if (high <= low)
        return std::nullopt;
    const Slots slots = slotsOf(task);
    const qint64 highWall = wallOf(calendar, high);
    const QDate last = dateOf(highWall).addDays(1);
    const qint64 spanDays = floorDiv(high - low, kDay) + 3;
    const int days = int(std::min<qint64>(spanDays, kHorizonDays));
    // Wall times map to moments in the same order, so the first match going
    // backwards is the latest run.
    for (int i = 0; i <= days; ++i) {
        const QDate d = last.addDays(-i);
        if (!runsOn(task, d))
            continue;
        for (int k = slots.count - 1; k >= 0; --k) {
            const qint64 wall = wallSeconds(d, slots.minute[k]);
            if (wall > highWall + kMaxShift)
                continue;
            const qint64 u = calendar.instantOf(wall);
            if (u <= high) {
                if (u > low)
                    return QDateTime::fromSecsSinceEpoch(u, calendar.zone());
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

std::optional<QDateTime> missedRun(const store::Task& task, const std::optional<QDateTime>& lastRun,
                                   const QDateTime& now, const Calendar& calendar)
{
    QDateTime after = now.addSecs(-kDay);
    if (lastRun && lastRun->isValid() && *lastRun > after)
        after = *lastRun;
    return lastDueBetween(task, after, now, calendar);
}

} // namespace schedule