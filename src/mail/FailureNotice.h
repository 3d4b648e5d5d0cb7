#pragma once
// The notice mailed when the last attempt of an occurrence fails: who gets
// it, and its subject and body (plain text). Sending is the mail layer's job.
#include "run/RunOutcome.h"
#include "platform/Formats.h"
#include "store/Records.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace mail {

// A verification of the kept runs goes to the backup's recipients, under a
// subject of its own: it is no failed run.
enum class FailureKind { Backup, TestRestore, Verification };

// Whose failure a step is: the test restore's recipients get only the test
// restore's own failures; every other step is the backup's.
inline FailureKind failureKindOf(run::RunStep step)
{
    return step == run::RunStep::TestRestore ? FailureKind::TestRestore : FailureKind::Backup;
}

// The addresses whose type covers the failure, in file order, without empty
// or repeated addresses.
QStringList recipientsFor(const QList<store::Recipient>& recipients, FailureKind kind);

// The last count lines of a text file (a verbose file); empty when it cannot be read.
QStringList lastLines(const QString& path, int count = 20);


struct FailureReport
{
    QString company;       // EMPRESA of the mail account
    QString backupName;    // the backup profile's NAME
    QString database;      // the database profile's PATH_DATABASE
    QDateTime moment;      // the occurrence that failed
    FailureKind kind = FailureKind::Backup;
    QString step;          // the step that failed, in words
    int attempts = 0;
    QString message;       // the last attempt's outcome
    QString verboseFile;
    QStringList toolOutput; // e.g. lastLines(verboseFile)
    QStringList secrets;   // passwords of the profiles and the mail account
};

struct Notice
{
    QString subject;
    QString body;
};

// Names the database, the moment, the step and the tool's last lines; never a
// secret (see tools::withoutSecrets), which also applies to the message.
Notice composeFailureNotice(const FailureReport& report, const platform::Formats& formats);

} // namespace mail