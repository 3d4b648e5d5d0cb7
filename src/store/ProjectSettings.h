#pragma once
// The settings of this system that the settings files of the window do not
// have, in a file of the project's own in the data folder: one JSON object
// with "servico" for the service and "perfis" for what is kept per backup
// profile, keyed by the profile's NAME. A missing file, or a missing value,
// means the defaults. Keys this version does not know are kept as they are
// when the file is written again.
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace store {

inline const QString kProjectSettingsFileName = QStringLiteral("Configuracoes_Proprias.json");
// The service's own folder, which only its user writes; the package links the
// file there from node_exporter's textfile folder (/var/lib/prometheus/node-exporter).
inline const QString kDefaultMetricsFolder = QStringLiteral("/var/lib/zvkdvorbackup");

// What a backup profile keeps beyond its Backups_<NAME>.xml: the offsite copy
// through rclone and the age recipients its archives are encrypted to.
struct OffsiteSettings
{
    // "remote:path" of the rclone configuration; empty means no remote copy.
    QString remote;
    // How many days the remote keeps; none means the profile's QTDE_HISTORICO.
    std::optional<int> remoteDays;
    // age public keys ("age1…"), one per entry; empty means no encryption.
    // No private key is ever kept by the program.
    QStringList recipients;

    bool encrypted() const { return !recipients.isEmpty(); }
    bool hasRemote() const { return !remote.trimmed().isEmpty(); }
    bool operator==(const OffsiteSettings&) const = default;
};

// The rclone configuration file, when the settings name none.
inline const QString kDefaultRcloneConfigName = QStringLiteral("rclone.conf");

class ProjectSettings
{
public:
    // The file of the data folder; the defaults when it does not exist.
    // Throws platform::Error when it cannot be read or is not a JSON object.
    static ProjectSettings read(const QString& dataFolder);
    // Replaces the file whole or not at all. Throws platform::IoError.
    void write(const QString& dataFolder) const;

    static QString pathIn(const QString& dataFolder);

    // Where the service writes its metrics for node_exporter ("pastaMetricas").
    QString metricsFolder() const;
    void setMetricsFolder(const QString& folder);

    // The rclone configuration the offsite copies use ("configRclone"); by
    // default rclone.conf in the data folder. It is passed to rclone by path,
    // never read into a command line: it may hold passwords.
    QString rcloneConfig(const QString& dataFolder) const;
    void setRcloneConfig(const QString& path);

    // The offsite settings of the backup profile NAME ("perfis"."NAME").
    // Values of the wrong type read as their defaults.
    OffsiteSettings offsite(const QString& name) const;
    // Keeps the profile's other keys; the profile's object goes when it is empty.
    void setOffsite(const QString& name, const OffsiteSettings& values);

    // What is kept for the backup profile NAME; empty when nothing is.
    QJsonObject profile(const QString& name) const;
    void setProfile(const QString& name, const QJsonObject& values);

private:
    QJsonObject m_root;
};

} // namespace store
