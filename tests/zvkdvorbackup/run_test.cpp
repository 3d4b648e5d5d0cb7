// zvkdvorbackup against the real Firebird server, gbak and an SMTP server:
// a run by hand, its copy, retention and history; failing attempts and their
// one notice; SIGTERM during a run; the scheduled service running a due task
// while the window rewrites the task file.
#include "ServiceFixture.h"

#include "schedule/ServiceState.h"
#include "schedule/TaskRuns.h"

#include "backup/BackupFixture.h"
#include "store/BackupHistory.h"
#include "mail/SmtpServer.h"
#include "platform/SafeFile.h"
#include "zvkdvorbackup/Service.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

namespace {

using namespace testenv;

// An unreadable or missing file yields an empty array, which cannot equal the 32 bytes of a real
// SHA-256 digest, so a copy that is not there shows up as a mismatch against the digest of an
// archive that is.
QByteArray sha(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    // Given the device, the hash reads it to its end by itself, so the archive is not loaded whole
    // into memory.
    h.addData(&f);
    return h.result();
}

// Dates a file back, as an administrator would with touch -d.
void dateBack(const QString& path, const QString& when)
{
    // The assertion returns from this helper alone. A failed touch marks the test as failed, but
    // the caller's next lines still run.
    ASSERT_EQ(QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-d"), when, path}), 0);
}

// The pids of the gbak processes whose parent is pid.
QList<qint64> gbakChildren(qint64 pid)
{
    // Walks /proc and reads the stat file of each directory there. An entry without one, or a
    // process that ended between the listing and the open, is skipped. The result is a snapshot,
    // so a caller waiting for gbak has to ask repeatedly.
    QList<qint64> out;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        QFile stat(dir + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString s = QString::fromLatin1(stat.readAll());
        // The command name stands in parentheses and may itself contain spaces or parentheses, so
        // the fields are counted from the last closing one. For "4321 (gbak) S 4300 ..." that is
        // index 10: comm is the 4 characters from index 6, and rest starts at index 12 with the
        // state "S", followed by the parent pid 4300 at index 1.
        const qsizetype close = s.lastIndexOf(QLatin1Char(')'));
        const QString comm = s.mid(s.indexOf(QLatin1Char('(')) + 1, close - s.indexOf(QLatin1Char('(')) - 1);
        const QStringList rest = s.mid(close + 2).split(QLatin1Char(' '));
        if (comm == QStringLiteral("gbak") && rest.size() > 1 && rest.at(1).toLongLong() == pid)
            out << QFileInfo(dir).fileName().toLongLong();
    }
    return out;
}

// A process that has ended but was not yet reaped by its parent still has a stat file, with state
// Z. It counts as ended here, as does a pid with no stat file.
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QString s = QString::fromLatin1(stat.readAll());
    return !s.mid(s.lastIndexOf(QLatin1Char(')')) + 2).startsWith(QLatin1Char('Z'));
}

// Prepares both folders with old files, makes one run through the real program, then compares what
// is left in the folders, the history, the activity log and the state file. The name of the new
// archive, taken from the folder listing, ties these checks together.
TEST_F(ServiceRun, RunByHandCopiesKeepsHistoryAndDeletesOnlyOldRuns)
{
    criaBanco(banco);
    profiles();
    TaskXml t;
    t.attempts = 2;
    tasks({t});

    // Older runs and files that are not a run's, dated back beyond 7 days.
    const QString old = QStringLiteral("30 days ago");
    // The first three names have the form of a run of ERP: archive, verbose log and .rst file. The
    // other three must survive although they are just as old: one has no time stamp after ERP, and
    // two carry another backup's name, ERPX and OUTRO.
    for (const char* name : {"ERP202001010000.ZIP", "Verbose_ERP202001010000.log", "ERP202001010000.rst",
                             "ERP_notas.txt", "ERPX202001010000.ZIP", "OUTRO202001010000.fbk"})
        writeText(em(QString::fromLatin1(name)), QStringLiteral("x"));
    // The stamp in this name is from 2020 but the file keeps today's modification time. It must
    // stay, which shows that the age of the file counts and not the date in its name.
    writeText(em(QStringLiteral("ERP202001020000.ZIP")), QStringLiteral("recent"));
    // Dating back has to follow the writing, because writing a file sets its modification time to
    // now.
    for (const char* name : {"ERP202001010000.ZIP", "Verbose_ERP202001010000.log", "ERP202001010000.rst",
                             "ERP_notas.txt", "ERPX202001010000.ZIP", "OUTRO202001010000.fbk"})
        dateBack(em(QString::fromLatin1(name)), old);
    // The copy folder gets one old run, which must go, and one old file that is no run, which must
    // stay.
    for (const char* name : {"ERP202001010000.ZIP", "leia-me.txt"}) {
        writeText(pastaCopia + QLatin1Char('/') + QString::fromLatin1(name), QStringLiteral("x"));
        dateBack(pastaCopia + QLatin1Char('/') + QString::fromLatin1(name), old);
    }

    const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}));
    ASSERT_EQ(e.code, 0) << e.out.toStdString() << e.err.toStdString();
    EXPECT_TRUE(e.out.contains(QStringLiteral("Inicializa Backup ERP")));
    EXPECT_TRUE(e.out.contains(QStringLiteral("Backup Executado com Sucesso!")));
    EXPECT_TRUE(e.out.contains(QStringLiteral("Cópia do backup conferida em")));

    // The new archive (no backup file beside it), next to what may not go.
    const QStringList zips = files(pastaBackup, QStringLiteral("ERP????????????.ZIP"));
    // The pattern asks for exactly 12 characters between ERP and .ZIP, so ERPX202001010000.ZIP,
    // with 13, is not counted. The two left are the recent file and the new archive; once the
    // first is confirmed as the 2020 name, the last is this run's.
    ASSERT_EQ(zips.size(), 2) << zips.join(QLatin1Char(' ')).toStdString();
    const QString run = zips.last();
    EXPECT_EQ(zips.first(), QStringLiteral("ERP202001020000.ZIP"));
    EXPECT_EQ(files(pastaBackup, QStringLiteral("*.fbk")), QStringList{QStringLiteral("OUTRO202001010000.fbk")});
    for (const char* kept : {"ERP_notas.txt", "ERPX202001010000.ZIP"})
        EXPECT_TRUE(QFileInfo::exists(em(QString::fromLatin1(kept)))) << kept;
    for (const char* gone : {"ERP202001010000.ZIP", "Verbose_ERP202001010000.log", "ERP202001010000.rst"})
        EXPECT_FALSE(QFileInfo::exists(em(QString::fromLatin1(gone)))) << gone;

    // The copy: same bytes under the same name; its folder keeps only what it may.
    EXPECT_EQ(sha(pastaCopia + QLatin1Char('/') + run), sha(em(run)));
    // Comparing the whole listing also proves that the old ERP202001010000.ZIP was deleted from
    // the copy folder.
    EXPECT_EQ(files(pastaCopia, QStringLiteral("*")), (QStringList{run, QStringLiteral("leia-me.txt")}));

    const auto h = history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].STATUS, 1);
    EXPECT_EQ(h[0].BACKUP_NAME, QStringLiteral("ERP"));
    EXPECT_EQ(h[0].DATABASE_NAME, banco);
    EXPECT_EQ(h[0].MSG_BACKUP, QStringLiteral("Backup Executado com Sucesso!"));
    // Dropping the 4 characters of ".ZIP" gives the run's base name: ERP202701031015.ZIP belongs
    // to Verbose_ERP202701031015.log. Only the end is compared, since the recorded value may have
    // a folder in front.
    EXPECT_TRUE(h[0].VERBOSE_FILE.endsWith(QStringLiteral("Verbose_") + run.chopped(4) + QStringLiteral(".log")));

    // The same lines are in the activity log; the window's files are untouched.
    const QString log = readText(dm->activityLog().fileName(QDate::currentDate()));
    EXPECT_TRUE(log.contains(QStringLiteral("Inicializa Backup ") + run.chopped(4)));
    // By hand: the run's end is in the state, with no occurrence of the schedule.
    const auto state = schedule::ServiceState::load(dataFolder + QLatin1Char('/') + schedule::kStateFileName);
    const schedule::TaskState* s = state.find(QStringLiteral("1"));
    // Has to be an ASSERT: the lines below dereference both the pointer and the optional.
    ASSERT_TRUE(s && s->lastResult);
    EXPECT_TRUE(s->lastResult->success);
    EXPECT_GT(s->lastResult->durationMs, 0);
    EXPECT_GT(s->lastResult->archiveBytes, 0);
    // This run is both the latest and the latest good one, so the two moments must be the same
    // value.
    EXPECT_EQ(s->lastSuccess, s->lastResult->at);
    EXPECT_FALSE(s->lastRun);
    EXPECT_FALSE(s->occurrence);
    EXPECT_EQ(s->attempts, 0);
}

