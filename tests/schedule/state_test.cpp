// The service's own state file: task names, fingerprints of definitions,
// attempts per occurrence, and a damaged file that never stops the service.
#include "schedule/ServiceState.h"

#include "platform/Error.h"
#include "store/Tables.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

using schedule::ServiceState;
using schedule::TaskState;

namespace {

QStringList list(std::initializer_list<const char*> items)
{
    QStringList l;
    for (const char* s : items)
        l << QString::fromUtf8(s);
    return l;
}

store::Task baseTask()
{
    store::Task t;
    t.dias[0] = true;
    t.horario = QTime(22, 0);
    t.databaseName = QStringLiteral("ERP");
    return t;
}

} // namespace

TEST(TaskNames, TakeTheWrittenIdOrThePositionWhereItIsMissingOrRepeated)
{
    struct Case
    {
        QStringList ids, names;
    };
    const Case cases[] = {
        {list({"4", "7", "9"}), list({"4", "7", "9"})},
        {list({"4", "4", "9"}), list({"@1", "@2", "9"})},
        {list({"", "5", ""}), list({"@1", "5", "@3"})},
        {list({"@2", "3"}), list({"@1", "3"})},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(schedule::taskNames(c.ids), c.names) << c.ids.join(QLatin1Char(',')).toStdString();

    const QStringList names = list({"4", "@2", "9"});
    const struct
    {
        const char* name;
        int index;
    } lookups[] = {{"9", 2}, {"@2", 1}, {"@1", 0}, {"@3", 2}, {"@0", -1}, {"@4", -1}, {"@03", -1}, {"7", -1}, {"", -1}};
    for (const auto& l : lookups)
        EXPECT_EQ(schedule::findTask(names, QString::fromUtf8(l.name)), l.index) << l.name;
}

TEST(TaskNames, ReadTheIdsAsWrittenCountingTasksAsTheReaderDoes)
{
    const QByteArray xml = "<DVOR_TAREFAS><TAREFAS>"
                           "<TAREFA><TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA><TAREFA_ID> 4 </TAREFA_ID></TAREFA>"
                           "<TAREFA><TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA></TAREFA>"
                           "<TAREFA><TAREFA_ID_TAREFA/><TAREFA_ID>9</TAREFA_ID></TAREFA>"
                           "</TAREFAS></DVOR_TAREFAS>";
    EXPECT_EQ(schedule::writtenTaskIds(xml), list({"4", "", "9"}));
    EXPECT_THROW(schedule::writtenTaskIds("<DVOR_TAREFAS><TAREFAS>"), platform::Error);
}

TEST(TaskFingerprint, ChangesWithEveryIdentityFieldOfTheRecordAndNotWithTheOthers)
{
    using T = store::Task;
    const std::pair<const char*, std::function<void(T&)>> edits[] = {
        {"STATUS", [](T& t) { t.status = 0; }},
        {"ID_TAREFA", [](T& t) { t.idTarefa = 2; }},
        {"PERIODICIDADE", [](T& t) { t.periodicidade = 1; }},
        {"PERIODICIDADE null", [](T& t) { t.periodicidade.reset(); }},
        {"SEMANA_MES", [](T& t) { t.semanaMes = 2; }},
        {"SEGUNDA", [](T& t) { t.dias[0] = false; }},
        {"TERCA", [](T& t) { t.dias[1] = true; }},
        {"QUARTA", [](T& t) { t.dias[2] = true; }},
        {"QUINTA", [](T& t) { t.dias[3] = true; }},
        {"SEXTA", [](T& t) { t.dias[4] = true; }},
        {"SABADO", [](T& t) { t.dias[5] = true; }},
        {"DOMINGO", [](T& t) { t.dias[6] = true; }},
        {"DIA_MES", [](T& t) { t.diaMes = 2; }},
        {"HORARIO", [](T& t) { t.horario = QTime(22, 1); }},
        {"FREQUENCIA_DIA", [](T& t) { t.frequenciaDia = 1; }},
        {"INTERVALO_HORA", [](T& t) { t.intervaloHora = 2; }},
        {"HORA_INI", [](T& t) { t.horaIni = QTime(8, 0); }},
        {"HORA_FIN", [](T& t) { t.horaFin = QTime(18, 0); }},
        {"DATABASE_NAME", [](T& t) { t.databaseName = QStringLiteral("ERP2"); }},
        {"DATABASE_NAME with a quote", [](T& t) { t.databaseName = QStringLiteral("ERP\",\"ERP"); }},
        {"DT_HR_ULT_TAREFA", [](T& t) { t.dtHrUltTarefa = QDateTime(QDate(2026, 1, 2), QTime(3, 4)); }},
        {"QTD_TENTATIVAS", [](T& t) { t.qtdTentativas = 2; }},
    };
    QStringList seen{schedule::taskFingerprint(baseTask())};
    EXPECT_EQ(schedule::taskFingerprint(baseTask()), seen.front());
    for (const auto& [field, edit] : edits) {
        T t = baseTask();
        edit(t);
        const QString f = schedule::taskFingerprint(t);
        EXPECT_FALSE(seen.contains(f)) << field;
        seen << f;
    }
    const QString extra = schedule::taskFingerprint(baseTask(), QStringLiteral("HORARIO sem valor"));
    EXPECT_FALSE(seen.contains(extra));

    // The window renumbers ID; TAREFA is the caption; the error count is the run's own.
    const std::pair<const char*, std::function<void(T&)>> kept[] = {
        {"ID", [](T& t) { t.id = 9; }},
        {"TAREFA", [](T& t) { t.tarefa = QStringLiteral("Outra descrição"); }},
        {"QTD_ERROS_TENTATIVAS", [](T& t) { t.qtdErrosTentativas = 3; }},
    };
    for (const auto& [field, edit] : kept) {
        T t = baseTask();
        edit(t);
        EXPECT_EQ(schedule::taskFingerprint(t), seen.front()) << field;
    }
    // Every field of the record is in the list the fingerprint walks.
    EXPECT_EQ(store::taskFields().size(), store::Tables::tasksFields().size());
}

TEST(ServiceStateFile, KeepsRunsAndAttemptsAcrossStartsForTheSameDefinitionOnly)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(schedule::kStateFileName);
    const QString before = schedule::taskFingerprint(baseTask());
    store::Task edited = baseTask();
    edited.horario = QTime(23, 0);
    const QString after = schedule::taskFingerprint(edited);

    // A moment in the repeated hour of a clock change stays the moment it was.
    const QDateTime last = QDateTime::fromString(QStringLiteral("2026-10-25T02:30:00.250+01:00"), Qt::ISODateWithMs);
    const QDateTime occurrence(QDate(2026, 11, 2), QTime(22, 0));
    {
        ServiceState s;
        TaskState& t = s.task(QStringLiteral("4"), before);
        t.lastRun = last;
        EXPECT_EQ(t.countAttempt(occurrence), 1);
        EXPECT_EQ(t.countAttempt(occurrence), 2);
        s.task(QStringLiteral("@2"), after).lastRun = last;
        s.save(path);
    }
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u); // shared with the window's administrators

    ServiceState::LoadOutcome outcome;
    ServiceState s = ServiceState::load(path, &outcome);
    EXPECT_TRUE(outcome.reason.isEmpty());
    ASSERT_NE(s.find(QStringLiteral("4")), nullptr);
    EXPECT_EQ(s.find(QStringLiteral("4"))->lastRun->toMSecsSinceEpoch(), last.toMSecsSinceEpoch());
    TaskState& same = s.task(QStringLiteral("4"), before);
    EXPECT_EQ(same.attempts, 2);
    EXPECT_EQ(same.countAttempt(occurrence.addDays(7)), 1); // a new occurrence starts again

    // Edited (or deleted and created again) under the same ID: nothing carried over.
    TaskState& fresh = s.task(QStringLiteral("4"), after);
    EXPECT_FALSE(fresh.lastRun.has_value());
    EXPECT_FALSE(fresh.occurrence.has_value());
    EXPECT_EQ(fresh.attempts, 0);

    s.retainOnly({QStringLiteral("4")});
    EXPECT_EQ(s.tasks().keys(), QStringList{QStringLiteral("4")});
}

