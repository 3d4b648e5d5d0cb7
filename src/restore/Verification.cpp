#include "Verification.h"

#include "copies/RemoteCopy.h"

#include "backup/RunMarker.h"
#include "platform/Error.h"
#include "run/RunFiles.h"
#include "store/ProjectSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <zip.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace restore {

namespace {

constexpr qint64 kPiece = 1 << 20;

const QString kOk = QString::fromLatin1(run::kVerifiedOk);
const QString kAltered = QString::fromLatin1(run::kVerifiedAltered);
const QString kMissing = QString::fromLatin1(run::kVerifiedMissing);
const QString kUnrecorded = QString::fromLatin1(run::kVerifiedUnrecorded);
const QString kUnreadable = QString::fromUtf8(run::kVerifiedUnreadable);

bool isCancelled(const std::atomic<bool>* cancelled)
{
    return cancelled && cancelled->load();
}

QString expected(const run::CatalogueFile& f)
{
    return QStringLiteral("esperado %1 bytes, SHA-256 %2").arg(f.size).arg(QString::fromLatin1(f.sha256));
}

// SHA-256 (hex) and size of the whole file; the reason when it cannot be read.
QString digest(const QString& path, QByteArray& sha, qint64& size, const std::atomic<bool>* cancelled)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return f.errorString();
    QCryptographicHash h(QCryptographicHash::Sha256);
    size = 0;
    for (;;) {
        if (isCancelled(cancelled))
            return QStringLiteral("verificação interrompida");
        const QByteArray piece = f.read(kPiece);
        if (piece.isEmpty())
            break;
        h.addData(piece);
        size += piece.size();
    }
    if (f.error() != QFileDevice::NoError)
        return f.errorString();
    sha = h.result().toHex();
    return {};
}

// Every entry of the archive read whole, so that libzip checks its CRC; the
// content's SHA-256 against streamSha256 when the archive holds one entry and
// that is given. Empty when all is well, otherwise what is wrong.
QString checkArchive(const QString& path, const QByteArray& streamSha256, const std::atomic<bool>* cancelled)
{
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString why = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        return QStringLiteral("arquivo ZIP inválido: ") + why;
    }
    std::unique_ptr<zip_t, void (*)(zip_t*)> closer(za, [](zip_t* z) { zip_discard(z); });
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 1)
        return QStringLiteral("arquivo ZIP sem conteúdo");
    QByteArray buffer(kPiece, Qt::Uninitialized);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString entry = QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!zf)
            return QStringLiteral("entrada %1: %2").arg(entry, QString::fromLocal8Bit(zip_strerror(za)));
        QCryptographicHash h(QCryptographicHash::Sha256);
        QString why;
        for (;;) {
            if (isCancelled(cancelled)) {
                why = QStringLiteral("verificação interrompida");
                break;
            }
            const zip_int64_t n = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0) {
                why = QStringLiteral("entrada %1: %2").arg(entry, QString::fromLocal8Bit(zip_file_strerror(zf)));
                break;
            }
            if (n == 0)
                break;
            h.addData(QByteArrayView(buffer.constData(), qsizetype(n)));
        }
        zip_fclose(zf);
        if (!why.isEmpty())
            return why;
        if (count == 1 && !streamSha256.isEmpty() && h.result().toHex() != streamSha256.toLower())
            return QStringLiteral("entrada %1: SHA-256 %2, esperado %3")
                .arg(entry, QString::fromLatin1(h.result().toHex()), QString::fromLatin1(streamSha256));
    }
    return {};
}

// A folder's file names, or why it could not be listed. The look happens on a
// thread of its own, left behind when it does not answer in time: a share
// that hangs must not hang the verification.
struct Listing
{
    bool reachable = false;
    bool unreadable = false; // there, but this user may not list it
    QString why;
    QSet<QString> names;
};

