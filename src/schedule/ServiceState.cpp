/*
 * Remembers, in a JSON file, what has happened to each task's runs, so that the service can go on
 * after a restart. Entries are kept in m_tasks by task name and carry a fingerprint of the
 * definition they belong to. parse() and toJson() are the two directions of the file; load()
 * starts empty when it cannot use the file, while update() reads, changes and saves it under a
 * lock. Names are ids or, failing that, positions, so they can shift when the task list changes:
 * follow() then moves each entry to the task it belongs to.
 */
#include "ServiceState.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>

namespace schedule {

namespace {

// These keys are the file's layout. parse() refuses a file without the version, the task object,
// or a task's fingerprint and attempt count; most other keys may be missing, so a renamed one
// would silently read as having no value.
const QString kVersion = QStringLiteral("versao");
const QString kTasks = QStringLiteral("tarefas");
const QString kFingerprint = QStringLiteral("impressao");
const QString kLastRun = QStringLiteral("ultimaExecucao");
const QString kOccurrence = QStringLiteral("ocorrencia");
const QString kAttempts = QStringLiteral("tentativas");
const QString kCreated = QStringLiteral("criadaEm");
const QString kFirstSeen = QStringLiteral("vistaEm");
const QString kLastResult = QStringLiteral("ultimoResultado");
const QString kLastSuccess = QStringLiteral("ultimoSucesso");
const QString kAt = QStringLiteral("em");
const QString kSuccess = QStringLiteral("sucesso");
const QString kMessage = QStringLiteral("mensagem");
const QString kDurationMs = QStringLiteral("duracaoMs");
const QString kArchiveBytes = QStringLiteral("tamanhoBytes");
const QString kKnownSince = QStringLiteral("conhecidaDesde");
const QString kAttemptStarted = QStringLiteral("tentativaIniciadaEm");
const QString kInterrupted = QStringLiteral("tentativasInterrompidas");
const QString kHistoryRead = QStringLiteral("historicoLido");
const QString kServiceStart = QStringLiteral("servicoIniciadoEm");

// Moments are stored in UTC, so an hour repeated by a clock change stays unambiguous.
QJsonValue momentJson(const std::optional<QDateTime>& m)
{
    // The milliseconds are kept so that a moment read back equals the one written; countAttempt()
    // compares occurrences for equality.
    return m ? QJsonValue(m->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

bool momentFrom(const QJsonValue& v, std::optional<QDateTime>& m)
{
    // A missing key counts as null and succeeds with no value, so files written before a key
    // existed still load. A value of the wrong type or an unreadable date fails.
    if (v.isNull() || v.isUndefined()) {
        m.reset();
        return true;
    }
    if (!v.isString())
        return false;
    const QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!dt.isValid())
        return false;
    m = dt.toLocalTime();
    return true;
}

// DT_HR_ULT_TAREFA is a wall time: kept as one, so that it still matches the
// task's own after a change of the machine's time zone.
QJsonValue wallJson(const std::optional<QDateTime>& m)
{
    return m ? QJsonValue(m->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))) : QJsonValue();
}

bool wallFrom(const QJsonValue& v, std::optional<QDateTime>& m)
{
    if (v.isNull() || v.isUndefined()) {
        m.reset();
        return true;
    }
    if (!v.isString())
        return false;
    const QDateTime dt = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!dt.isValid())
        return false;
    m = dt;
    return true;
}

QJsonValue resultJson(const std::optional<RunResult>& r)
{
    if (!r)
        return QJsonValue();
    // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53, far above a real
    // duration or archive size.
    return QJsonObject{{kAt, momentJson(r->at)},         {kSuccess, r->success},
                       {kMessage, r->message},           {kDurationMs, double(r->durationMs)},
                       {kArchiveBytes, double(r->archiveBytes)}, {kAttempts, r->attempts}};
}

// Absent in a file of an earlier version: no result.
bool resultFrom(const QJsonValue& v, std::optional<RunResult>& r)
{
    r.reset();
    if (v.isNull() || v.isUndefined())
        return true;
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    std::optional<QDateTime> at;
    // The moment and the success flag are what make a result: without either the entry is refused.
    // The other values fall back, the duration and the size to -1, which sets "not recorded" apart
    // from a real 0.
    if (!momentFrom(o.value(kAt), at) || !at || !o.value(kSuccess).isBool())
        return false;
    RunResult out;
    out.at = *at;
    out.success = o.value(kSuccess).toBool();
    out.message = o.value(kMessage).toString();
    out.durationMs = qint64(o.value(kDurationMs).toDouble(-1));
    out.archiveBytes = qint64(o.value(kArchiveBytes).toDouble(-1));
    out.attempts = o.value(kAttempts).toInt();
    r = out;
    return true;
}

