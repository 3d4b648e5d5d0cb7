#pragma once
// The age recipients of a backup profile as its editor keeps them, free of
// widgets: one public key per line, read from and saved to the project's
// settings file with the profile. A private key is refused and never stored.
#include <QString>

namespace backupui {

class RecipientRules
{
public:
    explicit RecipientRules(QString dataFolder);

    // The profile's recipients, one per line; empty when none. problem: why
    // the settings file could not be read (the text is then empty).
    QString text(const QString& profileName, QString* problem = nullptr) const;
    // Why text cannot be saved (a line that is no age public key); empty when it can.
    static QString refusal(const QString& text);
    // Saves text's recipients for the profile, keeping its other settings
    // there. Throws platform::Error for a refused text or a settings file that
    // cannot be read or written.
    void save(const QString& profileName, const QString& text) const;

private:
    QString m_dataFolder;
};

} // namespace backupui