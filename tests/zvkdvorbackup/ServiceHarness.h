/*
 * Runs the service program to its end and collects its exit code and output, and builds the XML
 * text of a task file from plain structs. A test changes the TaskXml fields it cares about, passes
 * the list to tarefasXml and saves the returned text itself, since nothing here touches the disk.
 * It then calls runService with arguments that point at that folder. The two halves share no
 * state, so either can be used alone.
 */
#pragma once
// Runs zvkdvorbackup as a child process and writes the task file it reads.
#include "platform/Formats.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace testenv {

inline QString serviceProgram()
{
    return QStringLiteral(ZVK_DVORBACKUP);
}

// A code of -1 also stands for a program that a signal ended, which a normal exit on Linux can't
// give, as its codes run from 0 to 255.
struct Exit
{
    int code = -1;
    QString out;
    QString err;
};

// Runs the program to its end (at most timeoutMs).
inline Exit runService(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                       int timeoutMs = 300000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(serviceProgram(), args);
    Exit e;
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs)) {
        // Waiting after the kill lets the process be reaped, so its exit status and remaining
        // output can be read below.
        p.kill();
        p.waitForFinished();
        e.err = QStringLiteral("did not end");
    }
    e.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    e.out = QString::fromUtf8(p.readAllStandardOutput());
    // Appended, so that "did not end" stays in front of whatever the program wrote before it was
    // killed.
    e.err += QString::fromUtf8(p.readAllStandardError());
    return e;
}

// One TAREFA record of Tarefas.xml, written as the window writes it.
struct TaskXml
{
    QString id = QStringLiteral("1"); // TAREFA_ID as written
    QString database = QStringLiteral("ERP");
    int kind = 1;
    int periodicidade = 0;
    int semana = 1;
    QString days = QStringLiteral("1111111"); // Monday to Sunday
    QTime horario = QTime(8, 0);
    int frequencia = 0;
    int intervalo = 1;
    QTime horaIni;
    QTime horaFin;
    // Goes into TAREFA_DT_HR_ULT_TAREFA.
    QDateTime created = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    int attempts = 5;
    int status = 1;
    bool noId = false; // TAREFA_ID left empty
    QString description; // TAREFA; empty: "Backup - " and the database
};

// Day number text with the given decimal separator, as the window's locale writes it.
inline QString dayNumberText(const QDate& d, const QTime& t, QChar separator)
{
    // Fifteen significant digits are what a double holds reliably; with a comma as separator, 0.5
    // becomes "0,5".
    QString s = QString::number(platform::toDayNumber(d, t), 'g', 15);
    return s.replace(QLatin1Char('.'), separator);
}

inline QString tarefasXml(const QList<TaskXml>& tasks, QChar separator = QLatin1Char(','))
{
    auto b = [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); };
    // An unset time gives an empty element, which is what horaIni and horaFin produce by default.
    auto tt = [](const QTime& t) { return t.isValid() ? t.toString(QStringLiteral("hh:mm:ss")) : QString(); };
    QString x = QStringLiteral("<?xml version=\"1.0\"?>\n<DVOR_TAREFAS>\n<TAREFAS>\n");
    int n = 0;
    for (const TaskXml& t : tasks) {
        ++n;
        // Both arguments go to one arg call, so a "%1" inside a value isn't replaced again.
        auto el = [&](const char* name, const QString& v) {
            x += QStringLiteral("<%1>%2</%1>\n").arg(QLatin1String(name), v);
        };
        x += QStringLiteral("<TAREFA>\n");
        el("TAREFA_ID_TAREFA", QString::number(t.kind));
        el("TAREFA_ID", t.noId ? QString() : t.id);
        el("TAREFA_DATABASE_NAME", t.database);
        el("TAREFA_TAREFA", t.description.isEmpty() ? QStringLiteral("Backup - ") + t.database : t.description);
        el("TAREFA_PERIODICIDADE", QString::number(t.periodicidade));
        el("TAREFA_SEMANA_MES", QString::number(t.semana));
        // The order must match the positions in days, which needs at least seven characters:
        // "1111100" gives True from TAREFA_SEGUNDA to TAREFA_SEXTA and False for the last two.
        const char* names[] = {"TAREFA_SEGUNDA", "TAREFA_TERCA", "TAREFA_QUARTA", "TAREFA_QUINTA",
                               "TAREFA_SEXTA", "TAREFA_SABADO", "TAREFA_DOMINGO"};
        for (int d = 0; d < 7; ++d)
            el(names[d], b(t.days.at(d) == QLatin1Char('1')));
        el("TAREFA_DIA_MES", QStringLiteral("1"));
        el("TAREFA_FREQUENCIA_DIA", QString::number(t.frequencia));
        // Unlike the two hour limits below, this time is written as a day number, on a fixed date
        // so that only the time varies.
        el("TAREFA_HORARIO", dayNumberText(QDate(1899, 12, 30), t.horario, separator));
        el("TAREFA_INTERVALO_HORA", QString::number(t.intervalo));
        el("TAREFA_HORA_INI", tt(t.horaIni));
        el("TAREFA_HORA_FIN", tt(t.horaFin));
        el("TAREFA_DT_HR_ULT_TAREFA", dayNumberText(t.created.date(), t.created.time(), separator));
        el("TAREFA_QTD_TENTATIVAS", QString::number(t.attempts));
        el("TAREFA_QTD_ERROS_TENTATIVAS", QStringLiteral("0"));
        el("TAREFA_STATUS", QString::number(t.status));
        x += QStringLiteral("</TAREFA>\n");
    }
    x += QStringLiteral("</TAREFAS>\n</DVOR_TAREFAS>\n");
    return x;
}

} // namespace testenv