Listing listFolder(const QString& folder, std::chrono::milliseconds wait)
{
    struct Shared
    {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        Listing listing;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, folder] {
        Listing l;
        // Opened first: a folder this user may not read is no missing folder.
        DIR* d = ::opendir(QFile::encodeName(folder).constData());
        const int error = errno;
        if (d) {
            ::closedir(d);
            l.reachable = true;
            const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
            l.names = QSet<QString>(names.begin(), names.end());
        } else if (error == EACCES || error == EPERM) {
            l.unreadable = true;
            l.why = QStringLiteral("sem permissão para ler a pasta");
        } else {
            l.why = QStringLiteral("a pasta não existe ou não pode ser lida");
        }
        const std::lock_guard lock(shared->m);
        shared->listing = std::move(l);
        shared->done = true;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock lock(shared->m);
    if (!shared->cv.wait_for(lock, wait, [&] { return shared->done; }))
        return {false, false, QStringLiteral("a pasta não respondeu em %1 s").arg(wait.count() / 1000), {}};
    return shared->listing;
}

bool isBackupOrArchive(const QString& name, const QString& profileName)
{
    const auto rf = run::parseRunFile(name, profileName);
    return rf && run::isRunResult(rf->kind);
}

// One file to verify.
struct Work
{
    QString profileName;
    QString runName;
    int folderOrder = 0; // 0 the backup folder, 1 the copy folder, 2 another
    QString path;
    std::optional<run::CatalogueFile> recorded; // with a hash
    QByteArray streamSha256;
    QString unreachable; // why the folder could not be looked at
    bool unreadable = false; // the folder may not be listed by this user
};

// Whether a file that is not there now was still expected: a run of this
// system may have removed it while the verification went on (its own .fbk,
// the retention), and the catalogue, read again, then no longer holds it.
bool stillExpected(const QString& dataFolder, const QString& runName, const QString& fileName,
                   const std::function<bool(const run::CatalogueEntry&)>& placed)
{
    if (backup::runMarked(dataFolder, runName))
        return false;
    QString problem;
    const run::RunCatalogue now = run::RunCatalogue::peek(dataFolder, &problem);
    if (!problem.isEmpty())
        return true; // nothing better to go by than what was read at the start
    const run::CatalogueEntry* e = now.find(runName);
    return e && e->file(fileName) && placed(*e);
}

} // namespace

FileVerdict verifyFile(const QString& path, const run::CatalogueFile* recorded, const QByteArray& streamSha256,
                       const std::atomic<bool>* cancelled)
{
    FileVerdict v;
    v.path = path;
    const bool known = recorded && !recorded->sha256.isEmpty();
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 && (errno == EACCES || errno == EPERM)) {
        // Not seen is not missing: nothing is known of the file.
        v.result = kUnreadable;
        v.detail = QStringLiteral("sem permissão para chegar ao arquivo: ") + QString::fromLocal8Bit(std::strerror(errno));
        return v;
    }
    if (!QFileInfo(path).isFile()) {
        v.result = kMissing;
        v.detail = known ? expected(*recorded) : QStringLiteral("arquivo não encontrado");
        return v;
    }
    // The size first: a file of another size is altered whatever it holds, and
    // reading gigabytes to learn it would hold the verification for minutes.
    if (known && recorded->size >= 0 && qint64(st.st_size) != recorded->size) {
        v.result = kAltered;
        v.detail = QStringLiteral("%1; encontrado %2 bytes").arg(expected(*recorded)).arg(qint64(st.st_size));
        return v;
    }
    QByteArray sha;
    qint64 size = 0;
    if (const QString why = digest(path, sha, size, cancelled); !why.isEmpty()) {
        // A file that cannot be read (no rights, an I/O error) is not shown altered.
        v.result = kUnreadable;
        v.detail = QStringLiteral("não foi possível ler o arquivo: ") + why;
        return v;
    }
    if (known && ((recorded->size >= 0 && size != recorded->size) || sha != recorded->sha256.toLower())) {
        v.result = kAltered;
        v.detail = QStringLiteral("%1; encontrado %2 bytes, SHA-256 %3").arg(expected(*recorded)).arg(size).arg(QString::fromLatin1(sha));
        return v;
    }
    if (path.endsWith(QLatin1String(".ZIP"), Qt::CaseInsensitive)) {
        if (const QString why = checkArchive(path, known ? streamSha256 : QByteArray(), cancelled); !why.isEmpty()) {
            v.result = kAltered;
            v.detail = why;
            return v;
        }
    }
    v.result = known ? kOk : kUnrecorded;
    if (!known)
        v.detail = QStringLiteral("SHA-256 %1, sem registro no catálogo").arg(QString::fromLatin1(sha));
    return v;
}

