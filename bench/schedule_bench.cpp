// Prints the median time to compute the next run of 1,000 varied tasks, as
// the service and its --list do for a whole Tarefas.xml.
#include "BenchSupport.h"
#include "schedule/Schedule.h"

#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace {

using TaskSchedule = store::Task;

// Daily and weekly tasks, one to seven days, single times and hourly windows,
// a few inactive: the mix a large installation would hold.
std::vector<TaskSchedule> tasks()
{
    std::vector<TaskSchedule> v;
    for (int i = 0; i < 1000; ++i) {
        TaskSchedule t;
        t.status = i % 50 == 0 ? 0 : 1;
        t.periodicidade = i % 3 == 0 ? 1 : 0;
        t.semanaMes = i % 4 + 1;
        const int days = (i * 37) % 127 + 1; // a non-empty set of weekdays
        t.dias[0] = days & 1;
        t.dias[1] = days & 2;
        t.dias[2] = days & 4;
        t.dias[3] = days & 8;
        t.dias[4] = days & 16;
        t.dias[5] = days & 32;
        t.dias[6] = days & 64;
        t.horario = QTime(i % 24, (i * 7) % 60);
        if (i % 5 == 0) {
            t.frequenciaDia = 1;
            t.intervaloHora = i % 4 + 1;
            t.horaIni = QTime(6 + i % 3, 0);
            t.horaFin = QTime(18 + i % 5, 30);
        }
        v.push_back(t);
    }
    return v;
}

// One calendar for the whole list, as the service and --list ask; or a
// QTimeZone per question, as a single caller would.
double run(const std::vector<TaskSchedule>& all, const QDateTime& from, const QTimeZone& zone, bool shared,
           int& found)
{
    QElapsedTimer timer;
    timer.start();
    found = 0;
    if (shared) {
        const schedule::Calendar calendar(zone);
        for (const TaskSchedule& t : all)
            found += schedule::nextRun(t, from, calendar).has_value();
    } else {
        for (const TaskSchedule& t : all)
            found += schedule::nextRun(t, from, zone).has_value();
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main()
{
    const std::vector<TaskSchedule> all = tasks();
    struct Case
    {
        const char* zone;
        QDateTime from; // local time of the zone
    };
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone saoPaulo("America/Sao_Paulo");
    const Case cases[] = {
        {"Europe/Berlin", QDateTime(QDate(2026, 5, 13), QTime(10, 17), berlin)},
        {"Europe/Berlin", QDateTime(QDate(2026, 3, 28), QTime(23, 0), berlin)}, // the night of a clock change
        {"America/Sao_Paulo", QDateTime(QDate(2026, 5, 13), QTime(10, 17), saoPaulo)},
    };
    for (const Case& c : cases) {
        const QTimeZone zone(c.zone);
        for (bool shared : {true, false}) {
            std::vector<double> ms;
            int found = 0;
            for (int r = 0; r < 25; ++r)
                ms.push_back(run(all, c.from, zone, shared, found));
            std::printf("next runs of %zu tasks, %s from %s, %s: %.3f ms (median of %zu; %d with a next run)\n",
                        all.size(), c.zone, qPrintable(c.from.toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
                        shared ? "one calendar" : "a zone per task", bench::median(ms), ms.size(), found);
        }
    }
    return 0;
}