// A good run comes first, so that there is an archive to lose and a history entry to count from.
// The password is then replaced and the same task run again, which makes every attempt fail in
// gbak rather than in the preparation of the test.
TEST_F(ServiceRun, WrongPasswordFailsEveryAttemptMailsOneNoticeAndKeepsTheGoodBackup)
{
    SmtpServer server(SmtpServer::Modo::Auth, tmp.path(), {{}, {}, true});
    ASSERT_GT(server.port(), 0) << server.falha().toStdString();
    criaBanco(banco);
    profiles();
    mailAccount(server.port());
    TaskXml t;
    t.attempts = 3;
    tasks({t});
    ASSERT_EQ(runService(args({QStringLiteral("--run"), QStringLiteral("1")})).code, 0);
    const QStringList good = files(pastaBackup, QStringLiteral("ERP*.ZIP"));
    ASSERT_EQ(good.size(), 1);

    const QString wrong = QStringLiteral("Errada-9x7Q");
    setPassword(wrong);
    const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1"), QStringLiteral("--retry-pause"),
                                    QStringLiteral("1")}));
    EXPECT_EQ(e.code, 1) << e.out.toStdString() << e.err.toStdString();
    // Start and end lines are printed once per attempt, so three of each show that all attempts
    // ran and that each was closed before the program gave up.
    EXPECT_EQ(e.out.count(QStringLiteral("Inicializa Backup ERP")), 3);
    EXPECT_EQ(e.out.count(QStringLiteral("Finaliza Backup ERP")), 3);
    EXPECT_TRUE(e.out.contains(QStringLiteral("Tarefa 1: tentativa 3 de 3 falhou")));
    EXPECT_FALSE(e.out.contains(wrong));

    const auto h = history();
    // One entry from the good run and one for the failed run as a whole: three attempts do not
    // make three entries. The newest entry is the last.
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].STATUS, 0);
    EXPECT_EQ(h[1].BACKUP_NAME, QStringLiteral("ERP"));

    // One notice, to the recipients of backup failures only, naming what failed and no password.
    const auto mails = server.recebidas();
    // The server has been listening since before the good run, so a count of 1 also shows that the
    // success sent no mail.
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].rcptTos, (QStringList{QStringLiteral("backup@exemplo.com.br"), QStringLiteral("ambos@exemplo.com.br")}));
    EXPECT_EQ(mails[0].login, SmtpServer::usuario());
    EXPECT_TRUE(mails[0].subject.contains(QStringLiteral("Falha no backup de ERP")));
    EXPECT_TRUE(mails[0].body.contains(banco)) << mails[0].body.toStdString();
    EXPECT_TRUE(mails[0].body.contains(QStringLiteral("Tentativas: 3")));
    EXPECT_TRUE(mails[0].body.contains(QStringLiteral("gbak")));
    EXPECT_FALSE(mails[0].raw.contains(wrong.toUtf8()));
    EXPECT_FALSE(mails[0].raw.contains(SmtpServer::senha().toUtf8()));

    // The earlier good backup stays; the failed attempts leave no backup file.
    EXPECT_EQ(files(pastaBackup, QStringLiteral("ERP*.ZIP")), good);
    EXPECT_TRUE(files(pastaBackup, QStringLiteral("*.fbk")).isEmpty());
}

