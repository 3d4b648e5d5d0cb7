#pragma once
// What the benchmark programs share: dialogs that answer nothing, the median,
// the tools run by hand and a test database of a given size.
#include "platform/Dialogs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>
#include <vector>

namespace bench {

class NoDialogs : public platform::Dialogs
{
public:
    bool question(const QString&, const QString&, Icon) override { return false; }
    void notice(const QString&, const QString&, Icon) override {}
    void error(const QString&) override {}
    std::optional<QString> chooseFile(const QString&, const QStringList&) override { return {}; }
    std::optional<QString> chooseFolder(const QString&, const QString&) override { return {}; }
};

// Needs at least one value; of an even count it returns the upper middle one.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}


inline QString password()
{
    const QByteArray v = qgetenv("ZVK_TEST_FB_PASSWORD");
    return v.isEmpty() ? QStringLiteral("masterkey") : QString::fromUtf8(v);
}

inline bool runTool(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_PASSWORD"), password());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    if (input.isEmpty())
        p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(-1))
        return false;
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    p.waitForFinished(-1);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Rows of about 260 bytes on disk, text that compresses as business data does.
inline bool createDatabase(const QString& path, int megabytes)
{
    const qint64 rows = qint64(megabytes) * 1024 * 1024 / 189;
    const QString script = QStringLiteral(
                               "create database '%1' user 'SYSDBA' page_size 8192;\n"
                               "create table clientes (id integer not null primary key, nome varchar(120),"
                               " endereco varchar(120), saldo numeric(15,2));\n"
                               "commit;\n"
                               "set term ^;\n"
                               "execute block as declare n integer = 0; begin\n"
                               "  while (n < %2) do begin\n"
                               "    insert into clientes values (:n, 'Cliente ' || uuid_to_char(gen_uuid()) || ' Ltda',"
                               " 'Rua ' || (mod(:n, 997)) || ', bairro ' || uuid_to_char(gen_uuid()) || ' ' || :n,"
                               " rand() * 100000);\n"
                               "    n = n + 1;\n"
                               "  end\n"
                               "end^\n"
                               "set term ;^\n"
                               "commit;\n")
                               .arg(path)
                               .arg(rows);
    return runTool(QStringLiteral("isql-fb"), {QStringLiteral("-q")}, script.toUtf8());
}

// A reproducible load beside a measurement, each kind started fresh and
// ended with its whole process group:
// - Cpu: one sha256sum of /dev/zero per core, CPU-bound and never done;
// - Disk: a writer in the measured folder that syncs every 1 MiB block
//   (dd oflag=dsync), again and again, on the file system of the backups;
// - Build: make -j<cores> of eight generated C++ files, again and again.
class Load
{
public:
    enum Kind { None = 0, Cpu = 1, Disk = 2, Build = 4 };

    Load(int kinds, const QString& folder)
        : m_folder(folder + QStringLiteral("/load"))
    {
        QDir().mkpath(m_folder);
        const int cores = std::max(1, QThread::idealThreadCount());
        if (kinds & Cpu)
            for (int i = 0; i < cores; ++i)
                start(QStringLiteral("sha256sum"), {QStringLiteral("/dev/zero")});
        if (kinds & Disk)
            start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do dd if=/dev/zero of=\"$0/escrita\" bs=1M "
                                                                              "count=64 oflag=dsync status=none; done"),
                                         m_folder});
        if (kinds & Build) {
            QFile mk(m_folder + QStringLiteral("/Makefile"));
            if (mk.open(QIODevice::WriteOnly))
                mk.write("SRC := $(wildcard *.cpp)\nall: $(SRC:.cpp=.o)\n%.o: %.cpp\n\tg++ -O2 -c $< -o $@\n");
            for (int i = 0; i < 8; ++i) {
                QFile f(m_folder + QStringLiteral("/u%1.cpp").arg(i));
                if (f.open(QIODevice::WriteOnly))
                    f.write(QStringLiteral("#include <regex>\n#include <map>\n#include <string>\n#include <sstream>\n"
                                           "std::map<std::string, int> f%1(const std::string& s) {\n"
                                           "  std::map<std::string, int> m; std::regex r(\"[a-z]+%1\");\n"
                                           "  for (std::sregex_iterator i(s.begin(), s.end(), r), e; i != e; ++i) ++m[i->str()];\n"
                                           "  std::ostringstream o; o << m.size(); m[o.str()] = %1; return m; }\n")
                                .arg(i)
                                .toUtf8());
            }
            start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                         QStringLiteral("cd \"$0\" && while :; do make -s -B -j%1 >/dev/null 2>&1; done").arg(cores),
                                         m_folder});
        }
        // Let the load reach its steady state before anything is timed.
        if (kinds != None)
            QThread::sleep(3);
    }
    ~Load()
    {
        for (const auto& p : m_processes) {
            if (p->processId() > 0)
                ::kill(-pid_t(p->processId()), SIGKILL);
            p->waitForFinished(5000);
        }
        QDir(m_folder).removeRecursively();
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    static QString name(int kinds)
    {
        if (kinds == None)
            return QStringLiteral("quiet");
        QStringList n;
        if (kinds & Cpu)
            n << QStringLiteral("cpu");
        if (kinds & Disk)
            n << QStringLiteral("disk+fsync");
        if (kinds & Build)
            n << QStringLiteral("build");
        return n.join(QLatin1Char('+'));
    }

private:
    void start(const QString& program, const QStringList& args)
    {
        auto& p = *m_processes.emplace_back(std::make_unique<QProcess>());
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        p.start(program, args);
        p.waitForStarted(-1);
    }

    QString m_folder;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// The loads a busy run of a benchmark goes through, the quiet machine first.
inline const int kBusyLoads[] = {Load::None, Load::Cpu, Load::Disk, Load::Build, Load::Cpu | Load::Disk | Load::Build};

// The loads the command line asks for, taken out of args: --busy for all of
// kBusyLoads, --load quiet|cpu|disk|build|all for one; the quiet machine by default.
inline std::vector<int> loadsFrom(QStringList& args)
{
    std::vector<int> loads;
    if (args.removeAll(QStringLiteral("--busy")) > 0)
        loads.assign(std::begin(kBusyLoads), std::end(kBusyLoads));
    const qsizetype at = args.indexOf(QStringLiteral("--load"));
    if (at >= 0 && at + 1 < args.size()) {
        const QString name = args.takeAt(at + 1);
        args.removeAt(at);
        for (const int kinds : kBusyLoads)
            if (Load::name(kinds) == name || (name == QStringLiteral("all") && kinds == kBusyLoads[4])
                || (name == QStringLiteral("disk") && kinds == Load::Disk))
                loads.push_back(kinds);
    }
    if (loads.empty())
        loads.push_back(Load::None);
    return loads;
}

// measure(kinds) under each of loads.
template <class Measure>
auto underEachLoad(const std::vector<int>& loads, Measure measure)
{
    std::vector<decltype(measure(Load::None))> figures;
    for (const int kinds : loads)
        figures.push_back(measure(kinds));
    return figures;
}

} // namespace bench