// The state of the file, or the reason it cannot be used.
bool parse(const QByteArray& bytes, QMap<QString, TaskState>& tasks, std::optional<QDateTime>& serviceStart,
           QString& reason)
{
    // Fills tasks and serviceStart as it goes, so after a false return they may hold part of the
    // file. Callers must discard them, as load() and fromJson() do.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError) {
        reason = err.errorString();
        return false;
    }
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(kVersion).toInt() != 1 || !root.value(kTasks).isObject()) {
        reason = QStringLiteral("unknown layout");
        return false;
    }
    if (!momentFrom(root.value(kServiceStart), serviceStart)) {
        reason = QStringLiteral("bad service start");
        return false;
    }
    const QJsonObject all = root.value(kTasks).toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        TaskState s;
        const QJsonValue attempts = o.value(kAttempts);
        // The momentFrom(), wallFrom() and resultFrom() calls in this condition also fill s. The
        // attempt count must be a whole number from 0 up that fits an int: 2.5 differs from its
        // int form and is refused. One bad entry refuses the whole file, not just that task.
        if (!it.value().isObject() || !o.value(kFingerprint).isString() || !attempts.isDouble()
            || attempts.toDouble() < 0 || attempts.toDouble() != double(attempts.toInt())
            || !momentFrom(o.value(kLastRun), s.lastRun) || !momentFrom(o.value(kOccurrence), s.occurrence)
            || !wallFrom(o.value(kCreated), s.created) || !momentFrom(o.value(kFirstSeen), s.firstSeen)
            || !resultFrom(o.value(kLastResult), s.lastResult) || !momentFrom(o.value(kLastSuccess), s.lastSuccess)
            || !momentFrom(o.value(kKnownSince), s.knownSince) || !momentFrom(o.value(kAttemptStarted), s.attemptStarted)) {
            reason = QStringLiteral("bad entry for task %1").arg(it.key());
            return false;
        }
        s.fingerprint = o.value(kFingerprint).toString();
        s.attempts = attempts.toInt();
        // Read leniently, unlike the attempt count: a missing or negative number becomes 0, and a
        // missing history flag below becomes false.
        s.interruptedAttempts = std::max(0, o.value(kInterrupted).toInt());
        s.historyRead = o.value(kHistoryRead).toBool();
        tasks.insert(it.key(), s);
    }
    return true;
}

} // namespace

// Gives one id per TAREFA_ID_TAREFA element, in file order, and an empty one where the id is
// missing or not plain text. The empty places matter, because taskNames() builds names from
// positions in this list.
QStringList writtenTaskIds(const QByteArray& tarefasXml)
{
    QStringList ids;
    QXmlStreamReader xml(tarefasXml);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"TAREFA_ID_TAREFA") {
            ids << QString();
        } else if (xml.name() == u"TAREFA_ID" && !ids.isEmpty()) {
            // Only a plain text value counts, as for the reader of the file.
            QString text;
            bool plain = true;
            // Reads up to the end tag of TAREFA_ID. A child element is skipped whole, as its own
            // end tag would otherwise end this loop too early.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement())
                    break;
                if (xml.isCharacters())
                    text += xml.text();
                else if (xml.isStartElement()) {
                    plain = false;
                    xml.skipCurrentElement();
                }
            }
            ids.last() = plain ? text.trimmed() : QString();
        }
    }
    // A broken file throws rather than returning the ids read so far, since a shortened list would
    // look as if the later tasks had been removed.
    if (xml.hasError())
        throw platform::Error(QStringLiteral("Tarefas.xml: %1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber()));
    return ids;
}

// An id serves as a name only if it is unique, not empty and does not start with "@", which is
// kept for positions so that the two kinds cannot collide. Every holder of a repeated id loses it:
// the ids 7, empty, 7, 9 give the names @1, @2, @3, 9.
QStringList taskNames(const QStringList& writtenIds)
{
    QHash<QString, int> count;
    for (const QString& id : writtenIds)
        ++count[id];
    QStringList names;
    for (int i = 0; i < writtenIds.size(); ++i) {
        const QString& id = writtenIds[i];
        const bool usable = !id.isEmpty() && !id.startsWith(QLatin1Char('@')) && count.value(id) == 1;
        names << (usable ? id : QStringLiteral("@%1").arg(i + 1));
    }
    return names;
}

// Exact names come first; after that "@N" finds the Nth task even if it has an id of its own. With
// the names @1, @2, @3, 9, both "9" and "@4" give index 3.
int findTask(const QStringList& names, const QString& name)
{
    const int i = names.indexOf(name);
    if (i >= 0)
        return i;
    if (name.startsWith(QLatin1Char('@'))) {
        bool ok = false;
        const int n = name.mid(1).toInt(&ok);
        // Comparing with the number written back accepts one spelling per position: "@4" is found,
        // "@04" is not.
        if (ok && n >= 1 && n <= names.size() && name.mid(1) == QString::number(n))
            return n - 1;
    }
    return -1;
}

// Only the fields marked as identity count, so editing another field leaves the fingerprint as it
// was. The order of taskFields() counts too: reordering it would change the fingerprints, and
// follow() would then take tasks for edited ones. The leading 2 keeps this form apart from the
// former one, which starts with 1.
QString taskFingerprint(const store::Task& task, const QString& extra)
{
    // A JSON array keeps the values apart whatever they contain.
    QJsonArray fields{2};
    for (const store::TaskField& f : store::taskFields())
        if (f.identity)
            fields.append(f.value(task));
    fields.append(extra);
    return QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(fields).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
            .toHex());
}

