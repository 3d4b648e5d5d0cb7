/*
 * Turns the editor's two text values into a profile's stored settings and back. Both refusal
 * checks trim their input and answer with an empty string when it is acceptable. save runs them
 * before it reads the settings file, then changes one profile's entry and writes the file back;
 * load only reads and formats.
 */
#include "OffsiteRules.h"

#include "Rclone.h"

#include "platform/Error.h"
#include "store/ProjectSettings.h"

namespace backup {

namespace {

constexpr int kMaxDays = 9999;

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
    if (!parseRemote(r, &why))
        return why;
    return {};
}

QString OffsiteRules::daysRefusal(const QString& days)
{
    const QString d = days.trimmed();
    if (d.isEmpty())
        return {};
    bool ok = false;
    // Text and overflow leave ok false; "0" and "10000" parse but fall outside the range.
    const int n = d.toInt(&ok);
    if (!ok || n < 1 || n > kMaxDays)
        return QStringLiteral("Os dias da cópia remota devem ser um número de 1 a %1 (em branco: os do histórico).").arg(kMaxDays);
    return {};
}

OffsiteFields OffsiteRules::load(const QString& name) const
{
    const store::OffsiteSettings o = store::ProjectSettings::read(m_dataFolder).offsite(name);
    return {o.remote, o.remoteDays ? QString::number(*o.remoteDays) : QString()};
}

void OffsiteRules::save(const QString& name, const OffsiteFields& fields) const
{
    // The remote is checked first, so its refusal is the one thrown when both are wrong.
    for (const QString& why : {remoteRefusal(fields.remote), daysRefusal(fields.days)})
        if (!why.isEmpty())
            throw zvk::Error(why);
    store::ProjectSettings settings = store::ProjectSettings::read(m_dataFolder);
    // Starting from the stored entry keeps the values this box does not edit.
    store::OffsiteSettings o = settings.offsite(name);
    const store::OffsiteSettings before = o;
    o.remote = fields.remote.trimmed();
    o.remoteDays = fields.days.trimmed().isEmpty() ? std::nullopt : std::optional<int>(fields.days.trimmed().toInt());
    // Compared after trimming and parsing: " 7 " over a stored 7 writes nothing.
    if (o == before)
        return;
    settings.setOffsite(name, o);
    settings.write(m_dataFolder);
}

} // namespace backup