// The copy folder missing, or a file in its place: the second copy the
// administrator asked for is not there, so the run failed (exit 1, history,
// notice to the backup recipients) and retention leaves every older run; the
// good archive in the backup folder stays.
TEST_F(ServiceRun, CopyThatCannotBeMadeFailsTheRunAndKeepsEverything)
{
    SmtpServer server(SmtpServer::Modo::Auth, tmp.path(), {{}, {}, true});
    ASSERT_GT(server.port(), 0) << server.falha().toStdString();
    criaBanco(banco);
    profiles();
    mailAccount(server.port());
    tasks({TaskXml{}});
    // At 30 days this archive is past the retention period and would be deleted after a good run.
    // Its survival in both cases is what shows that retention was skipped.
    const QString old = em(QStringLiteral("ERP202001010000.ZIP"));
    writeText(old, QStringLiteral("x"));
    dateBack(old, QStringLiteral("30 days ago"));

    // The order matters: the first case removes the copy folder, which frees its path for the
    // plain file that the second case writes there.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"missing", [&] { ASSERT_TRUE(QDir(pastaCopia).removeRecursively()); }},
        {"a file", [&] { writeText(pastaCopia, QStringLiteral("not a folder")); }},
    };
    // History and mail server are shared by both cases, so their expected sizes grow with this
    // count: 1 after the first case, 2 after the second.
    size_t runs = 0;
    for (const auto& [name, breakCopy] : cases) {
        SCOPED_TRACE(name);
        breakCopy();
        const QStringList before = files(pastaBackup, QStringLiteral("ERP2*.ZIP"));
        const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}));
        EXPECT_EQ(e.code, 1) << e.out.toStdString() << e.err.toStdString();
        ++runs;
        EXPECT_TRUE(e.out.contains(QStringLiteral("Erro na cópia do backup para ") + pastaCopia)) << e.out.toStdString();

        const auto h = history();
        ASSERT_EQ(h.size(), runs);
        EXPECT_EQ(h.back().STATUS, 0);
        EXPECT_TRUE(h.back().MSG_BACKUP.contains(QStringLiteral("cópia do backup para ") + pastaCopia))
            << h.back().MSG_BACKUP.toStdString();

        const auto mails = server.recebidas();
        ASSERT_EQ(mails.size(), qsizetype(runs));
        EXPECT_EQ(mails.last().rcptTos,
                  (QStringList{QStringLiteral("backup@exemplo.com.br"), QStringLiteral("ambos@exemplo.com.br")}));
        EXPECT_TRUE(mails.last().body.contains(pastaCopia)) << mails.last().body.toStdString();

        // The archive itself was made before the copy failed, so each run adds one: from 1 to 2 in
        // the first case, counting the old file, and from 2 to 3 in the second.
        EXPECT_EQ(files(pastaBackup, QStringLiteral("ERP2*.ZIP")).size(), before.size() + 1);
        EXPECT_TRUE(QFileInfo::exists(old));
    }
}

