// The failure notice: who gets it, what it says, and that no password gets out.
#include "mail/FailureNotice.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using mail::FailureKind;
using store::Recipient;

// Pins down the failure notice from address list to finished text. recipientsFor picks addresses
// by failure kind, lastLines cuts the tail off the tool's log, and composeFailureNotice turns a
// FailureReport into subject and body. The caller joins these steps: the tail has to be put into
// toolOutput before composing. Passwords may enter through the message or the tool output, and the
// body must mask both.
TEST(FailureNotice, GoesToTheRecipientsWhoseTypeCoversTheFailure)
{
    const QList<Recipient> all = {
        {QStringLiteral("backup@x.br"), QStringLiteral("B")},
        {QStringLiteral("restore@x.br"), QStringLiteral("R")},
        {QStringLiteral("ambos@x.br"), QStringLiteral("A")},
        {QStringLiteral(""), QStringLiteral("A")},
        {QStringLiteral("AMBOS@x.br"), QStringLiteral("B")},
        {QStringLiteral("minusculo@x.br"), QStringLiteral("b")},
        {QStringLiteral("outro@x.br"), QStringLiteral("X")},
    };
    EXPECT_EQ(mail::recipientsFor(all, FailureKind::Backup),
              (QStringList{QStringLiteral("backup@x.br"), QStringLiteral("ambos@x.br"), QStringLiteral("minusculo@x.br")}));
    EXPECT_EQ(mail::recipientsFor(all, FailureKind::TestRestore),
              (QStringList{QStringLiteral("restore@x.br"), QStringLiteral("ambos@x.br")}));
    EXPECT_TRUE(mail::recipientsFor({}, FailureKind::Backup).isEmpty());
}

TEST(FailureNotice, NamesDatabaseMomentStepAndTheToolsLastLinesButNoPassword)
{
    QTemporaryDir tmp;
    const QString verbose = tmp.filePath(QStringLiteral("Verbose_ERP202605101400.log"));
    QString text;
    // Thirty numbered lines and the five below make 35, so the last 20 begin at number 35 - 20 + 1
    // = 16.
    for (int i = 1; i <= 30; ++i)
        text += QStringLiteral("gbak: linha %1\r\n").arg(i);
    text += QStringLiteral("gbak -b -user SYSDBA -password s3cr3t /dados/ERP.FDB\n");
    // This password and the one on the next line are not in r.secrets, so they can only be caught
    // by the switch or variable in front of them. The quoted one contains a space and must be
    // masked up to its closing quote.
    text += QStringLiteral("gbak -b -user SYSDBA -PAS \"outra senha\" /dados/ERP.FDB\n");
    text += QStringLiteral("ambiente ISC_PASSWORD=maisuma\n");
    // Here no switch precedes the password, so only the list of known secrets can find it.
    text += QStringLiteral("gbak: ERROR:Your user name and password are not defined. (s3cr3t)\n");
    text += QStringLiteral("gbak:Exiting before completion due to errors\n");
    testenv::writeText(verbose, text);

    const QStringList last = mail::lastLines(verbose, 20);
    ASSERT_EQ(last.size(), 20);
    EXPECT_EQ(last.front(), QStringLiteral("gbak: linha 16"));
    // A log that does not exist gives an empty list, not an error.
    EXPECT_TRUE(mail::lastLines(tmp.filePath(QStringLiteral("nao_existe.log"))).isEmpty());

    mail::FailureReport r;
    r.company = QStringLiteral("ACME");
    r.backupName = QStringLiteral("ERP");
    r.database = QStringLiteral("/dados/ERP.FDB");
    r.moment = QDateTime(QDate(2026, 5, 10), QTime(14, 0));
    r.kind = FailureKind::Backup;
    r.step = QStringLiteral("Backup com gbak");
    r.attempts = 5;
    r.message = QStringLiteral("Erro ao executar o Backup! -y ") + verbose + QStringLiteral("\nsenha s3cr3t recusada");
    r.verboseFile = verbose;
    r.toolOutput = last;
    // The null entry has to be harmless: the checks below still find the ordinary text unbroken.
    r.secrets = {QStringLiteral("s3cr3t"), QStringLiteral("smtp-pass"), QString()};
    const mail::Notice n = mail::composeFailureNotice(r, platform::Formats::brazilian());

    EXPECT_EQ(n.subject, QStringLiteral("[ACME] Falha no backup de ERP em 10/05/2026 14:00"));
    // The switch and the variable name stay readable in front of the asterisks, and the text
    // around them survives.
    for (const char* part : {"/dados/ERP.FDB", "10/05/2026 14:00", "Etapa que falhou: Backup com gbak", "Tentativas: 5",
                             "gbak: linha 30", "gbak:Exiting before completion due to errors",
                             "-PAS ********", "ISC_PASSWORD=********", "Erro ao executar o Backup!"})
        EXPECT_TRUE(n.body.contains(QString::fromUtf8(part))) << part << "\n" << n.body.toStdString();
    // The last entry is no secret: it is the line just before the tail, and shows that the body
    // takes only what toolOutput holds.
    for (const char* secret : {"s3cr3t", "outra senha", "maisuma", "gbak: linha 15"})
        EXPECT_FALSE(n.body.contains(QString::fromUtf8(secret))) << secret << "\n" << n.body.toStdString();

    r.kind = FailureKind::Verification;
    EXPECT_EQ(mail::composeFailureNotice(r, platform::Formats::brazilian()).subject,
              QString::fromUtf8("[ACME] Falha na verificação dos backups de ERP em 10/05/2026 14:00"));
    // A failed verification goes to those who receive backup failures, not to the restore
    // recipients.
    EXPECT_EQ(mail::recipientsFor({{QStringLiteral("b@x.br"), QStringLiteral("B")}, {QStringLiteral("r@x.br"), QStringLiteral("R")}},
                                     FailureKind::Verification),
              QStringList{QStringLiteral("b@x.br")});

    r.kind = FailureKind::TestRestore;
    // Without a company the bracketed prefix disappears altogether. The c() formats put the month
    // first, so 10 May reads 05/10/2026.
    r.company.clear();
    EXPECT_EQ(mail::composeFailureNotice(r, platform::Formats::c()).subject,
              QString::fromUtf8("Falha no teste de restauração de ERP em 05/10/2026 14:00"));
}

// EMPRESA or DATABASE_NAME with a line break (a hand-edited file): the subject
// is folded to one line, so the notice can still be sent.
TEST(FailureNotice, LineBreaksInNamesAreFoldedInTheSubject)
{
    mail::FailureReport r;
    // The kind is left at its default, which the expected subjects show to be a backup failure.
    r.backupName = QStringLiteral("ERP\nNovo");
    r.moment = QDateTime(QDate(2026, 5, 10), QTime(14, 0));
    const struct
    {
        QString company;
        QString subject;
    } cases[] = {
        {QStringLiteral("ACME\r\nFilial"), QStringLiteral("[ACME Filial] Falha no backup de ERP Novo em 10/05/2026 14:00")},
        {QStringLiteral("\n"), QStringLiteral("Falha no backup de ERP Novo em 10/05/2026 14:00")},
    };
    for (const auto& c : cases) {
        r.company = c.company;
        EXPECT_EQ(mail::composeFailureNotice(r, platform::Formats::brazilian()).subject, c.subject);
    }
}