// Rebuilds the hash of the earlier form, so that entries stored with it can still be recognised.
// It works only while the values, their order and their text forms stay exactly as they are,
// including -1 for a null period or week and the database name appearing twice.
QString formerTaskFingerprint(const store::Task& task, const QString& problem)
{
    const auto timeText = [](const QTime& t) { return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : QString(); };
    // A task that could not be scheduled was fingerprinted with the new-record
    // values in place of its own.
    const store::Task t = problem.isEmpty() ? task : store::Task{};
    // The creation time, database name and attempt limit come from the task itself even when it
    // has a problem; only the schedule fields are replaced by the new-record values.
    const QString created = task.dtHrUltTarefa.isValid() ? task.dtHrUltTarefa.toString(Qt::ISODate) : QString();
    const QChar sep(0x1f);
    QJsonArray fields{1, t.status, t.idTarefa, t.periodicidade.value_or(-1), t.semanaMes.value_or(-1)};
    for (const bool day : t.dias)
        fields.append(day);
    fields.append(timeText(t.horario));
    fields.append(t.frequenciaDia);
    fields.append(t.intervaloHora);
    fields.append(timeText(t.horaIni));
    fields.append(timeText(t.horaFin));
    fields.append(task.databaseName);
    fields.append(task.databaseName + sep + created + sep + QString::number(std::max(1, task.qtdTentativas)) + sep
                  + problem);
    return QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(fields).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
            .toHex());
}

// Returns the number of this attempt within its occurrence. Two calls for 08:00 give 1 and 2; a
// call for 09:00 then starts again at 1.
int TaskState::countAttempt(const QDateTime& at)
{
    if (!occurrence || *occurrence != at) {
        occurrence = at;
        attempts = 0;
    }
    return ++attempts;
}

// Does not throw for an unusable file. A missing file gives an empty state and an empty reason;
// one that cannot be opened or parsed gives an empty state with the reason, and the file is moved
// aside so that the next save does not overwrite it.
ServiceState ServiceState::load(const QString& path, LoadOutcome* outcome)
{
    ServiceState state;
    LoadOutcome local;
    LoadOutcome& out = outcome ? *outcome : local;
    out = {};
    if (!QFileInfo::exists(path))
        return state;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        f.close();
        if (parse(bytes, state.m_tasks, state.serviceStart, out.reason))
            return state;
    } else {
        out.reason = f.errorString();
    }
    // Kept for a person to look at; the service goes on without it.
    state.m_tasks.clear();
    // parse() may have read this moment and some of the tasks before it failed, so both are
    // dropped.
    state.serviceStart.reset();
    const QString base = path + QStringLiteral(".danificado-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString aside = base;
    // The stamp goes down to the second, so a second file set aside within the same one gets "_2",
    // the next "_3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QLatin1Char('_') + QString::number(n);
    // If the rename fails, setAside stays empty while reason is still filled, which lets the
    // caller tell the two cases apart.
    if (QFile::rename(path, aside))
        out.setAside = aside;
    return state;
}