// Uses the big database so that gbak is still at work when the signal arrives; with a small one
// the run could be over before the poll below sees it.
TEST_F(ServiceRun, SigtermDuringARunEndsGbakAndLeavesNoHalfFiles)
{
    ASSERT_TRUE(QFile::copy(bigDatabase(), banco));
    // The copy takes over the permissions of its source. They are opened to everyone because the
    // database server, which may run under another account, has to read and write the file.
    QFile::setPermissions(banco, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                     | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    profiles(firebirdPassword(), false);
    tasks({TaskXml{}});

    QProcess p;
    p.start(serviceProgram(), args({QStringLiteral("--run"), QStringLiteral("1")}));
    ASSERT_TRUE(p.waitForStarted());
    // As soon as gbak writes the backup file.
    QList<qint64> gbak;
    // Polls every 10 ms until gbak is a child of the program and its backup file exists, so the
    // signal falls in the middle of the writing. The loop also ends when the program does or after
    // 60 s. The pids of the last poll are kept to check after the stop.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && p.state() == QProcess::Running) {
        gbak = gbakChildren(p.processId());
        if (!gbak.isEmpty() && !files(pastaBackup, QStringLiteral("*.fbk")).isEmpty())
            break;
        QThread::msleep(10);
    }
    ASSERT_FALSE(gbak.isEmpty()) << "gbak never ran: " << p.readAllStandardOutput().toStdString();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // QProcess reports a death by signal as CrashExit. NormalExit with code 1 therefore means that
    // the program handled SIGTERM and returned by itself.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("execução interrompida"))) << out.toStdString();
    for (qint64 pid : gbak)
        EXPECT_FALSE(alive(pid)) << "gbak " << pid << " still runs";
    EXPECT_TRUE(files(pastaBackup, QStringLiteral("*.fbk")).isEmpty());
    EXPECT_TRUE(files(pastaBackup, QStringLiteral("*.FDB")).isEmpty());
    EXPECT_TRUE(files(pastaBackup, QStringLiteral("*.ZIP")).isEmpty());
    EXPECT_TRUE(history().empty()); // an interrupted run is no outcome
}