namespace {

// The verdicts for the remote copies of the profiles' runs: each file the
// catalogue records on a remote, and each run file of the profile found on
// the profile's remote that it does not know. By the back end's SHA-256 when
// it has one, else read back and hashed as it streams. A remote that does
// not answer is reported, within rclone's bounds, and its files are AUSENTE.
std::vector<FileVerdict> remoteVerdicts(const QString& dataFolder, const run::RunCatalogue& catalogue,
                                        const std::vector<VerifyProfile>& profiles, const VerifyOptions& options,
                                        const std::function<void(const FileVerdict&)>& onFile)
{
    const auto log = [&](const QString& line) {
        if (options.log)
            options.log(line);
    };
    std::vector<FileVerdict> verdicts;
    store::ProjectSettings settings;
    try {
        settings = store::ProjectSettings::read(dataFolder);
    } catch (const std::exception& e) {
        log(QStringLiteral("Configurações próprias ilegíveis na verificação : ") + platform::errorText(e));
    }
    std::unique_ptr<tools::Rclone> rclone;
    QString rcloneProblem;
    bool rcloneTried = false;
    for (const VerifyProfile& p : profiles) {
        // The profile's remote as the settings give it now: an entry of the
        // catalogue naming another is not trusted to point anywhere.
        QStringList folders;
        if (const QString r = settings.offsite(p.name).remote.trimmed(); !r.isEmpty())
            folders << r;
        QStringList refused;
        for (const run::CatalogueEntry& e : catalogue.entries())
            if (e.profileName == p.name && !e.remoteFolder.isEmpty() && !folders.contains(e.remoteFolder)
                && !refused.contains(e.remoteFolder))
                refused << e.remoteFolder;
        for (const QString& r : refused)
            log(QStringLiteral("Registros do catálogo ignorados: o remoto %1 não é o do perfil %2").arg(r, p.name));
        if (folders.isEmpty())
            continue;
        if (!rcloneTried) {
            rcloneTried = true;
            // Every command obeys a stop: a download of a large copy must not hold it.
            tools::RcloneLimits limits;
            limits.cancelled = [cancelled = options.cancelled] { return isCancelled(cancelled); };
            rclone = copies::rcloneFor(dataFolder, &rcloneProblem, limits);
            if (!rclone)
                log(QStringLiteral("Cópias remotas não conferidas: ") + rcloneProblem);
        }
        for (const QString& folderText : folders) {
            const auto folder = tools::parseRemote(folderText);
            QString unreachable = !folder ? QStringLiteral("destino remoto inválido") : !rclone ? rcloneProblem : QString();
            std::map<QString, tools::RemoteEntry> listed;
            if (unreachable.isEmpty()) {
                if (const auto entries = rclone->list(*folder, &unreachable)) {
                    for (const tools::RemoteEntry& e : *entries)
                        listed.emplace(e.name, e);
                } else if (isCancelled(options.cancelled)) {
                    return verdicts;
                } else if (unreachable.contains(QStringLiteral("directory not found"))) {
                    unreachable.clear(); // an empty remote folder: its files are AUSENTE
                } else {
                    log(QStringLiteral("Remoto inacessível na verificação: %1 (%2)").arg(folderText, unreachable));
                }
            }
            const auto at = [&](const QString& name) { return folder ? folder->child(name).text() : folderText + QLatin1Char('/') + name; };
            const auto verdict = [&](FileVerdict v) {
                if (onFile)
                    onFile(v);
                verdicts.push_back(std::move(v));
            };
            QSet<QString> seen;
            for (const run::CatalogueEntry& e : catalogue.entries()) {
                if (e.profileName != p.name || e.remoteFolder != folderText)
                    continue;
                for (const run::CatalogueFile& f : e.files) {
                    if (!isBackupOrArchive(f.name, p.name))
                        continue;
                    if (isCancelled(options.cancelled))
                        return verdicts;
                    seen.insert(f.name);
                    FileVerdict v{p.name, e.runName, at(f.name), {}, {}};
                    const auto it = listed.find(f.name);
                    if (!unreachable.isEmpty()) {
                        v.result = kMissing;
                        v.detail = QStringLiteral("remoto inacessível (%1); %2").arg(unreachable, expected(f));
                    } else if (it == listed.end()) {
                        // Removed by the retention of a run meanwhile: not missing.
                        if (!stillExpected(dataFolder, e.runName, f.name,
                                           [&](const run::CatalogueEntry& now) { return now.remoteFolder == folderText; }))
                            continue;
                        v.result = kMissing;
                        v.detail = expected(f);
                    } else if (f.sha256.isEmpty()) {
                        v.result = QString::fromLatin1(run::kVerifiedUnrecorded);
                    } else if (it->second.size != f.size) {
                        v.result = kAltered;
                        v.detail = QStringLiteral("%1 bytes; ").arg(it->second.size) + expected(f);
                    } else {
                        QByteArray sha = it->second.sha256;
                        QString why;
                        if (sha.isEmpty())
                            sha = rclone->sha256ByReading(folder->child(f.name), f.size, nullptr, &why);
                        if (isCancelled(options.cancelled))
                            return verdicts;
                        if (sha.isEmpty()) {
                            v.result = kMissing;
                            v.detail = QStringLiteral("leitura do remoto falhou (%1); %2").arg(why, expected(f));
                        } else {
                            v.result = sha == f.sha256.toLower() ? kOk : kAltered;
                            if (v.result != kOk)
                                v.detail = QStringLiteral("SHA-256 %1; ").arg(QString::fromLatin1(sha)) + expected(f);
                        }
                    }
                    verdict(std::move(v));
                }
            }
            // Run files of the profile on the remote that the catalogue does not place there.
            for (const auto& [name, entry] : listed) {
                if (seen.contains(name) || !isBackupOrArchive(name, p.name))
                    continue;
                verdict(FileVerdict{p.name, run::parseRunFile(name, p.name)->runName, at(name), QString::fromLatin1(run::kVerifiedUnrecorded), {}});
            }
        }
    }
    return verdicts;
}

} // namespace