std::optional<ServiceState> ServiceState::fromJson(const QByteArray& bytes, QString* reason)
{
    ServiceState state;
    QString why;
    if (parse(bytes, state.m_tasks, state.serviceStart, why))
        return state;
    if (reason)
        *reason = why;
    return std::nullopt;
}

// A new field of TaskState has to be added both here and in parse(), or it is lost at the next
// save.
QByteArray ServiceState::toJson() const
{
    QJsonObject all;
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        const TaskState& s = it.value();
        all.insert(it.key(), QJsonObject{{kFingerprint, s.fingerprint},
                                         {kCreated, wallJson(s.created)},
                                         {kFirstSeen, momentJson(s.firstSeen)},
                                         {kLastRun, momentJson(s.lastRun)},
                                         {kOccurrence, momentJson(s.occurrence)},
                                         {kAttempts, s.attempts},
                                         {kLastResult, resultJson(s.lastResult)},
                                         {kLastSuccess, momentJson(s.lastSuccess)},
                                         {kKnownSince, momentJson(s.knownSince)},
                                         {kAttemptStarted, momentJson(s.attemptStarted)},
                                         {kInterrupted, s.interruptedAttempts},
                                         {kHistoryRead, s.historyRead}});
    }
    return QJsonDocument(QJsonObject{{kVersion, 1}, {kServiceStart, momentJson(serviceStart)}, {kTasks, all}})
        .toJson(QJsonDocument::Indented);
}

// Takes no lock itself; update() holds one around the whole of reading, changing and saving.
void ServiceState::save(const QString& path) const
{
    platform::writeFileAtomically(path, toJson());
}

// The lock is held from the read to the write, so that two programs changing the file cannot undo
// each other's change. change runs under it and should be short, as others give up after 5
// seconds. If it throws, nothing is saved and the lock is released. A missing file hands it an
// empty state.
void ServiceState::update(const QString& path, const std::function<void(ServiceState&)>& change, bool replaceUnreadable)
{
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(0); // a holder is found dead by its process, never by age
    if (!lock.tryLock(5000))
        throw platform::Error(lock.error() == QLockFile::LockFailedError
                             ? QStringLiteral("estado em uso por outro programa : ") + path
                             : QStringLiteral("não foi possível criar o bloqueio de ") + path);
    ServiceState state;
    if (QFileInfo::exists(path)) {
        QFile f(path);
        QString why;
        if (!f.open(QIODevice::ReadOnly))
            why = f.errorString();
        else if (auto read = fromJson(f.readAll(), &why))
            state = std::move(*read);
        // With replaceUnreadable, change starts from an empty state and the save then replaces the
        // unreadable file.
        if (!why.isEmpty() && !replaceUnreadable)
            throw platform::Error(QStringLiteral("%1 : %2").arg(path, why));
    }
    change(state);
    state.save(path);
}

// Merges what another copy has recorded into this one, for tasks with the same name and the same
// fingerprint. Only the newer result, the later success and the higher interruption count are
// taken; lastRun, occurrence and attempts stay as this copy has them. Merging the same copy twice
// changes nothing more: counts of 1 and 3 give 3, not 4.
void ServiceState::takeRecordsFrom(const ServiceState& stored)
{
    if (!serviceStart)
        serviceStart = stored.serviceStart;
    for (auto it = stored.m_tasks.begin(); it != stored.m_tasks.end(); ++it) {
        const TaskState& theirs = it.value();
        const auto mine = m_tasks.find(it.key());
        // An entry this copy dropped belongs to a task that is gone.
        if (mine == m_tasks.end() || mine.value().fingerprint != theirs.fingerprint)
            continue;
        TaskState& s = mine.value();
        if (theirs.lastResult && (!s.lastResult || theirs.lastResult->at > s.lastResult->at))
            s.lastResult = theirs.lastResult;
        if (theirs.lastSuccess && (!s.lastSuccess || *theirs.lastSuccess > *s.lastSuccess))
            s.lastSuccess = theirs.lastSuccess;
        s.interruptedAttempts = std::max(s.interruptedAttempts, theirs.interruptedAttempts);
    }
}

// Creates the entry if there is none, and empties it if the definition changed. History that
// should survive an edit must therefore go through follow() first. The reference points into the
// map and must not be used after the entry is removed.
TaskState& ServiceState::task(const QString& name, const QString& fingerprint)
{
    TaskState& s = m_tasks[name];
    if (s.fingerprint != fingerprint) {
        s = TaskState{};
        s.fingerprint = fingerprint;
    }
    return s;
}

