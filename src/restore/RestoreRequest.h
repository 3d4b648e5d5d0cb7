#pragma once
// One restore asked for, by the command line or the window: its source
// classified once (its kind, local or on a remote), its run's catalogue entry
// read once, and the checks and options the restore takes from them.
#include "tools/Rclone.h"
#include "restore/RestoreRules.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace restore {

struct RestoreOptions;

class RestoreRequest
{
public:
    // source as the user gave it: a local path (made absolute), or
    // "name:path/file" on a remote of the rclone configuration, which an
    // absolute path, or a file of that name here, never is.
    static RestoreRequest of(const QString& source);
    // A file on this machine (the window's run files).
    static RestoreRequest local(const QString& source);
    // A file on a remote; a text that is no remote's file has no location.
    static RestoreRequest onRemote(const QString& source);

    const QString& source() const { return m_source; }
    RestoreSource kind() const { return m_kind; }
    bool encrypted() const { return m_kind == RestoreSource::EncryptedArchive; }
    bool isRemote() const { return m_remoteAsked; }
    // The remote's file; empty for a local source or a remote text that does not parse.
    const std::optional<tools::RemoteLocation>& remote() const { return m_remote; }

    // Why the source cannot be restored with the age identity file given
    // (empty for none): a local one missing or not a run's file, an identity
    // missing, unreadable or given for a file that is not encrypted. A
    // remote's file is looked at by rclone. Empty when it can.
    QString refusal(const QString& identityFile) const;

    // Reads the run's entry of the catalogue of dataFolder (once) and fills
    // options: the recorded hashes, the identity, this request. problem: why
    // the catalogue could not be read (the restore goes on without the hash).
    void fill(RestoreOptions& options, const QString& dataFolder, const QString& identityFile, QString* problem) const;

private:
    QString m_source;
    RestoreSource m_kind = RestoreSource::None;
    bool m_remoteAsked = false;
    std::optional<tools::RemoteLocation> m_remote;
};

} // namespace restore