std::vector<FileVerdict> verifyKeptRuns(const QString& dataFolder, const std::vector<VerifyProfile>& profiles,
                                        const QDateTime& at, const std::function<void(const FileVerdict&)>& onFile,
                                        const VerifyOptions& options)
{
    const auto log = [&](const QString& line) {
        if (options.log)
            options.log(line);
    };
    const run::RunCatalogue catalogue = run::RunCatalogue::load(dataFolder, log);

    std::map<QString, Listing> listings;
    const auto listing = [&](const QString& folder) -> const Listing& {
        auto it = listings.find(folder);
        if (it == listings.end()) {
            it = listings.emplace(folder, listFolder(folder, options.folderWait)).first;
            if (!it->second.reachable)
                log(QStringLiteral("Pasta inacessível na verificação: %1 (%2)").arg(folder, it->second.why));
        }
        return it->second;
    };

    std::vector<Work> work;
    QSet<QString> planned;
    for (const VerifyProfile& p : profiles) {
        QStringList folders;
        const auto addFolder = [&](const QString& f) {
            if (!f.isEmpty() && !folders.contains(QDir::cleanPath(f)))
                folders << QDir::cleanPath(f);
        };
        addFolder(p.backupFolder);
        addFolder(p.copyFolder);
        // What the catalogue records of the profile's runs, where each went,
        // trusted only for the profile's own folders: an entry naming another
        // folder (edited by hand, or damaged) has nothing listed or read there.
        QStringList refused;
        for (const run::CatalogueEntry& e : catalogue.entries()) {
            if (e.profileName != p.name || backup::runMarked(dataFolder, e.runName))
                continue;
            const QStringList runFolders{e.backupFolder, e.copyFolder};
            for (int order = 0; order < 2; ++order) {
                const QString folder = QDir::cleanPath(runFolders[order]);
                if (runFolders[order].isEmpty())
                    continue;
                if (!folders.contains(folder)) {
                    if (!refused.contains(folder)) {
                        refused << folder;
                        log(QStringLiteral("Registros do catálogo ignorados: a pasta %1 não é do perfil %2").arg(folder, p.name));
                    }
                    continue;
                }
                for (const run::CatalogueFile& f : e.files) {
                    if (!isBackupOrArchive(f.name, p.name))
                        continue;
                    Work w{p.name, e.runName, order, QDir(folder).filePath(f.name), f, {}, {}};
                    if (f.sha256.isEmpty())
                        w.recorded.reset();
                    if (f.name.endsWith(QLatin1String(".ZIP")))
                        w.streamSha256 = e.streamSha256;
                    const Listing& l = listing(folder);
                    if (!l.reachable)
                        w.unreachable = l.why;
                    w.unreadable = l.unreadable;
                    if (!planned.contains(w.path)) {
                        planned.insert(w.path);
                        work.push_back(std::move(w));
                    }
                }
            }
        }
        // Runs the catalogue does not know: made before it, or by hand.
        for (int order = 0; order < folders.size(); ++order) {
            const QString& folder = folders[order];
            const Listing& l = listing(folder);
            QStringList names(l.names.begin(), l.names.end());
            names.sort();
            for (const QString& name : names) {
                const QString path = QDir(folder).filePath(name);
                if (planned.contains(path) || !isBackupOrArchive(name, p.name))
                    continue;
                const QString runName = run::parseRunFile(name, p.name)->runName;
                if (backup::runMarked(dataFolder, runName))
                    continue; // a run in progress: its files are not kept yet
                planned.insert(path);
                Work w{p.name, runName, std::min(order, 2), path, {}, {}, {}};
                if (const run::CatalogueEntry* e = catalogue.findByFile(name)) {
                    if (const run::CatalogueFile* f = e->file(name); f && !f->sha256.isEmpty())
                        w.recorded = *f;
                    if (name.endsWith(QLatin1String(".ZIP")))
                        w.streamSha256 = e->streamSha256;
                }
                work.push_back(std::move(w));
            }
        }
    }
    std::stable_sort(work.begin(), work.end(), [](const Work& a, const Work& b) {
        return std::tie(a.profileName, a.runName, a.folderOrder) < std::tie(b.profileName, b.runName, b.folderOrder);
    });

    std::vector<FileVerdict> verdicts;
    for (const Work& w : work) {
        if (isCancelled(options.cancelled))
            return verdicts;
        FileVerdict v;
        if (w.unreadable) {
            v.path = w.path;
            v.result = kUnreadable;
            v.detail = w.unreachable;
        } else if (!w.unreachable.isEmpty()) {
            v.path = w.path;
            v.result = kMissing;
            v.detail = QStringLiteral("pasta inacessível (%1); %2").arg(w.unreachable, w.recorded ? expected(*w.recorded) : QString());
        } else {
            v = verifyFile(w.path, w.recorded ? &*w.recorded : nullptr, w.streamSha256, options.cancelled);
            if (isCancelled(options.cancelled))
                return verdicts;
            const QString fileName = QFileInfo(w.path).fileName();
            const QString folder = QFileInfo(w.path).path();
            if (v.result == kMissing
                && (!w.recorded
                    || !stillExpected(dataFolder, w.runName, fileName, [&](const run::CatalogueEntry& now) {
                           return QDir::cleanPath(now.backupFolder) == folder || QDir::cleanPath(now.copyFolder) == folder;
                       })))
                continue; // listed at the start and removed by a run since
        }
        v.profileName = w.profileName;
        v.runName = w.runName;
        if (onFile)
            onFile(v);
        verdicts.push_back(std::move(v));
    }

    for (FileVerdict& v : remoteVerdicts(dataFolder, catalogue, profiles, options, onFile))
        verdicts.push_back(std::move(v));
    if (isCancelled(options.cancelled))
        return verdicts;

    // Each run's last verification, in the catalogue. A file that could not
    // be read says nothing of the archive: it keeps its last real finding.
    QHash<QString, std::vector<run::CatalogueCheck>> byRun;
    QHash<QString, QSet<QString>> unreadBy;
    for (const FileVerdict& v : verdicts) {
        if (!catalogue.find(v.runName))
            continue;
        if (v.result == kUnreadable)
            unreadBy[v.runName].insert(v.path);
        else
            byRun[v.runName].push_back({v.path, v.result, v.detail});
    }
    if (!byRun.isEmpty()) {
        run::RunCatalogue::update(dataFolder, [&](run::RunCatalogue& c) {
            for (auto it = byRun.begin(); it != byRun.end(); ++it)
                if (run::CatalogueEntry* e = c.find(it.key())) {
                    std::vector<run::CatalogueCheck> checks = it.value();
                    for (const run::CatalogueCheck& old : e->checks)
                        if (unreadBy.value(it.key()).contains(old.path))
                            checks.push_back(old);
                    e->verifiedAt = at;
                    e->checks = std::move(checks);
                }
        }, log);
    }
    return verdicts;
}