// Unlike task(), it never creates an entry and does not compare fingerprints: null means that the
// name is unknown.
const TaskState* ServiceState::find(const QString& name) const
{
    const auto it = m_tasks.constFind(name);
    return it == m_tasks.constEnd() ? nullptr : &it.value();
}

TaskState* ServiceState::find(const QString& name)
{
    const auto it = m_tasks.find(name);
    return it == m_tasks.end() ? nullptr : &it.value();
}

void ServiceState::retainOnly(const QStringList& names)
{
    for (auto it = m_tasks.begin(); it != m_tasks.end();)
        it = names.contains(it.key()) ? std::next(it) : m_tasks.erase(it);
}

// Rebuilds m_tasks for the current task list and returns old name to new name for each entry kept,
// including those whose name did not change. If the first of three tasks without usable ids is
// removed, the entry "@3" moves to "@2". Entries that no task takes are dropped.
QHash<QString, QString> ServiceState::follow(const std::vector<TaskIdentity>& tasks, const QDateTime& now)
{
    QMap<QString, TaskState> before;
    before.swap(m_tasks);
    QHash<QString, QString> moved;
    std::vector<bool> placed(tasks.size(), false);
    // Each unplaced task takes an entry that matches it: first the one under
    // its own name, then any other, so that no task takes another's entry.
    auto adopt = [&](const std::function<bool(const TaskIdentity&, const QString&, const TaskState&)>& match,
                     const std::function<void(TaskState&)>& update) {
        // Map order is text order, so "@10" comes before "@2". If both tasks had the same
        // definition, a single search would give "@2" the entry of "@10"; the pass over own names
        // prevents that.
        for (const bool ownName : {true, false}) {
            for (size_t i = 0; i < tasks.size(); ++i) {
                if (placed[i])
                    continue;
                const TaskIdentity& t = tasks[i];
                auto it = before.end();
                if (ownName) {
                    it = before.find(t.name);
                    if (it != before.end() && !match(t, it.key(), it.value()))
                        it = before.end();
                } else {
                    for (it = before.begin(); it != before.end() && !match(t, it.key(), it.value()); ++it) {
                    }
                }
                if (it == before.end())
                    continue;
                // The key and the value are copied out before the erase below, which makes the
                // iterator invalid. Removing the entry also means that no second task can take it.
                moved.insert(it.key(), t.name);
                placed[i] = true;
                TaskState& s = m_tasks[t.name] = it.value();
                before.erase(it);
                update(s);
            }
        }
    };

    // Unchanged, or renumbered: the same definition.
    adopt(
        [](const TaskIdentity& t, const QString&, const TaskState& s) {
            // This match runs for all tasks before the one for edited tasks, so an exact match
            // wins over a mere shared name or creation time. The empty check keeps a task without
            // a former fingerprint from matching an entry whose own is empty.
            return s.fingerprint == t.fingerprint
                   || (!t.formerFingerprint.isEmpty() && s.fingerprint == t.formerFingerprint);
        },
        [](TaskState&) {});
    // Edited: the runs of the earlier definition stay done; only what comes due from now is owed.
    adopt(
        [](const TaskIdentity& t, const QString& name, const TaskState& s) {
            // Once an entry has a creation time, the name no longer counts: a new task that reuses
            // an old id but was created at another moment does not inherit its history. Only an
            // entry without one is matched by name.
            return s.created ? t.created && *s.created == *t.created : name == t.name;
        },
        [&](TaskState& s) { s.firstSeen = now; });

    for (size_t i = 0; i < tasks.size(); ++i) {
        const TaskIdentity& t = tasks[i];
        TaskState& s = m_tasks[t.name];
        if (!placed[i])
            s = TaskState{};
        // Written for adopted entries too, so that an edited task, or one recognised by its former
        // fingerprint, matches by its current one next time.
        s.fingerprint = t.fingerprint;
        s.created = t.created;
        // A task never known, or known from a file of the older form: owed since its creation, as before.
        if (!s.firstSeen)
            s.firstSeen = t.created;
        // Set once and then carried along with the entry, so it stays the same through edits and
        // renumbering, while an edit moves firstSeen to now.
        if (!s.knownSince)
            s.knownSince = now;
    }
    return moved;
}

} // namespace schedule