// Starts the program without --run, so the schedule decides what runs. The task file and the
// password are changed once the run has begun; a run that picked up either change would show in
// the history as OUTRO or as a failure.
TEST_F(ServiceRun, ServiceRunsADueTaskAndTheWindowRewritingTheTaskFileChangesNothingOfTheRun)
{
    ASSERT_TRUE(QFile::copy(bigDatabase(), banco));
    QFile::setPermissions(banco, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                     | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    profiles(firebirdPassword(), false);
    // Due two minutes ago, created yesterday: owed at the start.
    const QDateTime now = QDateTime::currentDateTime();
    TaskXml t;
    t.id = QStringLiteral("5");
    // Started at 14:30, the task is due at 14:28 and was created yesterday at 14:30. Yesterday's
    // 14:28 lies before its creation, so exactly one occurrence is owed. Just after midnight this
    // still holds: at 00:01 the one owed is yesterday's 23:59.
    t.horario = now.addSecs(-120).time();
    t.created = now.addDays(-1);
    tasks({t});

    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(serviceProgram(), args({}));
    ASSERT_TRUE(p.waitForStarted());
    QString out;
    // Collects the output in out across calls and looks for the text in all of it, so a line that
    // arrived during an earlier wait still counts. It reads in slices of 100 ms and gives up early
    // if the program ends.
    auto waitFor = [&](const QString& text, int ms) {
        QDeadlineTimer d(ms);
        while (!out.contains(text) && !d.hasExpired() && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            out += QString::fromUtf8(p.readAllStandardOutput());
        }
        return out.contains(text);
    };
    ASSERT_TRUE(waitFor(QStringLiteral("Inicializa Backup ERP"), 60000)) << out.toStdString();

    // The window saves meanwhile: the task now names another database and has one attempt.
    TaskXml changed = t;
    // These changes must come after the start line was seen; made earlier, they would simply be
    // the settings of the run.
    changed.database = QStringLiteral("OUTRO");
    changed.attempts = 1;
    tasks({changed});
    setPassword(QStringLiteral("Errada"));

    ASSERT_TRUE(waitFor(QStringLiteral("concluída com sucesso"), 120000)) << out.toStdString();
    // The reread may be reported before or after the success line. Either order passes, because
    // the search covers everything received so far.
    EXPECT_TRUE(waitFor(QStringLiteral("Tarefas relidas"), 5000)) << out.toStdString();
    const auto h = history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].STATUS, 1);
    EXPECT_EQ(h[0].BACKUP_NAME, QStringLiteral("ERP"));
    EXPECT_EQ(files(pastaBackup, QStringLiteral("ERP*.ZIP")).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(dataFolder + QLatin1Char('/') + schedule::kStateFileName));

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    out += QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // A stopped service exits with 0, unlike an interrupted run by hand, which exits with 1.
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("Serviço ZVKDVORBACKUP parado"))) << out.toStdString();
    // The rewritten task keeps its time and creation date, so a second start line would mean that
    // the reread made the same occurrence due again.
    EXPECT_EQ(out.count(QStringLiteral("Inicializa Backup")), 1);
}

