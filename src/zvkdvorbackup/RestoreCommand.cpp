/*
 * Restores one backup file, local or on an rclone remote, to the path given for a named database
 * profile, then has the restored database proven. restore() first makes the checks that need no
 * tool and returns 2 when one of them refuses. It then sets up the masked log, the process runner,
 * the stop signal and, for a remote source, the rclone that streams it, and hands them to
 * restoreBackup(). The output collected on the way is used again by the proof, and 0 is returned
 * only when both the restore and the proof succeed.
 */
#include "RestoreCommand.h"

#include "CommandSupport.h"
#include "Options.h"
#include "Platform.h"
#include "restore/Restore.h"
#include "backup/RestoreProof.h"
#include "restore/RestoreRequest.h"
#include "copies/RemoteCopy.h"
#include "store/Settings.h"
#include "platform/Error.h"
#include "tools/Secrets.h"
#include "store/ActivityLog.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <memory>
#include <utility>

namespace zvkdvorbackup {


namespace {

// Prints gbak's output line by line as it comes.
class LinePrinter : public tools::OutputSink
{
public:
    // Chunks may end anywhere, so bytes wait until their newline comes: "ab\ncd" prints "ab" and
    // keeps "cd" for the next call or for flush().
    void output(const QByteArray& bytes) override
    {
        m_pending += bytes;
        qsizetype fim;
        while ((fim = m_pending.indexOf('\n')) >= 0) {
            // Decoding waits for the whole line, so a multibyte character split between two chunks
            // comes out intact.
            const QString line = QString::fromLocal8Bit(m_pending.left(fim)).remove(QLatin1Char('\r'));
            m_pending.remove(0, fim + 1);
            if (!line.trimmed().isEmpty())
                out(line);
        }
    }
    // Prints a last line that came without a newline. Call it once the output has ended, or that
    // text is never shown.
    void flush()
    {
        if (!m_pending.trimmed().isEmpty())
            out(QString::fromLocal8Bit(m_pending).trimmed());
        m_pending.clear();
    }

private:
    QByteArray m_pending;
};

// The rclone that streams a remote backup file into the restore (nothing of it
// is kept on disk here), once the file is known to be there: its size in
// size. Null with the reason given to err on failure.
std::unique_ptr<tools::Rclone> remoteSourceReader(const QString& dataFolder, const restore::RestoreRequest& request, qint64* size)
{
    const QString& source = request.source();
    // Dereferenced below without a test, so this function is only for a request whose isRemote()
    // holds.
    const auto& where = request.remote();
    QString problem;
    tools::RcloneLimits limits;
    // The flag is set in the signal handler itself, so a stop is visible here without a turn of
    // the event loop.
    limits.cancelled = &StopSignal::pending;
    auto rclone = copies::rcloneFor(dataFolder, &problem, limits);
    if (!rclone) {
        err(problem);
        return nullptr;
    }
    if (!rclone->config().hasRemote(where->name)) {
        err(QStringLiteral("O remoto \"%1\" não existe na configuração do rclone %2").arg(where->name, rclone->config().path));
        return nullptr;
    }
    if (request.kind() == restore::RestoreSource::None) {
        err(QStringLiteral("%1 não é o .ZIP, o .ZIP.age nem o .fbk de uma execução").arg(source));
        return nullptr;
    }
    const auto entry = rclone->stat(*where, &problem);
    if (!entry) {
        // An empty problem means the remote answered and has no such file; otherwise the remote
        // itself could not be read.
        err(problem.isEmpty() ? QStringLiteral("Arquivo não encontrado no remoto: ") + source
                              : QStringLiteral("Remoto inacessível: %1 (%2)").arg(source, problem));
        return nullptr;
    }
    *size = entry->size;
    return rclone;
}

} // namespace



// Needs restore, database and to set in the options, since each is dereferenced without a test.
int restore(const Options& o, const QString& dataFolder)
{
    if (refused(dataFolder, store::DataFolderUse::ReadWrite))
        return 2;
    const platform::Clock clock;
    const platform::Formats formats = platform::Formats::system();
    // Copied out of the settings, which end with the try block. Names must match exactly, and of
    // two profiles with the same name the last one wins.
    std::optional<store::DatabaseProfile> perfil;
    try {
        store::Settings settings(dataFolder, clock, formats);
        for (const store::DatabaseProfile& p : settings.databases())
            if (p.name == *o.database)
                perfil = p;
    } catch (const std::exception& e) {
        err(QStringLiteral("Não foi possível ler as configurações : ") + platform::errorText(e));
        return 2;
    }
    if (!perfil) {
        err(QStringLiteral("Perfil de banco de dados \"%1\" não encontrado em DataBases.xml").arg(*o.database));
        return 2;
    }
    // A --restore FILE on a remote: "name:path" where name is a remote of the rclone configuration.
    const restore::RestoreRequest request = restore::RestoreRequest::of(*o.restore);
    const QString& arquivo = request.source();
    QString recusa = request.refusal(o.identity.value_or(QString()));
    if (recusa.isEmpty())
        recusa = restore::RestoreRules::targetRefusal(*perfil, *o.to);
    if (!recusa.isEmpty()) {
        err(recusa);
        return 2;
    }

    const store::ActivityLog activity(QDir::cleanPath(dataFolder), &clock, &formats);
    bool logFalhou = false;
    const QStringList segredos = perfil->password.isEmpty() ? QStringList() : QStringList{perfil->password};
    // Masks the profile's password before a line reaches the terminal or the activity log. A
    // failed write to the activity log does not end the restore and is reported only the first
    // time.
    const backup::LogSink log = [&](const QString& line) {
        const QString l = tools::withoutSecrets({line}, segredos).join(QString());
        out(l);
        try {
            activity.GravaLogTarefas(l);
        } catch (const std::exception& e) {
            if (!std::exchange(logFalhou, true))
                err(QStringLiteral("Não foi possível gravar o log de atividades : ") + platform::errorText(e));
        }
    };

    // Declared before the stop signal, so it is destroyed after it and the connected lambda never
    // holds a dead reference.
    tools::ProcessRunner runner;
    const auto stopSignal = StopSignal::system();
    QObject::connect(stopSignal.get(), &StopSignal::stopRequested, [&runner] { runner.stop(); });
    std::unique_ptr<tools::Rclone> rclone;
    // Stays -1 for a local file.
    qint64 remoteSize = -1;
    if (request.isRemote()) {
        rclone = remoteSourceReader(dataFolder, request, &remoteSize);
        // A stop that came during the remote checks ends the command here, before the restore
        // begins.
        if (!rclone || StopSignal::pending())
            return 1;
        log(QStringLiteral("Lendo %1 (%2 bytes) do remoto em fluxo, sem cópia no disco").arg(arquivo).arg(remoteSize));
    }

    LinePrinter saida;
    restore::RestoreOptions ro;
    QString problema;
    // The identity is handed to age by path only.
    request.fill(ro, dataFolder, QFileInfo(o.identity.value_or(QString())).absoluteFilePath(), &problema);
    // Logged only: the restore still goes ahead.
    if (!problema.isEmpty())
        log(problema);
    backup::OutputCollector gbakOutput(&saida);
    // The options keep plain pointers to the collector and to rclone, and a reference to the
    // runner, so all three must outlive restoreBackup().
    ro.progress = &gbakOutput;
    ro.stopTool = [&runner] { runner.stop(); };
    ro.remote = rclone.get();
    ro.remoteSize = remoteSize;
    ro.dataFolder = dataFolder;
    ro.stopAsked = &StopSignal::pending;
    const restore::RestoreOutcome r = restore::restoreBackup(*perfil, arquivo, *o.to, log, runner, ro);
    // Flushed before the outcome is printed, so that an unfinished last line of output still comes
    // ahead of it.
    saida.flush();
    (r.success ? out : err)(tools::withoutSecrets({r.message}, segredos).join(QString()));
    if (!r.success)
        return 1;
    // Proven only by the restored database: the run's ledger, its indexes, the profile's check.
    const backup::RestoreProof prova = backup::proveRestoredBackup(*perfil, *o.to, dataFolder, arquivo, gbakOutput.text());
    (prova.proven() ? out : err)(QStringLiteral("Prova da restauração: ") + prova.text());
    // A restore that succeeded but was not proven also gives 1, so that code does not mean that no
    // database was written.
    return prova.proven() ? 0 : 1;
}

} // namespace zvkdvorbackup
