/*
 * Converts between the editor's recipient text and the list in the settings file. refusal() and
 * save() use the same parser, so a text that passes the first is not refused by the second. A
 * failed read comes back as a text from text(), but as an exception from save().
 */
#include "RecipientRules.h"

#include "backup/Encryption.h"
#include "platform/Error.h"
#include "store/ProjectSettings.h"

namespace backupui {

RecipientRules::RecipientRules(QString dataFolder)
    : m_dataFolder(std::move(dataFolder))
{
}

QString RecipientRules::text(const QString& profileName, QString* problem) const
{
    try {
        const QString t = backup::recipientsToText(store::ProjectSettings::read(m_dataFolder).offsite(profileName).recipients);
        // Cleared on success, so a caller can reuse one string and test it for emptiness.
        if (problem)
            problem->clear();
        return t;
    } catch (const std::exception& e) {
        if (problem)
            *problem = QStringLiteral("Não foi possível ler os destinatários da cifragem : ") + platform::errorText(e);
        return {};
    }
}

QString RecipientRules::refusal(const QString& text)
{
    QString problem;
    backup::recipientsFromText(text, &problem);
    return problem;
}

void RecipientRules::save(const QString& profileName, const QString& text) const
{
    QString problem;
    const QStringList recipients = backup::recipientsFromText(text, &problem);
    if (!problem.isEmpty())
        throw platform::Error(problem);
    // Read again just before the write: another page may have changed the file.
    store::ProjectSettings settings = store::ProjectSettings::read(m_dataFolder);
    store::OffsiteSettings offsite = settings.offsite(profileName);
    // An unchanged list ends here, without rewriting the file.
    if (offsite.recipients == recipients)
        return;
    offsite.recipients = recipients;
    settings.setOffsite(profileName, offsite);
    settings.write(m_dataFolder);
}

} // namespace backupui
