#pragma once
// The rules of the "Cópia remota" box of the backup profile editor, free of
// widgets: what the remote destination and its days may be, and their place
// in the project's own settings file (not in Backups_<NAME>.xml, whose layout
// is fixed). The panel only mirrors these answers.
#include <QString>

namespace backup {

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
    // recipients stay). Throws zvk::Error with the refusal, or when the file
    // cannot be read or written; nothing is written then.
    void save(const QString& name, const OffsiteFields& fields) const;

private:
    QString m_dataFolder;
};

} // namespace backup
