/*
 * Keeps the project's JSON settings as one root object in memory: read fills it, the getters and
 * setters work on it, and write saves it. Service-wide values sit in one section and per-profile
 * values in another, keyed by profile name. Qt's JSON objects are values, so a setter takes a copy
 * of the nested object, changes it and inserts it back; without that last insert the change would
 * be lost. Since the whole root is kept, keys unknown to this code survive a read followed by a
 * write.
 */
#include "ProjectSettings.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace store {

namespace {

const QString kService = QStringLiteral("servico");
const QString kMetricsFolder = QStringLiteral("pastaMetricas");
const QString kProfiles = QStringLiteral("perfis");
const QString kRcloneConfig = QStringLiteral("configRclone");
const QString kRemote = QStringLiteral("destinoRemoto");
const QString kRemoteDays = QStringLiteral("diasRemoto");
const QString kRecipients = QStringLiteral("destinatariosAge");

} // namespace

QString ProjectSettings::pathIn(const QString& dataFolder)
{
    // cleanPath drops a trailing slash, so "/dados/" and "/dados" lead to the same file.
    return QDir::cleanPath(dataFolder) + QLatin1Char('/') + kProjectSettingsFileName;
}

ProjectSettings ProjectSettings::read(const QString& dataFolder)
{
    ProjectSettings s;
    const QString path = pathIn(dataFolder);
    // A missing file is no error: the root stays empty and the getters fall back to their
    // defaults.
    if (!QFileInfo::exists(path))
        return s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw platform::Error(QStringLiteral("%1 : %2").arg(path, f.errorString()));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError)
        throw platform::Error(QStringLiteral("%1 : %2").arg(path, err.errorString()));
    // A top-level array parses without error but would become an empty object, and the next write
    // would then replace the user's content.
    if (!doc.isObject())
        throw platform::Error(QStringLiteral("%1 : não é um objeto JSON").arg(path));
    s.m_root = doc.object();
    return s;
}

void ProjectSettings::write(const QString& dataFolder) const
{
    platform::writeFileAtomically(pathIn(dataFolder), QJsonDocument(m_root).toJson(QJsonDocument::Indented));
}

QString ProjectSettings::metricsFolder() const
{
    const QJsonValue v = m_root.value(kService).toObject().value(kMetricsFolder);
    // A blank or non-text value counts as unset; otherwise the text is returned untrimmed.
    return v.isString() && !v.toString().trimmed().isEmpty() ? v.toString() : kDefaultMetricsFolder;
}

void ProjectSettings::setMetricsFolder(const QString& folder)
{
    QJsonObject service = m_root.value(kService).toObject();
    service.insert(kMetricsFolder, folder);
    m_root.insert(kService, service);
}

QString ProjectSettings::rcloneConfig(const QString& dataFolder) const
{
    const QJsonValue v = m_root.value(kService).toObject().value(kRcloneConfig);
    if (v.isString() && !v.toString().trimmed().isEmpty())
        return v.toString();
    return QDir::cleanPath(dataFolder) + QLatin1Char('/') + kDefaultRcloneConfigName;
}

void ProjectSettings::setRcloneConfig(const QString& path)
{
    QJsonObject service = m_root.value(kService).toObject();
    // Removing the key, rather than storing a blank, lets rcloneConfig go back to the default name
    // in the data folder.
    if (path.trimmed().isEmpty())
        service.remove(kRcloneConfig);
    else
        service.insert(kRcloneConfig, path);
    m_root.insert(kService, service);
}

OffsiteSettings ProjectSettings::offsite(const QString& name) const
{
    const QJsonObject p = profile(name);
    OffsiteSettings o;
    if (const QJsonValue v = p.value(kRemote); v.isString())
        o.remote = v.toString().trimmed();
    // Text, 0 or 100001 leaves remoteDays as OffsiteSettings starts it.
    if (const QJsonValue v = p.value(kRemoteDays); v.isDouble() && v.toDouble() >= 1 && v.toDouble() <= 100000)
        o.remoteDays = v.toInt();
    // Entries that are not text become empty strings here and are dropped along with blank ones.
    for (const QJsonValue& v : p.value(kRecipients).toArray()) {
        const QString key = v.toString().trimmed();
        if (!key.isEmpty())
            o.recipients << key;
    }
    return o;
}

void ProjectSettings::setOffsite(const QString& name, const OffsiteSettings& values)
{
    // Starts from the stored profile so that its other keys are kept.
    QJsonObject p = profile(name);
    if (values.hasRemote())
        p.insert(kRemote, values.remote.trimmed());
    else
        p.remove(kRemote);
    if (values.remoteDays)
        p.insert(kRemoteDays, *values.remoteDays);
    else
        p.remove(kRemoteDays);
    if (values.encrypted())
        p.insert(kRecipients, QJsonArray::fromStringList(values.recipients));
    else
        p.remove(kRecipients);
    setProfile(name, p);
}

QJsonObject ProjectSettings::profile(const QString& name) const
{
    return m_root.value(kProfiles).toObject().value(name).toObject();
}

void ProjectSettings::setProfile(const QString& name, const QJsonObject& values)
{
    QJsonObject profiles = m_root.value(kProfiles).toObject();
    // A profile whose last setting was cleared leaves no empty object behind.
    if (values.isEmpty())
        profiles.remove(name);
    else
        profiles.insert(name, values);
    m_root.insert(kProfiles, profiles);
}

} // namespace store
