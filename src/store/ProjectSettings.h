#pragma once
// The settings of this system that the settings files of the window do not
// have, in a file of the project's own in the data folder: one JSON object
// with "servico" for the service and "perfis" for what is kept per backup
// profile, keyed by the profile's NAME. A missing file, or a missing value,
// means the defaults. Keys this version does not know are kept as they are
// when the file is written again.
#include <QJsonObject>
#include <QString>

namespace store {

inline const QString kProjectSettingsFileName = QStringLiteral("Configuracoes_Proprias.json");
// The Debian node_exporter's textfile folder.
inline const QString kDefaultMetricsFolder = QStringLiteral("/var/lib/prometheus/node-exporter");

class ProjectSettings
{
public:
    // The file of the data folder; the defaults when it does not exist.
    // Throws zvk::Error when it cannot be read or is not a JSON object.
    static ProjectSettings read(const QString& dataFolder);
    // Replaces the file whole or not at all. Throws zvk::IoError.
    void write(const QString& dataFolder) const;

    static QString pathIn(const QString& dataFolder);

    // Where the service writes its metrics for node_exporter ("pastaMetricas").
    QString metricsFolder() const;
    void setMetricsFolder(const QString& folder);

    // What is kept for the backup profile NAME; empty when nothing is.
    QJsonObject profile(const QString& name) const;
    void setProfile(const QString& name, const QJsonObject& values);

private:
    QJsonObject m_root;
};

} // namespace store
