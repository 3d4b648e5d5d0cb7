// A run's end recorded by a process other than the service: in the state
// file, where --status and the metrics read it, and in the metrics file the
// service made (never one that is not there).
#include "schedule/RunRecord.h"

#include "schedule/Metrics.h"
#include "schedule/TaskRuns.h"
#include "platform/SafeFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kTarefas =
    "<DVOR_TAREFAS><TAREFAS><TAREFA><TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA><TAREFA_ID>1</TAREFA_ID>"
    "<TAREFA_DATABASE_NAME>ERP</TAREFA_DATABASE_NAME><TAREFA_PERIODICIDADE>0</TAREFA_PERIODICIDADE>"
    "<TAREFA_SEMANA_MES>1</TAREFA_SEMANA_MES><TAREFA_SEGUNDA>True</TAREFA_SEGUNDA><TAREFA_TERCA>True</TAREFA_TERCA>"
    "<TAREFA_QUARTA>True</TAREFA_QUARTA><TAREFA_QUINTA>True</TAREFA_QUINTA><TAREFA_SEXTA>True</TAREFA_SEXTA>"
    "<TAREFA_SABADO>True</TAREFA_SABADO><TAREFA_DOMINGO>True</TAREFA_DOMINGO><TAREFA_FREQUENCIA_DIA>0</TAREFA_FREQUENCIA_DIA>"
    "<TAREFA_HORARIO>0,125</TAREFA_HORARIO><TAREFA_INTERVALO_HORA>1</TAREFA_INTERVALO_HORA><TAREFA_HORA_INI></TAREFA_HORA_INI>"
    "<TAREFA_HORA_FIN></TAREFA_HORA_FIN><TAREFA_DT_HR_ULT_TAREFA>45292</TAREFA_DT_HR_ULT_TAREFA>"
    "<TAREFA_QTD_TENTATIVAS>1</TAREFA_QTD_TENTATIVAS><TAREFA_STATUS>1</TAREFA_STATUS></TAREFA></TAREFAS></DVOR_TAREFAS>\n";

TEST(RunRecord, ARunByHandIsRecordedInTheStateAndInTheMetricsFileThatIsThere)
{
    QTemporaryDir tmp;
    const QString data = tmp.path();
    const QString metrics = data + QStringLiteral("/metricas");
    QDir().mkpath(metrics);
    platform::writeFileAtomically(data + QStringLiteral("/Tarefas.xml"), kTarefas);
    const platform::Formats br = platform::Formats::brazilian();
    const auto tasks = schedule::parseTasks(kTarefas, br);
    ASSERT_EQ(tasks.size(), 1u);
    const QString statePath = data + QLatin1Char('/') + schedule::kStateFileName;
    const QString prom = metrics + QLatin1Char('/') + schedule::kMetricsFileName;
    QStringList log;
    const auto logTo = [&](const QString& l) { log << l; };
    const QDateTime at = QDateTime::fromString(QStringLiteral("2027-01-03T04:40:00Z"), Qt::ISODate);

    // No metrics file: the state gets the run, and no file is made.
    schedule::recordRunEnd(data, metrics, tasks[0], {at, true, QStringLiteral("ok"), 5000, 1234, 1}, br, logTo);
    EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(prom));
    auto runs = schedule::readTaskRuns(data, br, at.addSecs(60));
    ASSERT_TRUE(runs[0].last);
    EXPECT_EQ(runs[0].last->success, std::optional<bool>(true));
    EXPECT_EQ(runs[0].last->durationMs, std::optional<qint64>(5000));
    EXPECT_EQ(runs[0].lastSuccess, at);

    // The service's file is there: rewritten with the failure that followed.
    testenv::writeText(prom, QString());
    schedule::recordRunEnd(data, metrics, tasks[0], {at.addSecs(600), false, QStringLiteral("erro"), 3000, -1, 1}, br, logTo);
    const QString text = testenv::readText(prom);
    EXPECT_TRUE(text.contains(QStringLiteral("zvkdvorbackup_task_last_run_success{"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("} 0\n"))) << text.toStdString();
    runs = schedule::readTaskRuns(data, br, at.addSecs(700));
    EXPECT_EQ(runs[0].last->success, std::optional<bool>(false));
    EXPECT_EQ(runs[0].lastSuccess, at);

    // A damaged state is left for the service to set aside, with a line.
    testenv::writeText(statePath, QStringLiteral("{ quebrado"));
    schedule::recordRunEnd(data, metrics, tasks[0], {at.addSecs(900), true, QStringLiteral("ok"), 1, 1, 1}, br, logTo);
    EXPECT_EQ(testenv::readText(statePath), QStringLiteral("{ quebrado"));
    EXPECT_EQ(log.filter(QStringLiteral("Erro ao gravar o estado do serviço")).size(), 1) << log.join(QLatin1Char('\n')).toStdString();
}

} // namespace
