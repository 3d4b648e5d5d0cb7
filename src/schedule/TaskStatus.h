#pragma once
// The facts per task that --status prints and the metrics file carries, both
// made from the one TaskRuns (TaskRuns.h) so that they cannot disagree.
#include "store/Settings.h"
#include "TaskRuns.h"

#include "schedule/Metrics.h"
#include "platform/Formats.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace schedule {

// The program's version, as the metrics and --help give it.
QString serviceVersion();

// A task whose last run ended in failure.
bool failed(const TaskRuns& runs);

// The facts as metrics; the profiles are those the tasks name, with the free
// bytes of their folders as Settings reads them from dataFolder (a profile
// that cannot be read has none).
schedule::MetricsSnapshot metricsSnapshot(const std::vector<TaskRuns>& runs, const QString& dataFolder,
                                         const QDateTime& serviceStart);
// The same from a settings snapshot already taken (a run's): its own
// profile's folders are those the run worked with, and no file it read is
// read again.
schedule::MetricsSnapshot metricsSnapshot(const std::vector<TaskRuns>& runs, const store::Settings& settings,
                                         const QDateTime& serviceStart);

// The columns --status prints for a task, and their headings.
QStringList statusHeadings();
QStringList statusRow(const TaskRuns& runs, const platform::Formats& formats);
// One line per task, columns aligned, with a heading line.
QStringList statusLines(const std::vector<TaskRuns>& runs, const platform::Formats& formats);
// What the window's task list adds to its last run, as --status words it:
// "Tamanho: …", "Duração: …", "Última verificação: …".
QStringList statusDetails(const TaskRuns& runs, const platform::Formats& formats);

// {"tarefas": [{"id", "banco", "ultimaExecucao": {"momento", "sucesso",
// "mensagem", "duracaoSegundos", "tamanhoBytes", "tentativas"} | null,
// "ultimoSucesso", "proximaExecucao", "ultimaVerificacao": {"momento",
// "sucesso", "arquivosAlterados", "arquivosAusentes"} | null}], "falhou": bool}.
// Moments in ISO 8601 with the offset; unknown values null.
QByteArray statusJson(const std::vector<TaskRuns>& runs);

} // namespace schedule