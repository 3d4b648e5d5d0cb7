/*
 * Turns a RunOutcome into the JSON object the window gets and back, and a RunStep into its
 * Portuguese words and back. The step travels as those words, so kStepNames serves display and
 * transport at once; toJson and runOutcomeFromJson agree through it and the names in key.
 */
#include "RunOutcome.h"

#include <QJsonArray>

namespace run {

namespace {

struct StepName
{
    RunStep step;
    const char* text; // UTF-8
};

// None has no row: stepText gives it an empty string, and stepFromText turns that, or any unknown
// text, back into None. Both ends must hold the same words, or a step is read as None.
constexpr StepName kStepNames[] = {
    {RunStep::Profile, "preparação do backup (perfil)"},
    {RunStep::Backup, "backup (gbak)"},
    {RunStep::TestRestore, "teste de restauração (gbak)"},
    {RunStep::Compaction, "compactação"},
    {RunStep::ToolNotStarted, "início do gbak"},
    {RunStep::NoProgress, "gbak sem progresso"},
    {RunStep::Copy, "cópia do backup"},
    {RunStep::RemoteCopy, "cópia remota (rclone)"},
    {RunStep::Encryption, "cifragem do backup (age)"},
    {RunStep::RestoreProof, "prova da restauração"},
};

// The keys of the JSON form, as the window reads them.
namespace key {
constexpr QLatin1StringView success("sucesso"), step("etapa"), message("mensagem"), verboseFile("verbose"),
    restoreVerbose("verboseRestore"), attempts("tentativas"), toolOutput("saida");
} // namespace key

} // namespace

QString stepText(RunStep step)
{
    for (const StepName& s : kStepNames)
        if (s.step == step)
            return QString::fromUtf8(s.text);
    return {};
}

RunStep stepFromText(const QString& text)
{
    for (const StepName& s : kStepNames)
        if (text == QString::fromUtf8(s.text))
            return s.step;
    return RunStep::None;
}

QJsonObject toJson(const RunOutcome& outcome)
{
    QJsonObject o;
    if (!outcome.message.isEmpty())
        o.insert(key::message, outcome.message);
    o.insert(key::success, outcome.success);
    o.insert(key::step, stepText(outcome.step));
    o.insert(key::verboseFile, outcome.verboseFile);
    o.insert(key::restoreVerbose, outcome.restoreVerbose);
    o.insert(key::attempts, outcome.attempts);
    o.insert(key::toolOutput, QJsonArray::fromStringList(outcome.toolOutput));
    return o;
}

// Missing or mistyped keys give Qt's defaults: success false, attempts 0, empty strings and lists.
// Fields that toJson does not carry, such as runName and interrupted, stay as a new RunOutcome has
// them.
RunOutcome runOutcomeFromJson(const QJsonObject& json)
{
    RunOutcome r;
    r.message = json.value(key::message).toString();
    r.success = json.value(key::success).toBool();
    r.step = stepFromText(json.value(key::step).toString());
    r.verboseFile = json.value(key::verboseFile).toString();
    r.restoreVerbose = json.value(key::restoreVerbose).toString();
    r.attempts = json.value(key::attempts).toInt();
    for (const QJsonValue& v : json.value(key::toolOutput).toArray())
        r.toolOutput << v.toString();
    return r;
}

} // namespace run
