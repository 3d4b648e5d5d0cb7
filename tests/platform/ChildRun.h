#pragma once
// Some cases need a process of their own: a private mount namespace, or a
// locale that Qt reads from the environment once per process. The test program
// runs itself again, limited to one suite, and the parent judges the result.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace childrun {

// Set in the child to the suite it is meant to run; the suite skips otherwise.
inline constexpr char kVariable[] = "ZVK_CHILD_SUITE";

inline bool isChild(const char* suite)
{
    return qgetenv(kVariable) == suite;
}

struct Result
{
    int exitCode = -1;
    QString output;
};

// Runs the suite in a child, under `wrapper` (a program and its arguments
// placed before this program) when given.
inline Result run(const char* suite, QProcessEnvironment env, const QStringList& wrapper = {})
{
    env.insert(QString::fromLatin1(kVariable), QString::fromLatin1(suite));
    QStringList args = wrapper;
    args << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=%1.*").arg(QLatin1String(suite));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(args.takeFirst(), args);
    Result r;
    if (!p.waitForStarted(10000)) {
        r.output = QStringLiteral("cannot start: %1").arg(p.errorString());
        return r;
    }
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.output = QStringLiteral("timed out\n");
    }
    r.output += QString::fromLocal8Bit(p.readAll());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// The child ran its cases (none skipped) and all passed.
inline ::testing::AssertionResult passed(const Result& r)
{
    if (r.exitCode != 0 || r.output.contains(QLatin1String("[  SKIPPED ]")) || !r.output.contains(QLatin1String("[  PASSED  ]")))
        return ::testing::AssertionFailure() << "child exit " << r.exitCode << ":\n" << r.output.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace childrun
