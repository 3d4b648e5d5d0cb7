/*
 * Prints lines, checks what the user may write, and carries one request to the running service
 * over a local socket. When throughService says yes, a command can hand its request to askService,
 * which relays the service's lines through out and err and lets a callback turn the closing
 * message into an exit code. refusedByService reads such a message when it is a refusal. For work
 * in this process, rightsProblem tests the places to be written and serviceOptions fills in the
 * run's settings.
 */
#include "CommandSupport.h"

#include "Options.h"
#include "Platform.h"
#include "schedule/RunRequest.h"
#include "schedule/ServiceState.h"
#include "store/Settings.h"
#include "run/RunCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace zvkdvorbackup {


void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // Into a pipe, stdout is block-buffered: without the flush, a long run's lines would reach the
    // reader late and in bursts.
    std::fflush(stdout);
}

void err(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

bool refused(const QString& dataFolder, store::DataFolderUse use)
{
    const QString why = store::dataFolderRefusal(dataFolder, use);
    if (!why.isEmpty())
        err(why);
    return !why.isEmpty();
}

bool throughService(const QString& dataFolder)
{
    return ::geteuid() != 0 && schedule::RunRequestClient::serviceAnswers(schedule::requestSocketPath(dataFolder), 1000);
}

QString userName()
{
    const passwd* pw = ::getpwuid(::geteuid());
    // A user id without a passwd entry is no error: the number itself serves as the name.
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
}

int askService(const QString& dataFolder, const QJsonObject& request, const std::function<int(const QJsonObject&)>& end)
{
    QLocalSocket s;
    s.connectToServer(schedule::requestSocketPath(dataFolder));
    if (!s.waitForConnected(2000)) {
        err(QStringLiteral("Sem resposta do serviço : ") + s.errorString());
        return 2;
    }
    s.write(schedule::requestLine(request));
    QByteArray buffer;
    for (;;) {
        // One read may bring several messages or part of one. Whole lines are taken off the front,
        // and a rest without its newline waits in the buffer for the next read.
        qsizetype nl;
        while ((nl = buffer.indexOf('\n')) >= 0) {
            const auto m = schedule::parseRequestLine(buffer.left(nl));
            buffer.remove(0, nl + 1);
            if (!m)
                continue;
            const QString event = m->value(QStringLiteral("evento")).toString();
            if (event == QStringLiteral("linha"))
                (m->value(QStringLiteral("erro")).toBool() ? err : out)(m->value(QStringLiteral("texto")).toString());
            else if (event == QStringLiteral("aceito")) {
                // The queue is mentioned only when something is ahead: with aFrente 0 or absent
                // nothing is printed.
                if (const int ahead = m->value(QStringLiteral("aFrente")).toInt(); ahead > 0)
                    out(QStringLiteral("Na fila do serviço: %1 execução(ões) antes desta").arg(ahead));
            } else
                return end(*m);
        }
        // Complete lines are already gone here, so this size is that of one unfinished message.
        // The limit keeps an answer without a newline from growing the buffer endlessly.
        if (buffer.size() > schedule::kMaxRequestLine)
            break;
        // Waits without a time limit, since a run may stay silent for long. When the connection
        // closes, bytes that had already arrived are still read before the loop gives up.
        if (!s.waitForReadyRead(-1) && s.bytesAvailable() == 0)
            break;
        buffer += s.readAll();
    }
    err(QStringLiteral("O serviço encerrou a conexão antes do fim"));
    return 1;
}

int refusedByService(const QJsonObject& m)
{
    const QString event = m.value(QStringLiteral("evento")).toString();
    err(m.value(QStringLiteral("mensagem")).toString());
    return event == QStringLiteral("ocupado") ? 1 : 2;
}

namespace {

// Whether this user may write where path is (or would be made).
bool mayWrite(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    if (::faccessat(AT_FDCWD, p.constData(), W_OK, AT_EACCESS) == 0)
        return true;
    // Only a missing path passes the question on to its parent: for /a/b/c with only /a present,
    // /a decides. The climb stops where a path is its own parent, as "/" is.
    if (errno != ENOENT)
        return false;
    const QString parent = QFileInfo(path).path();
    return parent != path && mayWrite(parent);
}

} // namespace

QString rightsProblem(const store::Settings& settings, const QString& dataFolder)
{
    if (::geteuid() == 0)
        return {};
    QStringList places{settings.backup().pathBackup.trimmed(), settings.backup().pathBackupCopia.trimmed()};
    // These files count only once they exist, while the two backup folders are tested even when
    // still to be made; an unset folder is skipped below.
    for (const QString& f : {store::valuesFor(dataFolder).logBackupsXml, run::RunCatalogue::pathIn(dataFolder),
                             QDir(dataFolder).filePath(schedule::kStateFileName)})
        if (QFileInfo::exists(f))
            places << f;
    for (const QString& p : places)
        if (!p.isEmpty() && !mayWrite(p))
            return p;
    return {};
}

ServiceOptions serviceOptions(const Options& o, const QString& dataFolder, backup::TaskRunner& runner)
{
    ServiceOptions so;
    so.dataFolder = dataFolder;
    so.retryPause = std::chrono::seconds(o.retryPauseSeconds);
    so.runner = &runner;
    so.stopPending = &StopSignal::pending;
    so.metricsFolder = o.metricsFolder; // where a run by hand rewrites the metrics
    if (errorOutputIsJournal()) {
        // The journal has its own time stamp; the activity log keeps the line as it is.
        so.print = err;
        so.printMessageOnly = true;
    } else {
        so.print = out;
    }
    return so;
}

} // namespace zvkdvorbackup
