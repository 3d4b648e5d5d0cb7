#pragma once
// What the benchmark programs share: dialogs that answer nothing, the median,
// the tools run by hand and a test database of a given size.
#include "platform/Dialogs.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace bench {

class NoDialogs : public zvk::Dialogs
{
public:
    bool question(const QString&, const QString&, Icon) override { return false; }
    void notice(const QString&, const QString&, Icon) override {}
    void error(const QString&) override {}
    std::optional<QString> chooseFile(const QString&, const QStringList&) override { return {}; }
    std::optional<QString> chooseFolder(const QString&, const QString&) override { return {}; }
};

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

} // namespace bench