// How the last run ended, for --status and the metrics, survives a restart;
// a file of an earlier version, without it, reads as no result.
TEST(ServiceStateFile, KeepsTheLastResultAndTheLastSuccess)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(schedule::kStateFileName);
    const QString fp = schedule::taskFingerprint(baseTask());
    schedule::RunResult r;
    r.at = QDateTime::fromString(QStringLiteral("2026-05-13T08:03:10.500-03:00"), Qt::ISODateWithMs);
    r.success = false;
    r.message = QStringLiteral("Erro ao executar o Backup!");
    r.durationMs = 190500;
    r.archiveBytes = -1;
    r.attempts = 3;
    const QDateTime success = r.at.addDays(-1);
    {
        ServiceState s;
        TaskState& t = s.task(QStringLiteral("1"), fp);
        t.lastResult = r;
        t.lastSuccess = success;
        s.task(QStringLiteral("2"), fp);
        s.save(path);
    }
    ServiceState s = ServiceState::load(path);
    ASSERT_NE(s.find(QStringLiteral("1")), nullptr);
    ASSERT_TRUE(s.find(QStringLiteral("1"))->lastResult);
    const schedule::RunResult read = *s.find(QStringLiteral("1"))->lastResult;
    EXPECT_EQ(read.at.toMSecsSinceEpoch(), r.at.toMSecsSinceEpoch());
    EXPECT_EQ(read.success, r.success);
    EXPECT_EQ(read.message, r.message);
    EXPECT_EQ(read.durationMs, r.durationMs);
    EXPECT_EQ(read.archiveBytes, r.archiveBytes);
    EXPECT_EQ(read.attempts, r.attempts);
    EXPECT_EQ(s.find(QStringLiteral("1"))->lastSuccess->toMSecsSinceEpoch(), success.toMSecsSinceEpoch());
    EXPECT_FALSE(s.find(QStringLiteral("2"))->lastResult);
    EXPECT_FALSE(s.find(QStringLiteral("2"))->lastSuccess);

    // A result without its moment is a damaged entry, as any other bad value.
    QString why;
    EXPECT_FALSE(ServiceState::fromJson(R"({"versao": 1, "tarefas": {"1": {"impressao": "x", "tentativas": 0,
        "ultimoResultado": {"sucesso": true}}}})", &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST(ServiceStateFile, ADamagedFileIsSetAsideAndTheStateStartsEmpty)
{
    const char* const damaged[] = {
        "{\"versao\":1,\"tarefas\":{\"4\":{\"impressao\":\"ab\",\"tentativas\":1,",
        "[1,2]",
        "{\"versao\":2,\"tarefas\":{}}",
        "{\"versao\":1,\"tarefas\":{\"4\":{\"impressao\":\"ab\",\"tentativas\":\"dois\"}}}",
        "{\"versao\":1,\"tarefas\":{\"4\":{\"impressao\":\"ab\",\"tentativas\":1,\"ultimaExecucao\":\"ontem\"}}}",
        "{\"versao\":1,\"tarefas\":{\"4\":{\"impressao\":\"ab\",\"tentativas\":1,\"criadaEm\":\"ontem\"}}}",
        "{\"versao\":1,\"tarefas\":{\"4\":{\"impressao\":\"ab\",\"tentativas\":1,\"vistaEm\":3}}}",
        "",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(schedule::kStateFileName);
        testenv::writeText(path, QString::fromUtf8(text));
        ServiceState::LoadOutcome outcome;
        const ServiceState s = ServiceState::load(path, &outcome);
        EXPECT_TRUE(s.tasks().isEmpty());
        EXPECT_FALSE(outcome.reason.isEmpty());
        ASSERT_FALSE(outcome.setAside.isEmpty());
        EXPECT_EQ(testenv::readText(outcome.setAside), QString::fromUtf8(text));
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // No file yet: empty, nothing to report.
    QTemporaryDir tmp;
    ServiceState::LoadOutcome outcome;
    EXPECT_TRUE(ServiceState::load(tmp.filePath(schedule::kStateFileName), &outcome).tasks().isEmpty());
    EXPECT_TRUE(outcome.reason.isEmpty());
}

// The window numbers the tasks 1..n when it reloads, and an edit changes a
// task's fingerprint: neither may lose the runs already made. A task is
// followed by its definition, an edited one by its creation moment, and an
// edit owes only what comes due after it was seen.
TEST(ServiceStateFile, FollowsTasksThroughRenumberingAndEdits)
{
    const QDateTime seen(QDate(2026, 11, 1), QTime(9, 0));
    const QDateTime now(QDate(2026, 11, 2), QTime(20, 5));
    auto created = [](int n) { return QDateTime(QDate(2026, 10, n), QTime(12, 0)); };
    auto run = [](int n) { return QDateTime(QDate(2026, 11, 2), QTime(20, n)); };
    struct Old
    {
        const char* name;
        const char* fingerprint;
        int n; // its creation day and last run minute
    };
    const Old old[] = {{"1", "fa", 1}, {"2", "fb", 2}, {"3", "fc", 3}};
    auto before = [&] {
        ServiceState s;
        for (const Old& o : old) {
            TaskState& t = s.task(QString::fromUtf8(o.name), QString::fromUtf8(o.fingerprint));
            t.created = created(o.n);
            t.firstSeen = seen;
            t.lastRun = run(o.n);
        }
        return s;
    };
    struct Task
    {
        const char* name;
        const char* fingerprint;
        int n;
        int followed; // the n of the entry it keeps; 0: fresh
        bool edited;  // owed from now
    };
    struct Case
    {
        const char* what;
        std::vector<Task> tasks;
    };
    const Case cases[] = {
        {"unchanged", {{"1", "fa", 1, 1, false}, {"2", "fb", 2, 2, false}, {"3", "fc", 3, 3, false}}},
        {"1 and 2 deleted, 3 renumbered to 1", {{"1", "fc", 3, 3, false}}},
        {"reordered and renumbered", {{"1", "fc", 3, 3, false}, {"2", "fa", 1, 1, false}, {"3", "fb", 2, 2, false}}},
        {"3 edited", {{"1", "fa", 1, 1, false}, {"2", "fb", 2, 2, false}, {"3", "fc2", 3, 3, true}}},
        {"1 deleted, 3 edited and renumbered to 2", {{"1", "fb", 2, 2, false}, {"2", "fc2", 3, 3, true}}},
        {"3 deleted, another made under its ID", {{"1", "fa", 1, 1, false}, {"2", "fb", 2, 2, false}, {"3", "fd", 4, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceState s = before();
        std::vector<schedule::TaskIdentity> ids;
        for (const Task& t : c.tasks)
            ids.push_back({QString::fromUtf8(t.name), QString::fromUtf8(t.fingerprint), created(t.n)});
        const QHash<QString, QString> moved = s.follow(ids, now);
        ASSERT_EQ(s.tasks().size(), qsizetype(c.tasks.size()));
        for (const Task& t : c.tasks) {
            SCOPED_TRACE(t.name);
            const TaskState* f = s.find(QString::fromUtf8(t.name));
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->fingerprint, QString::fromUtf8(t.fingerprint));
            EXPECT_EQ(f->created, created(t.n));
            if (t.followed == 0) {
                EXPECT_FALSE(f->lastRun.has_value());
                EXPECT_EQ(f->firstSeen, created(t.n)); // never known: owed since its creation
            } else {
                EXPECT_EQ(f->lastRun, run(t.followed));
                EXPECT_EQ(f->firstSeen, t.edited ? now : seen);
                EXPECT_EQ(moved.value(QString::fromUtf8(old[t.followed - 1].name)), QString::fromUtf8(t.name));
            }
        }
    }
}

// A file written before the service kept creation moments and first sightings
// still reads: a task is followed by its definition, or by its ID when edited.
TEST(ServiceStateFile, ReadsTheOlderFormAndFollowsItsTasks)
{
    const QDateTime createdC(QDate(2026, 10, 3), QTime(12, 0));
    const QDateTime createdD(QDate(2026, 10, 4), QTime(12, 0));
    const QDateTime now(QDate(2026, 11, 2), QTime(20, 5));
    const QByteArray older = "{\"versao\":1,\"tarefas\":{"
                             "\"2\":{\"impressao\":\"fb\",\"ultimaExecucao\":\"2026-11-02T20:02:00.000Z\","
                             "\"ocorrencia\":null,\"tentativas\":0},"
                             "\"3\":{\"impressao\":\"fc\",\"ultimaExecucao\":\"2026-11-02T20:00:00.000Z\","
                             "\"ocorrencia\":\"2026-11-02T20:00:00.000Z\",\"tentativas\":1}}}";
    const auto read = ServiceState::fromJson(older);
    ASSERT_TRUE(read.has_value());
    const QDateTime ran = QDateTime::fromString(QStringLiteral("2026-11-02T20:00:00Z"), Qt::ISODate);

    {
        SCOPED_TRACE("3 renumbered to 1");
        ServiceState s = *read;
        s.follow({{QStringLiteral("1"), QStringLiteral("fc"), createdC}}, now);
        const TaskState* t = s.find(QStringLiteral("1"));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->lastRun, ran);
        EXPECT_EQ(t->attempts, 1);
        EXPECT_EQ(t->firstSeen, createdC); // as before: owed since its creation
    }
    {
        SCOPED_TRACE("3 edited, 4 new");
        ServiceState s = *read;
        s.follow({{QStringLiteral("3"), QStringLiteral("fc2"), createdC}, {QStringLiteral("4"), QStringLiteral("fd"), createdD}},
                 now);
        EXPECT_EQ(s.tasks().keys(), QStringList({QStringLiteral("3"), QStringLiteral("4")}));
        EXPECT_EQ(s.find(QStringLiteral("3"))->lastRun, ran);
        EXPECT_EQ(s.find(QStringLiteral("3"))->firstSeen, now);
        EXPECT_FALSE(s.find(QStringLiteral("4"))->lastRun.has_value());
        EXPECT_EQ(s.find(QStringLiteral("4"))->firstSeen, createdD);

        // Both moments come back from the file; the creation moment as the wall time it is.
        QTemporaryDir tmp;
        const QString path = tmp.filePath(schedule::kStateFileName);
        s.save(path);
        EXPECT_TRUE(testenv::readText(path).contains(QStringLiteral("\"criadaEm\": \"2026-10-03T12:00:00\"")));
        const ServiceState back = ServiceState::load(path);
        EXPECT_EQ(back.tasks(), s.tasks());
    }
}

// The state an earlier service kept names each task by the fingerprint of its
// schedule fields; after an update the same task must keep its runs and its
// owed occurrences, not start over as if edited.
TEST(ServiceStateFile, AdoptsTheFingerprintAnEarlierServiceKept)
{
    store::Task task;
    task.dias[0] = true; // Monday
    task.horario = QTime(2, 0);
    task.databaseName = QStringLiteral("ERP");
    task.dtHrUltTarefa = QDateTime(QDate(2026, 10, 3), QTime(12, 0));
    task.qtdTentativas = 3;
    const QString created = task.dtHrUltTarefa.toString(Qt::ISODate);
    // As the earlier service wrote it: STATUS, ID_TAREFA, PERIODICIDADE, SEMANA_MES,
    // the seven days, HORARIO, FREQUENCIA_DIA, INTERVALO_HORA, HORA_INI, HORA_FIN,
    // the database, and what it added.
    const QByteArray earlierForm = "[1,1,1,0,1,true,false,false,false,false,false,false,\"02:00:00\",0,1,\"\",\"\",\"ERP\","
                                   "\"ERP\\u001f" + created.toUtf8() + "\\u001f3\\u001f\"]";
    const QString earlier =
        QString::fromLatin1(QCryptographicHash::hash(earlierForm, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(schedule::formerTaskFingerprint(task, QString()), earlier);
    EXPECT_NE(schedule::formerTaskFingerprint(task, QStringLiteral("HORARIO sem valor")), earlier);

    const QDateTime firstSeen(QDate(2026, 10, 3), QTime(12, 0), QTimeZone::utc());
    const QDateTime ran(QDate(2026, 11, 2), QTime(2, 0), QTimeZone::utc());
    const QByteArray file = "{\"versao\":1,\"tarefas\":{\"1\":{\"impressao\":\"" + earlier.toLatin1()
                            + "\",\"criadaEm\":null,\"vistaEm\":\"2026-10-03T12:00:00.000Z\","
                              "\"ultimaExecucao\":\"2026-11-02T02:00:00.000Z\",\"ocorrencia\":null,\"tentativas\":0}}}";
    auto read = ServiceState::fromJson(file);
    ASSERT_TRUE(read.has_value());
    const QDateTime now(QDate(2026, 11, 9), QTime(8, 0));
    const QString current = schedule::taskFingerprint(task);
    read->follow({{QStringLiteral("1"), current, task.dtHrUltTarefa, schedule::formerTaskFingerprint(task, QString())}}, now);
    const TaskState* s = read->find(QStringLiteral("1"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->fingerprint, current);
    EXPECT_EQ(s->lastRun, ran);
    EXPECT_EQ(s->firstSeen, firstSeen); // not taken for an edit: what came due while it was updated is still owed
}

// When the service first knew a task: for a new one the moment it saw it,
// for an entry of the older form the moment of the update; kept through
// renumbering and edits, and through the file with the other new facts.
TEST(ServiceStateFile, KnowsSinceWhenEachTaskIsKnownThroughEditsAndUpdates)
{
    const QDateTime created(QDate(2026, 10, 3), QTime(12, 0));
    const QDateTime upgrade = QDateTime::fromString(QStringLiteral("2026-11-02T20:05:00Z"), Qt::ISODate);
    const QByteArray older = "{\"versao\":1,\"tarefas\":{\"3\":{\"impressao\":\"fc\",\"ultimaExecucao\":null,"
                             "\"ocorrencia\":null,\"tentativas\":0}}}";
    ServiceState s = *ServiceState::fromJson(older);
    s.follow({{QStringLiteral("1"), QStringLiteral("fc"), created}, {QStringLiteral("2"), QStringLiteral("fn"), created.addDays(1)}},
             upgrade);
    EXPECT_EQ(s.find(QStringLiteral("1"))->knownSince, upgrade); // the older entry, renumbered
    EXPECT_EQ(s.find(QStringLiteral("2"))->knownSince, upgrade); // new
    EXPECT_FALSE(s.find(QStringLiteral("1"))->historyRead);

    const QDateTime later = upgrade.addDays(3);
    s.follow({{QStringLiteral("1"), QStringLiteral("fc-editada"), created}, {QStringLiteral("2"), QStringLiteral("fn"), created.addDays(1)},
              {QStringLiteral("3"), QStringLiteral("fz"), created.addDays(2)}},
             later);
    EXPECT_EQ(s.find(QStringLiteral("1"))->knownSince, upgrade); // edited: the same task
    EXPECT_EQ(s.find(QStringLiteral("3"))->knownSince, later);

    TaskState& t = *s.find(QStringLiteral("2"));
    t.attemptStarted = later;
    t.interruptedAttempts = 2;
    t.historyRead = true;
    s.serviceStart = later.addSecs(-60);
    QTemporaryDir tmp;
    const QString path = tmp.filePath(schedule::kStateFileName);
    s.save(path);
    const ServiceState back = ServiceState::load(path);
    EXPECT_EQ(back.tasks(), s.tasks());
    EXPECT_EQ(back.serviceStart, s.serviceStart);
}

// Two processes record runs in the one file: the service's copy, read before
// a run by hand ended, does not put back its older result when it writes, nor
// an entry it dropped; its own newer result still wins.
TEST(ServiceStateFile, ARunRecordedByAnotherProcessOutlivesTheServicesOlderCopy)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(schedule::kStateFileName);
    const QDateTime t0 = QDateTime::fromString(QStringLiteral("2027-01-03T04:00:00Z"), Qt::ISODate);
    auto result = [](const QDateTime& at, bool ok) { return schedule::RunResult{at, ok, QStringLiteral("m"), 1000, ok ? 10 : -1, 1}; };

    ServiceState service;
    service.task(QStringLiteral("1"), QStringLiteral("f1")).lastResult = result(t0, true);
    service.task(QStringLiteral("1"), QStringLiteral("f1")).lastSuccess = t0;
    service.task(QStringLiteral("9"), QStringLiteral("f9"));
    service.save(path);
    service.retainOnly({QStringLiteral("1")}); // task 9 deleted meanwhile

    // The hand run's record: a failure after the service's success.
    ServiceState::update(path, [&](ServiceState& stored) {
        stored.find(QStringLiteral("1"))->lastResult = result(t0.addSecs(600), false);
    });
    auto write = [&] {
        ServiceState::update(path, [&](ServiceState& stored) {
            service.takeRecordsFrom(stored);
            stored = service;
        }, true);
        return ServiceState::load(path);
    };
    ServiceState back = write();
    EXPECT_EQ(back.find(QStringLiteral("1"))->lastResult, result(t0.addSecs(600), false));
    EXPECT_EQ(back.find(QStringLiteral("1"))->lastSuccess, t0);
    EXPECT_EQ(back.find(QStringLiteral("9")), nullptr);

    service.find(QStringLiteral("1"))->lastResult = result(t0.addSecs(1200), true);
    back = write();
    EXPECT_EQ(back.find(QStringLiteral("1"))->lastResult, result(t0.addSecs(1200), true));

    // A run by hand leaves a damaged file as it is, for the service to set aside.
    testenv::writeText(path, QStringLiteral("{ quebrado"));
    EXPECT_THROW(ServiceState::update(path, [](ServiceState&) {}), platform::Error);
    EXPECT_EQ(testenv::readText(path), QStringLiteral("{ quebrado"));
    back = write();
    EXPECT_EQ(back.find(QStringLiteral("1"))->lastResult, result(t0.addSecs(1200), true));
}
