/*
 * Verifies the backups of a profile, either by a request to the service or in this process, and
 * returns the exit code.
 */
#include "VerifyCommand.h"

#include "CommandSupport.h"
#include "VerifyRuns.h"
#include "run/RunCatalogue.h"

#include <QJsonObject>

#include <unistd.h>

namespace zvkdvorbackup {


int verify(const QString& name, const QString& dataFolder)
{
    if (refused(dataFolder, store::DataFolderUse::Read))
        return 2;
    if (throughService(dataFolder))
        return askService(dataFolder, {{QStringLiteral("pedido"), QStringLiteral("verificar")}, {QStringLiteral("perfil"), name}},
                          [](const QJsonObject& m) {
                              if (m.value(QStringLiteral("evento")).toString() != QStringLiteral("fim"))
                                  return refusedByService(m);
                              // A missing or non-numeric code counts as 2, so an incomplete answer
                              // never passes for success.
                              return m.value(QStringLiteral("codigo")).toInt(2);
                          });
    // Only the run in this process needs write access; the request above gets by with Read.
    if (refused(dataFolder, store::DataFolderUse::ReadWrite))
        return 2;
    bool unread = false;
    const int code = verifyCommand(dataFolder, name, [&](const QString& line) {
        // Once set, the flag stays set through the later lines.
        unread = unread || line.startsWith(QString::fromUtf8(run::kVerifiedUnreadable));
        out(line);
    }, err);
    // Root gets no such hint.
    if (unread && ::geteuid() != 0)
        err(QStringLiteral("O usuário %1 não pode ler todos os backups; com o serviço de backup em execução, "
                           "--verify é feito por ele, com os direitos dele").arg(userName()));
    return code;
}

} // namespace zvkdvorbackup