// A failure notice to a mail server that never answers, or never ends its
// reply, holds neither the service nor its stop: SIGTERM ends it at once.
TEST_F(ServiceRun, SigtermWhileANoticeIsSentEndsAtOnceWhateverTheMailServerDoes)
{
    criaBanco(banco);
    profiles(QStringLiteral("Errada-3k"), false);
    TaskXml t;
    t.attempts = 1;
    tasks({t});
    // The mail account is written once. The second pass edits only its port, because each pass has
    // a new server with a port of its own.
    bool accountWritten = false;
    for (SmtpServer::Modo modo : {SmtpServer::Modo::Silent, SmtpServer::Modo::Endless}) {
        SCOPED_TRACE(int(modo));
        SmtpServer server(modo, tmp.path(), {{}, {}, true});
        ASSERT_GT(server.port(), 0) << server.falha().toStdString();
        if (!accountWritten) {
            mailAccount(server.port());
            accountWritten = true;
        } else {
            store::Table& c = dm->cdsConfig;
            c.first();
            c.edit();
            c.setValue(QStringLiteral("PORTA"), QString::number(server.port()));
            c.post();
        }

        QProcess p;
        p.start(serviceProgram(), args({QStringLiteral("--run"), QStringLiteral("1")}));
        ASSERT_TRUE(p.waitForStarted());
        QString out;
        QDeadlineTimer d(60000);
        // The failure line is awaited first because the notice follows from it; a signal sent
        // earlier would interrupt the attempt instead of the mail.
        const QString failed = QStringLiteral("tentativa 1 de 1 falhou");
        while (!out.contains(failed) && !d.hasExpired() && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            out += QString::fromUtf8(p.readAllStandardOutput());
        }
        ASSERT_TRUE(out.contains(failed)) << out.toStdString();
        QThread::msleep(500); // the notice is on its way
        ::kill(pid_t(p.processId()), SIGTERM);
        // Well inside the unit's stop timeout, and far from the mail's 30 s deadline.
        const bool ended = p.waitForFinished(15000);
        // A program that did not stop is killed so that it does not outlive the pass. The failure
        // is recorded below with EXPECT, which lets the other server mode be tested too.
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        out += QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(ended) << out.toStdString();
        EXPECT_EQ(p.exitCode(), 1);
        // The failed run must already be in the history although its notice was cut off, so the
        // record does not depend on the mail being delivered.
        EXPECT_EQ(history().back().STATUS, 0);
    }
}

