/*
 * Chooses who is told of a failure and writes the subject and plain-text body they get.
 * composeFailureNotice turns one FailureReport into a Notice, passing the message and the tool
 * output through tools::withoutSecrets on the way. recipientsFor filters an address list by the
 * kind of failure, and lastLines reads the tail of a file that can serve as the report's
 * toolOutput. The functions share no state and do not call each other, so the caller brings their
 * results together.
 */
#include "FailureNotice.h"

#include "tools/Secrets.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <deque>

namespace mail {

QStringList recipientsFor(const QList<store::Recipient>& recipients, FailureKind kind)
{
    // A verification takes the second branch and so looks for "B", like a backup; type "A" passes
    // below for every kind.
    const QChar wanted = kind == FailureKind::TestRestore ? QLatin1Char('R') : QLatin1Char('B');
    QStringList out;
    QSet<QString> seen;
    for (const store::Recipient& r : recipients) {
        const QString type = r.tipo.trimmed().toUpper();
        const QString address = r.email.trimmed();
        if (address.isEmpty() || (type != QString(wanted) && type != QStringLiteral("A")))
            continue;
        // Compared in lower case, so spellings that differ only in case count as one address and
        // the first is kept.
        if (!seen.contains(address.toLower())) {
            seen.insert(address.toLower());
            out << address;
        }
    }
    return out;
}

QStringList lastLines(const QString& path, int count)
{
    QFile f(path);
    if (count <= 0 || !f.open(QIODevice::ReadOnly))
        return {};
    // Holds at most count + 1 lines, so a long file is never in memory whole. With count 2 and
    // lines a, b, c, pushing c makes three and drops a.
    std::deque<QString> tail;
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        tail.push_back(QString::fromUtf8(line));
        if (int(tail.size()) > count)
            tail.pop_front();
    }
    return QStringList(tail.begin(), tail.end());
}

Notice composeFailureNotice(const FailureReport& r, const platform::Formats& formats)
{
    const QString when = formats.dateText(r.moment.date()) + QLatin1Char(' ')
                         + r.moment.time().toString(QStringLiteral("HH:mm"));
    const QString what = r.kind == FailureKind::Backup         ? QStringLiteral("Falha no backup")
                         : r.kind == FailureKind::TestRestore ? QStringLiteral("Falha no teste de restauração")
                                                              : QStringLiteral("Falha na verificação dos backups");
    // A hand-edited file may hold a line break in a name: a header line must stay one line.
    const QString company = r.company.simplified();
    const QString backupName = r.backupName.simplified();
    Notice n;
    // The three-argument arg() fills all places in one pass, so a "%3" inside a backup name stays
    // plain text.
    n.subject = QStringLiteral("%1 de %2 em %3").arg(what, backupName, when);
    if (!company.isEmpty())
        n.subject = QStringLiteral("[%1] ").arg(company) + n.subject;

    QStringList body;
    body << what + QLatin1Char('.') << QString();
    if (!company.isEmpty())
        body << QStringLiteral("Empresa: ") + company;
    body << QStringLiteral("Backup: ") + backupName;
    body << QStringLiteral("Banco de dados: ") + r.database;
    body << QStringLiteral("Momento: ") + when;
    body << QStringLiteral("Etapa que falhou: ") + r.step;
    if (r.attempts > 0)
        body << QStringLiteral("Tentativas: ") + QString::number(r.attempts);
    // Split first because withoutSecrets works on a list of lines; the later lines of the message
    // are indented when joined again.
    const QStringList message = tools::withoutSecrets(r.message.split(QLatin1Char('\n')), r.secrets);
    if (!message.join(QString()).trimmed().isEmpty())
        body << QStringLiteral("Mensagem: ") + message.join(QStringLiteral("\n  "));
    if (!r.verboseFile.isEmpty())
        body << QStringLiteral("Arquivo de verbose: ") + r.verboseFile;
    const QStringList output = tools::withoutSecrets(r.toolOutput, r.secrets);
    if (!output.isEmpty()) {
        body << QString() << QStringLiteral("Últimas linhas da saída da ferramenta:");
        for (const QString& l : output)
            body << QStringLiteral("  ") + l;
    }
    n.body = body.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return n;
}

} // namespace mail