bool anyFault(const std::vector<FileVerdict>& verdicts)
{
    return std::any_of(verdicts.begin(), verdicts.end(),
                       [](const FileVerdict& v) { return v.result == kAltered || v.result == kMissing; });
}

QString verdictLine(const FileVerdict& v)
{
    QString line = v.result + QLatin1Char('\t') + v.path;
    if (!v.detail.isEmpty())
        line += QLatin1Char('\t') + v.detail;
    return line;
}

QDateTime lastWeeklyMoment(const QDateTime& now)
{
    const QDate today = now.date();
    const QDate day = today.addDays(-((today.dayOfWeek() - kWeeklyDay + 7) % 7));
    QDateTime m(day, QTime(kWeeklyHour, kWeeklyMinute), now.timeZone());
    if (m > now)
        m = QDateTime(day.addDays(-7), QTime(kWeeklyHour, kWeeklyMinute), now.timeZone());
    return m;
}

std::optional<QDateTime> weeklyVerificationDue(const QDateTime& now, const QDateTime& lastDone)
{
    const QDateTime m = lastWeeklyMoment(now);
    if (now >= m.addSecs(std::chrono::duration_cast<std::chrono::seconds>(kWeeklyWindow).count()))
        return std::nullopt;
    if (lastDone.isValid() && lastDone >= m)
        return std::nullopt;
    return m;
}

QDateTime nextWeeklyMoment(const QDateTime& now)
{
    const QDateTime m = lastWeeklyMoment(now);
    return QDateTime(m.date().addDays(7), m.time(), now.timeZone());
}

} // namespace restore