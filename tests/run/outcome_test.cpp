// A run's outcome as the request socket carries it: what the window shows
// comes back as the service sent it, each step by its own words.
#include "run/RunOutcome.h"

#include <gtest/gtest.h>

using run::RunOutcome;
using run::RunStep;

// Sends an outcome through toJson and runOutcomeFromJson for one step after another and compares
// the fields one by one, so a field that either side drops or renames fails for the step named in
// the trace.
TEST(RunOutcome, EveryStepComesBackFromItsJsonForm)
{
    // The list is kept by hand: a step added to RunStep is covered here only once it is added to
    // this array too.
    const RunStep steps[] = {RunStep::None,           RunStep::Profile,    RunStep::Backup, RunStep::TestRestore,
                             RunStep::Compaction,     RunStep::ToolNotStarted, RunStep::NoProgress, RunStep::Copy,
                             RunStep::RemoteCopy, RunStep::Encryption, RunStep::RestoreProof};
    for (const RunStep step : steps) {
        SCOPED_TRACE(run::stepText(step).toStdString());
        RunOutcome o;
        // Both values of the flag make the trip: true for None and Compaction, false for the other
        // nine steps.
        o.success = step == RunStep::None || step == RunStep::Compaction;
        o.step = step;
        o.message = QStringLiteral("Erro ao executar o Backup : ação não concluída");
        o.verboseFile = QStringLiteral("/bkp/Verbose_ERP202605031425.log");
        o.restoreVerbose = QStringLiteral("/bkp/ERP202605031425.rst");
        o.toolOutput = {QStringLiteral("gbak: ERROR:Your user name and password are not defined"), QStringLiteral("gbak:Exiting")};
        o.attempts = 3;
        const RunOutcome back = run::runOutcomeFromJson(run::toJson(o));
        EXPECT_EQ(back.success, o.success);
        EXPECT_EQ(back.step, o.step);
        EXPECT_EQ(back.message, o.message);
        EXPECT_EQ(back.verboseFile, o.verboseFile);
        EXPECT_EQ(back.restoreVerbose, o.restoreVerbose);
        EXPECT_EQ(back.toolOutput, o.toolOutput);
        EXPECT_EQ(back.attempts, o.attempts);
        // Only None has no words: a step in words is never read as another.
        EXPECT_EQ(run::stepText(step).isEmpty(), step == RunStep::None);
        // stepFromText has to undo stepText. None has an empty text, so the empty text has to read
        // back as None.
        EXPECT_EQ(run::stepFromText(run::stepText(step)), step);
    }
}

TEST(RunOutcome, AReplyWithoutAnOutcomeReadsAsAFailureWithItsMessage)
{
    // The reply holds only an event and a message, so success and step must come from the defaults
    // for absent keys: false and None.
    const RunOutcome r = run::runOutcomeFromJson(
        QJsonObject{{QStringLiteral("evento"), QStringLiteral("ocupado")}, {QStringLiteral("mensagem"), QStringLiteral("A tarefa 1 já está em execução ou na fila")}});
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.step, RunStep::None);
    EXPECT_EQ(r.message, QStringLiteral("A tarefa 1 já está em execução ou na fila"));
}
