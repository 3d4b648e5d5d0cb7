/*
 * Settles whether a restore's source is a local file or lies on a remote, then checks it and fills
 * the restore options from the run catalogue. Classification happens once, in local or onRemote;
 * refusal and fill rely on the kind and remote flag stored there.
 */
#include "RestoreRequest.h"

#include "restore/Restore.h"
#include "platform/Error.h"
#include "run/RunCatalogue.h"

#include <QDir>
#include <QFileInfo>

namespace restore {

RestoreRequest RestoreRequest::of(const QString& source)
{
    // An existing relative path wins over remote syntax; a name that does not parse as a remote
    // falls through to local.
    if (!QDir::isAbsolutePath(source) && !QFileInfo::exists(source)) {
        RestoreRequest r = onRemote(source);
        if (r.m_remote)
            return r;
    }
    return local(QFileInfo(source).absoluteFilePath());
}

RestoreRequest RestoreRequest::local(const QString& source)
{
    RestoreRequest r;
    r.m_source = source;
    r.m_kind = RestoreRules::sourceKind(r.m_source);
    return r;
}

RestoreRequest RestoreRequest::onRemote(const QString& source)
{
    RestoreRequest r;
    r.m_source = source;
    // Stays set even when parseRemote finds nothing, so refusal still skips the local source
    // check.
    r.m_remoteAsked = true;
    r.m_remote = tools::parseRemote(source);
    r.m_kind = RestoreRules::sourceKind(source);
    return r;
}

QString RestoreRequest::refusal(const QString& identityFile) const
{
    const QString why = m_remoteAsked ? QString() : RestoreRules::sourceRefusal(m_source, m_kind);
    return why.isEmpty() ? RestoreRules::identityRefusal(m_source, m_kind, identityFile) : why;
}

void RestoreRequest::fill(RestoreOptions& options, const QString& dataFolder, const QString& identityFile,
                          QString* problem) const
{
    // Only the pointer is kept, so this request must outlive the use of options.
    options.request = this;
    if (encrypted())
        options.identityFile = identityFile;
    const QString name = QFileInfo(m_source).fileName();
    try {
        const run::RunCatalogue catalogue = run::RunCatalogue::load(dataFolder, [problem](const QString& line) {
            if (problem)
                *problem = line;
        });
        // Matched by bare file name, so an archive moved to another folder is still found.
        if (const run::CatalogueEntry* e = catalogue.findByFile(name)) {
            options.expectedSha256 = e->streamSha256;
            // The file as it lies, encrypted or on the remote, is the one the catalogue recorded.
            if (const run::CatalogueFile* f = e->file(name); f && (encrypted() || m_remoteAsked))
                options.expectedFileSha256 = f->sha256;
        }
    } catch (const std::exception& e) {
        // A failed load does not stop the restore; problem may be null.
        if (problem)
            *problem = QStringLiteral("Catálogo de execuções ilegível; o SHA-256 do backup não será conferido : ")
                + platform::errorText(e);
    }
}

} // namespace restore
