#include "TestaEscritaPasta.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace backupui {

bool TestaEscritaPasta(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral("Test_%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        QFile file(dir.filePath(name));
        // NewOnly refuses a name that exists: another file's content is never at risk.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(file.fileName()))
                continue; // taken between the choice and the creation
            return false;
        }
        file.close();
        const bool ok = file.error() == QFileDevice::NoError;
        file.remove(); // a failed deletion does not change the result
        return ok;
    }
    return false;
}

} // namespace backupui