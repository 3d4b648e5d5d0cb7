/*
 * Checks the remote copy values of a backup profile and keeps them in the settings file of the
 * data folder. Each refusal function answers with an error text, empty meaning accepted, and the
 * saving methods throw the first text that is not empty. save() checks and writes in one call,
 * while prepare() also checks the recipients and the rclone configuration and returns a Save
 * holding the settings before and after, which apply() and undo() write. The settings are not
 * cached in OffsiteRules: load(), save() and prepare() read the file anew.
 */
#include "OffsiteRules.h"

#include "backup/Encryption.h"
#include "tools/Rclone.h"

#include "platform/Error.h"
#include "store/ProjectSettings.h"

#include <QFileInfo>

namespace backupui {

namespace {

constexpr int kMaxDays = 9999;

QString recipientRefusal(const QString& text)
{
    // Only the reason matters here; the parsed list is dropped, and prepare() parses the text
    // again for its value.
    QString problem;
    backup::recipientsFromText(text, &problem);
    return problem;
}

} // namespace

OffsiteRules::OffsiteRules(QString dataFolder)
    : m_dataFolder(std::move(dataFolder))
{
}

QString OffsiteRules::remoteRefusal(const QString& remote)
{
    const QString r = remote.trimmed();
    if (r.isEmpty())
        return {};
    QString why;
    if (!tools::parseRemote(r, &why))
        return why;
    return {};
}

QString OffsiteRules::daysRefusal(const QString& days)
{
    const QString d = days.trimmed();
    if (d.isEmpty())
        return {};
    bool ok = false;
    const int n = d.toInt(&ok);
    // toInt() clears ok for text such as "abc" or "1.5" and for a number too large for int; the
    // range then refuses 0 and 10000.
    if (!ok || n < 1 || n > kMaxDays)
        return QStringLiteral("Os dias da cópia remota devem ser um número de 1 a %1 (em branco: os do histórico).").arg(kMaxDays);
    return {};
}

OffsiteFields OffsiteRules::load(const QString& name) const
{
    const store::OffsiteSettings o = store::ProjectSettings::read(m_dataFolder).offsite(name);
    // Days that are not set become a blank field, which save() turns back into no value, so
    // loading and saving unchanged fields alters nothing.
    return {o.remote, o.remoteDays ? QString::number(*o.remoteDays) : QString()};
}

void OffsiteRules::save(const QString& name, const OffsiteFields& fields) const
{
    for (const QString& why : {remoteRefusal(fields.remote), daysRefusal(fields.days)})
        if (!why.isEmpty())
            throw platform::Error(why);
    store::ProjectSettings settings = store::ProjectSettings::read(m_dataFolder);
    // Starts from the stored entry, so the settings this box does not show are carried over.
    store::OffsiteSettings o = settings.offsite(name);
    const store::OffsiteSettings before = o;
    o.remote = fields.remote.trimmed();
    // toInt() needs no check here: daysRefusal() has already passed this text.
    o.remoteDays = fields.days.trimmed().isEmpty() ? std::nullopt : std::optional<int>(fields.days.trimmed().toInt());
    if (o == before)
        return;
    settings.setOffsite(name, o);
    settings.write(m_dataFolder);
}

QString OffsiteRules::remoteConfigRefusal(const QString& remote, const store::ProjectSettings& settings) const
{
    const std::optional<tools::RemoteLocation> r = tools::parseRemote(remote.trimmed());
    // A blank or malformed remote gets no answer here; its form is judged by remoteRefusal(),
    // which prepare() runs first.
    if (!r)
        return {};
    const QString path = settings.rcloneConfig(m_dataFolder);
    const QString where = QStringLiteral("A configuração do rclone é lida de %1 (\"configRclone\" em %2; sem ele, %3 na "
                                         "pasta de dados).")
                              .arg(path, store::kProjectSettingsFileName, store::kDefaultRcloneConfigName);
    QString problem;
    const std::optional<tools::RcloneConfig> config = tools::readRcloneConfig(path, &problem);
    // Kept 0600 for the service's user, it cannot be read from this window: the service checks it then.
    if (!config && QFileInfo(path).isFile() && !QFileInfo(path).isReadable())
        return {};
    // At this point the file is either missing or readable but not accepted, and problem says
    // which.
    if (!config)
        return QStringLiteral("O destino remoto %1 não pode ser conferido: %2. %3").arg(remote.trimmed(), problem, where);
    if (!config->hasRemote(r->name))
        return QStringLiteral("O remoto \"%1\" do destino %2 não está na configuração do rclone. %3")
            .arg(r->name, remote.trimmed(), where);
    return {};
}

OffsiteRules::Save OffsiteRules::prepare(const QString& name, const OffsiteFields& fields, const QString& recipientsText) const
{
    // These checks need no settings file, so bad input is reported before anything is read, a
    // recipient first, then the remote, then the days.
    for (const QString& why : {recipientRefusal(recipientsText), remoteRefusal(fields.remote),
                               daysRefusal(fields.days)})
        if (!why.isEmpty())
            throw platform::Error(why);
    Save s;
    s.m_dataFolder = m_dataFolder;
    try {
        s.m_before = store::ProjectSettings::read(m_dataFolder);
    } catch (const std::exception& e) {
        throw platform::Error(QStringLiteral("O perfil não foi gravado: as configurações próprias (%1) não puderam ser lidas : %2")
                             .arg(store::ProjectSettings::pathIn(m_dataFolder), platform::errorText(e)));
    }
    if (const QString why = remoteConfigRefusal(fields.remote, s.m_before); !why.isEmpty())
        throw platform::Error(why);
    store::OffsiteSettings o = s.m_before.offsite(name);
    const store::OffsiteSettings before = o;
    o.remote = fields.remote.trimmed();
    o.remoteDays = fields.days.trimmed().isEmpty() ? std::nullopt : std::optional<int>(fields.days.trimmed().toInt());
    o.recipients = backup::recipientsFromText(recipientsText, nullptr);
    // The whole settings are copied and one profile's entry replaced, so both images come from the
    // same read and differ in that entry alone.
    s.m_after = s.m_before;
    s.m_after.setOffsite(name, o);
    s.m_changed = o != before;
    return s;
}

void OffsiteRules::Save::apply()
{
    if (m_changed)
        m_after.write(m_dataFolder);
    // Set after the write: if the write throws, or nothing changed, it stays false and undo()
    // leaves the file alone.
    m_applied = m_changed;
}

void OffsiteRules::Save::undo()
{
    if (m_applied)
        m_before.write(m_dataFolder);
    // A second undo() does nothing, but if the write above throws, the flag stays set and undo()
    // can be tried again.
    m_applied = false;
}

} // namespace backupui
