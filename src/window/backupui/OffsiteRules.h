#pragma once
// The rules of the "Cópia remota" box of the backup profile editor, free of
// widgets: what the remote destination and its days may be, and their place
// in the project's own settings file (not in Backups_<NAME>.xml, whose layout
// is fixed). The panel only mirrors these answers.
#include "store/ProjectSettings.h"

#include <QString>

namespace backupui {

// The box's values as the editor shows them: the days blank for "the
// profile's QTDE_HISTORICO".
struct OffsiteFields
{
    QString remote;
    QString days;
    bool operator==(const OffsiteFields&) const = default;
};

class OffsiteRules
{
public:
    explicit OffsiteRules(QString dataFolder);

    // Why the remote cannot be kept; empty when it can (blank: no remote copy).
    static QString remoteRefusal(const QString& remote);
    // Why the days cannot be kept; empty when they can (blank, or 1 to 9999).
    static QString daysRefusal(const QString& days);

    // What the settings keep for the backup profile NAME.
    OffsiteFields load(const QString& name) const;
    // Checks and keeps them with the profile's other settings (its age
    // recipients stay). Throws platform::Error with the refusal, or when the file
    // cannot be read or written; nothing is written then.
    void save(const QString& name, const OffsiteFields& fields) const;

    // Why the remote's name is not one the offsite copies can use: the rclone
    // configuration the settings name ("configRclone", by default rclone.conf
    // in the data folder) is missing, refused or has no such remote. Empty when
    // it can, for no remote, and for a file this user may not read (the
    // service's own, which the service checks).
    QString remoteConfigRefusal(const QString& remote, const store::ProjectSettings& settings) const;

    // What "Salvar" keeps for the profile in the project's settings (the remote,
    // its days and the age recipients), checked whole before anything is
    // written, so that the profile file and these are kept together or not at all.
    class Save
    {
    public:
        // Writes the settings when they change; throws platform::Error.
        void apply();
        // Puts back what the file held before apply(); throws platform::Error.
        void undo();

    private:
        friend class OffsiteRules;
        QString m_dataFolder;
        store::ProjectSettings m_before, m_after;
        bool m_changed = false, m_applied = false;
    };
    // Reads the settings once and checks every value (the remote against the
    // rclone configuration); throws platform::Error with the reason and writes nothing.
    Save prepare(const QString& name, const OffsiteFields& fields, const QString& recipientsText) const;

private:
    QString m_dataFolder;
};

} // namespace backupui