// The running task deleted from the task file during its run, then SIGTERM:
// the service stops cleanly (under the address sanitizer, no use of the
// task's freed state).
TEST_F(ServiceRun, TaskDeletedDuringItsRunThenSigtermStopsCleanly)
{
    ASSERT_TRUE(QFile::copy(bigDatabase(), banco));
    QFile::setPermissions(banco, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                     | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    profiles(firebirdPassword(), false);
    const QDateTime now = QDateTime::currentDateTime();
    TaskXml t;
    t.horario = now.addSecs(-120).time();
    t.created = now.addDays(-1);
    tasks({t});

    QProcess p;
    p.start(serviceProgram(), args({}));
    ASSERT_TRUE(p.waitForStarted());
    QString out;
    auto waitFor = [&](const QString& text, int ms) {
        QDeadlineTimer d(ms);
        while (!out.contains(text) && !d.hasExpired() && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            out += QString::fromUtf8(p.readAllStandardOutput());
        }
        return out.contains(text);
    };
    ASSERT_TRUE(waitFor(QStringLiteral("Inicializa Backup ERP"), 60000)) << out.toStdString();
    tasks({});
    // The signal has to wait for the reread. Before it the service still knows the task, and the
    // stop would not meet a run whose task is gone.
    ASSERT_TRUE(waitFor(QStringLiteral("Tarefas relidas"), 30000)) << out.toStdString();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    out += QString::fromUtf8(p.readAllStandardOutput());
    // The address sanitizer reports on the error output, so it is read separately and shown when
    // the exit is not clean.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << err.toStdString();
    // Shows that the run was still going when the signal came; had it finished first, the case
    // would not have been exercised.
    EXPECT_TRUE(out.contains(QStringLiteral("execução interrompida"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Serviço ZVKDVORBACKUP parado"))) << out.toStdString();
}

// Under systemd (JOURNAL_STREAM naming the error output) each line goes to the
// journal without the log's own time stamp; the activity log keeps it.
TEST_F(ServiceRun, JournalGetsTheMessageAloneAndTheActivityLogKeepsItsStamp)
{
    criaBanco(banco);
    profiles(firebirdPassword(), false);
    tasks({TaskXml{}});
    const QString journal = tmp.path() + QStringLiteral("/journal");
    // The file must exist before stat, since its device and inode go into JOURNAL_STREAM.
    writeText(journal, QString());
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(journal).constData(), &st), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // systemd's form is device and inode in decimal joined by a colon, for example 2049:131. The
    // program can compare this pair with its own error output to see whether it is connected to
    // the journal.
    env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
    env.insert(QStringLiteral("JOURNAL"), journal);
    QProcess p;
    p.setProcessEnvironment(env);
    // After sh -c and its command, the first argument becomes $0 and the rest "$@", so program and
    // arguments need no quoting. The redirection opens the very file whose inode was announced,
    // and exec replaces the shell, so the exit code is the program's own.
    p.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" 2>>\"$JOURNAL\"")}
                                           << serviceProgram() << args({QStringLiteral("--run"), QStringLiteral("1")}));
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList lines = readText(journal).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // On a list, contains compares whole lines, so this passes only if the message stands alone
    // with nothing before it.
    EXPECT_TRUE(lines.contains(QStringLiteral("Backup Executado com Sucesso!"))) << lines.join('\n').toStdString();
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d : "));
    for (const QString& l : lines)
        EXPECT_FALSE(stamp.match(l).hasMatch()) << l.toStdString();
    const QString log = readText(dm->activityLog().fileName(QDate::currentDate()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d : Backup Executado com Sucesso!")).match(log).hasMatch())
        << log.toStdString();
}

} // namespace

// Runs by hand under pt_BR, en_US and pt_BR again on one day write its date
// in two forms (on 3 January, 03/01/2027 and 1/3/2027), then one fails: the
// failure is the last run for --status, the task list and the metrics, which
// the run by hand rewrote from the state it recorded its end in.
TEST_F(ServiceRun, AfterRunsUnderTwoLocalesTheFailingRunIsTheLastEverywhere)
{
    criaBanco(banco);
    profiles(firebirdPassword(), false);
    TaskXml t;
    t.attempts = 1;
    tasks({t});
    const QString metrics = dataFolder + QStringLiteral("/sem-metricas");
    ASSERT_TRUE(QDir().mkpath(metrics));
    writeText(metrics + QStringLiteral("/zvkdvorbackup.prom"), QString()); // the service's file, to be rewritten
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the locale holds whatever
    // the test machine has set.
    auto under = [](const char* locale) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
        return env;
    };
    for (const char* locale : {"pt_BR.UTF-8", "en_US.UTF-8", "pt_BR.UTF-8"}) {
        const Exit e = runService(args({QStringLiteral("--run"), QStringLiteral("1")}), under(locale));
        ASSERT_EQ(e.code, 0) << locale << e.out.toStdString() << e.err.toStdString();
    }
    const QDate today = QDate::currentDate();
    const QString text = readText(dataFolder + QStringLiteral("/Log_Backups.xml"));
    // Checks the premise of the test: the one history file really holds today's date in both
    // forms.
    for (const char* locale : {"pt_BR", "en_US"})
        EXPECT_TRUE(text.contains(platform::Formats::forLocale(QLocale(QString::fromLatin1(locale))).dateText(today)));

    setPassword(QStringLiteral("Errada-9x7Q"));
    const Exit failing = runService(args({QStringLiteral("--run"), QStringLiteral("1")}), under("pt_BR.UTF-8"));
    EXPECT_EQ(failing.code, 1) << failing.out.toStdString();

    const Exit status = runService({QStringLiteral("--status"), QStringLiteral("--data-folder"), dataFolder}, under("pt_BR.UTF-8"));
    EXPECT_EQ(status.code, 1) << status.out.toStdString() << status.err.toStdString();
    EXPECT_TRUE(status.out.contains(QStringLiteral("Falha"))) << status.out.toStdString();

    const platform::Formats br = platform::Formats::forLocale(QLocale(QStringLiteral("pt_BR")));
    const auto state = schedule::ServiceState::load(dataFolder + QLatin1Char('/') + schedule::kStateFileName);
    const schedule::TaskState* s = state.find(QStringLiteral("1"));
    ASSERT_TRUE(s && s->lastResult);
    EXPECT_FALSE(s->lastResult->success);
    ASSERT_TRUE(s->lastSuccess);
    // The last success is that of the third run and must stay strictly before the failure, so a
    // failing run must not move it.
    EXPECT_LT(*s->lastSuccess, s->lastResult->at);
    const auto runs = schedule::readTaskRuns(dataFolder, br, QDateTime::currentDateTime());
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].last);
    // Compared with an optional holding false, so that a run with unknown result, an empty
    // optional, does not pass as a failure.
    EXPECT_EQ(runs[0].last->success, std::optional<bool>(false));
    EXPECT_EQ(runs[0].last->moment, s->lastResult->at);
    EXPECT_EQ(runs[0].lastSuccess, s->lastSuccess);
    // The history tab's rows: newest first, the failure on top, every one of today.
    const auto rows = store::historyOf(store::readHistory(dataFolder + QStringLiteral("/Log_Backups.xml"), br), QStringLiteral("ERP"));
    // Three good runs and the failing one. All are read with the pt_BR form, where a date written
    // as 1/3/2027 on 3 January could be taken for 1 March; the loop below requires that every row
    // still falls on today.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.front().STATUS, 0);
    for (const auto& r : rows)
        EXPECT_EQ(r.moment.date(), s->lastResult->at.date());

    const QString prom = readText(metrics + QStringLiteral("/zvkdvorbackup.prom"));
    // Returns the value of the first sample of a metric family. The brace after the name skips
    // longer names with the same beginning, and comment lines start with # and so never match.
    // From a line such as name{task="1"} 0 the part after the last space is taken, giving 0. A
    // missing family fails the test and returns -1, which equals none of the expected values.
    auto sample = [&](const QString& family) {
        for (const QString& line : prom.split(QLatin1Char('\n')))
            if (line.startsWith(family + QLatin1Char('{')))
                return line.section(QLatin1Char(' '), -1).toDouble();
        ADD_FAILURE() << family.toStdString() << " missing:\n" << prom.toStdString();
        return -1.0;
    };
    EXPECT_EQ(sample(QStringLiteral("zvkdvorbackup_task_last_run_success")), 0);
    // A double holds epoch seconds exactly, so the conversion back to an integer loses nothing and
    // the values can be compared for equality.
    EXPECT_EQ(qint64(sample(QStringLiteral("zvkdvorbackup_task_last_run_timestamp_seconds"))),
              s->lastResult->at.toSecsSinceEpoch());
    EXPECT_EQ(qint64(sample(QStringLiteral("zvkdvorbackup_task_last_success_timestamp_seconds"))),
              s->lastSuccess->toSecsSinceEpoch());
}
