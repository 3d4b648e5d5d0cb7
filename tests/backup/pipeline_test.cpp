// The backup run as a pipeline with the real gbak: the backup stream goes to
// the backup file, the test restore and the archive at once, and the file on
// disk must be the stream that was restored.
#include "BackupFixture.h"

#include <QCryptographicHash>
#include <QTimer>

#include <csignal>
#include <vector>

using namespace backup;
using namespace tools;
using namespace run;
using namespace testenv;

namespace {

// Changes one byte of the backup file once it has been written whole, as a
// failing disk or another program would.
class EscritorQueEstraga : public BackupFileWriter
{
public:
    void close() override
    {
        BackupFileWriter::close();
        QFile f(m_file.fileName());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 meio = f.size() / 2;
        f.seek(meio);
        char c = 0;
        f.getChar(&c);
        f.seek(meio);
        f.putChar(char(c ^ 0x20));
    }
};

// A gbak as old ones were: it knows neither "stdout" nor "stdin" as a file.
const char* kGbakAntigo = R"(#!/bin/sh
for a in "$@"; do
  case "$a" in
    -z) echo "gbak:gbak version LI-V1.5.6.5026 Firebird 1.5"; exit 1;;
    stdout|stdin) echo "gbak: ERROR:cannot open $a"; exit 1;;
  esac
done
exec /usr/bin/gbak "$@"
)";

} // namespace

class BackupEmFluxo : public BackupFixture
{
protected:
    QStringList linhas;
    LogSink log = [this](const QString& l) { linhas << l; };

    RunOutcome executa(const BackupRunOptions& options = {})
    {
        linhas.clear();
        const auto db = store::readDatabaseProfile(dm->cds_DataBase);
        const auto perfil = store::readBackupProfile(dm->cds_Backups);
        const RunNames nomes = RunNames::forProfile(perfil, kMomento, options.onScreen);
        ProcessRunner runner;
        return runBackup(db, perfil, nomes, log, runner, options);
    }

    QStringList linhasDeSucesso(const QString& pageSize = QStringLiteral("4096")) const
    {
        return {QStringLiteral("Inicializa Backup ") + kRun,
                QStringLiteral("Inicia teste de restauração em ") + em(kRun + QStringLiteral(".FDB")) + QStringLiteral("!"),
                QStringLiteral("Comando de restauração : -R -v -y %1 -user SYSDBA -pass ******** -c -p %4 \"%2\" \"%3\"")
                    .arg(em(kRun + QStringLiteral(".rst")), em(kRun + QStringLiteral(".fbk")), em(kRun + QStringLiteral(".FDB")), pageSize),
                QStringLiteral("Finaliza teste de restauração!"),
                QStringLiteral("Inicia compactação do backup!"),
                QStringLiteral("Finaliza compactação do backup!"),
                QStringLiteral("Backup Executado com Sucesso!"),
                QStringLiteral("Finaliza Backup ") + kRun};
    }
    QString verbose() const { return QStringLiteral("Verbose_") + kRun + QStringLiteral(".log"); }
};

TEST_F(BackupEmFluxo, BancoBomPassaComOsHashesIguais)
{
    criaBanco(banco, 20000);
    perfilBanco(QStringLiteral("1"));
    perfilBackup(true);

    const RunOutcome r = executa();

    ASSERT_TRUE(r.success) << linhas.join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(r.pipelined);
    EXPECT_EQ(r.streamSha256.size(), 64);
    EXPECT_EQ(r.fileSha256, r.streamSha256);
    EXPECT_EQ(linhas, linhasDeSucesso());
    EXPECT_EQ(arquivos(), (QStringList{kRun + QStringLiteral(".FDB"), kRun + QStringLiteral(".ZIP"), kRun + QStringLiteral(".rst"), verbose()}));

    // Another reader finds in the archive exactly the stream that was restored.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile, hashlib\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "i = z.infolist()\n"
                                 "print(z.testzip(), [(e.filename, e.compress_type) for e in i],"
                                 " hashlib.sha256(z.read(i[0])).hexdigest())\n"),
                  em(kRun + QStringLiteral(".ZIP"))});
    ASSERT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("None [('%1.fbk', 8)] %2").arg(kRun, QString::fromLatin1(r.streamSha256)));
    // The restored database answers.
    EXPECT_GT(QFileInfo(em(kRun + QStringLiteral(".FDB"))).size(), 1000000);
}

TEST_F(BackupEmFluxo, NaTelaOVerboseChegaAoArquivo)
{
    criaBanco(banco);
    perfilBanco(QStringLiteral("0"));
    perfilBackup(false);
    BackupRunOptions options;
    options.onScreen = true;

    const RunOutcome r = executa(options);

    ASSERT_TRUE(r.success) << linhas.join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(r.pipelined);
    EXPECT_TRUE(VerificaSucessoBackup(em(verbose())));
    EXPECT_TRUE(readText(em(verbose())).contains(QStringLiteral("writing data for table CLIENTES")));
    EXPECT_EQ(arquivos(), (QStringList{kRun + QStringLiteral(".FDB"), kRun + QStringLiteral(".fbk"), kRun + QStringLiteral(".rst"), verbose()}));
}

// gbak fails part-way through a damaged database: the run fails, the part of
// the backup goes, and no archive (nor its temporary file) is left.
TEST_F(BackupEmFluxo, BancoDanificadoNoMeioFalhaSemArquivoZip)
{
    criaBanco(banco, 20000);
    {
        QFile f(banco);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 8192 * 6 / 10 * 8192);
        f.write(QByteArray(8192, '\xff'));
    }
    perfilBanco(QStringLiteral("1"));
    perfilBackup(true);

    const RunOutcome r = executa();

    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.step, RunStep::Backup);
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("Inicializa Backup ") + kRun, QStringLiteral("Erro ao executar o Backup! -y ") + em(verbose()),
                                   QStringLiteral("Removido o arquivo de backup incompleto ") + em(kRun + QStringLiteral(".fbk")),
                                   QStringLiteral("Finaliza Backup ") + kRun}));
    EXPECT_EQ(arquivos(), QStringList{verbose()});
    EXPECT_TRUE(readText(em(verbose())).contains(QStringLiteral("gbak: ERROR:")));
}

// A restore that fails while the backup succeeds: the run fails, the backup
// file stays as after a failed test restore, and no archive is made.
TEST_F(BackupEmFluxo, RestauracaoQueFalhaFalhaOBackup)
{
    criaBanco(banco, 20000);
    perfilBanco(QStringLiteral("0"));
    perfilBackup(true);
    dm->cds_DataBase.edit();
    dm->cds_DataBase.setValue(QStringLiteral("PAGE_SIZE"), 100000); // gbak refuses it
    dm->cds_DataBase.post();

    const RunOutcome r = executa();

    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.step, RunStep::TestRestore);
    QStringList esperadas = linhasDeSucesso(QStringLiteral("100000")).mid(0, 3);
    esperadas << QStringLiteral("Erro no teste de restauração!") << QStringLiteral("Erro ao executar o Backup! -y ") + em(verbose())
              << QStringLiteral("Finaliza Backup ") + kRun;
    EXPECT_EQ(linhas, esperadas);
    EXPECT_EQ(arquivos(), (QStringList{kRun + QStringLiteral(".fbk"), kRun + QStringLiteral(".rst"), verbose()}));
    EXPECT_TRUE(VerificaSucessoBackup(em(verbose())));
    EXPECT_EQ(sha256OfFile(em(kRun + QStringLiteral(".fbk"))).toHex(), r.streamSha256);
}

// The backup file changed on disk after it was written: it is not the file
// that was restored, so the run fails and no archive replaces it.
TEST_F(BackupEmFluxo, ArquivoMudadoNoDiscoFalhaOBackup)
{
    criaBanco(banco, 2000);
    perfilBanco(QStringLiteral("0"));
    perfilBackup(true);
    BackupRunOptions options;
    options.backupFileWriter = [] { return std::make_unique<EscritorQueEstraga>(); };

    const RunOutcome r = executa(options);

    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.step, RunStep::Backup);
    EXPECT_NE(r.fileSha256, r.streamSha256);
    ASSERT_EQ(linhas.size(), 6) << linhas.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(linhas.mid(0, 4), linhasDeSucesso().mid(0, 4));
    EXPECT_TRUE(linhas[4].startsWith(QStringLiteral("Erro ao executar o Backup : O arquivo de backup ") + em(kRun + QStringLiteral(".fbk"))
                                     + QStringLiteral(" no disco não é o que foi restaurado")))
        << linhas[4].toStdString();
    EXPECT_EQ(linhas[5], QStringLiteral("Finaliza Backup ") + kRun);
    EXPECT_EQ(arquivos(), (QStringList{kRun + QStringLiteral(".FDB"), kRun + QStringLiteral(".fbk"), kRun + QStringLiteral(".rst"), verbose()}));
}

// A gbak that takes no "stdout" or "stdin": the run says so and goes one step
// after the other, and succeeds.
TEST_F(BackupEmFluxo, GbakSemFluxoUsaASequencia)
{
    criaBanco(banco);
    QTemporaryDir ferramentas(testenv::trustedFolderTemplate());
    const QString antigo = ferramentas.path();
    {
        QFile f(antigo + QStringLiteral("/gbak"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kGbakAntigo);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    perfilBanco(QStringLiteral("0"), firebirdPassword(), antigo);
    perfilBackup(true);

    const RunOutcome r = executa();

    ASSERT_TRUE(r.success) << linhas.join(QStringLiteral("\n")).toStdString();
    EXPECT_FALSE(r.pipelined);
    QStringList esperadas = linhasDeSucesso();
    esperadas.insert(1, sequentialRunText(QStringLiteral("gbak 1.5 sem saída e entrada padrão para o backup")));
    EXPECT_EQ(linhas, esperadas);
    EXPECT_EQ(arquivos(), (QStringList{kRun + QStringLiteral(".FDB"), kRun + QStringLiteral(".ZIP"), kRun + QStringLiteral(".rst"), verbose()}));

    // Asked for a run one step after the other, the run does so with the real gbak too.
    for (const QString& a : arquivos())
        QFile::remove(em(a));
    dm->cds_DataBase.edit();
    dm->cds_DataBase.setValue(QStringLiteral("PATH_LIBRARY"), QStringLiteral("/usr/bin"));
    dm->cds_DataBase.post();
    BackupRunOptions sequencial;
    sequencial.pipeline = false;
    const RunOutcome s = executa(sequencial);
    ASSERT_TRUE(s.success) << linhas.join(QStringLiteral("\n")).toStdString();
    EXPECT_FALSE(s.pipelined);
    EXPECT_EQ(linhas, linhasDeSucesso());
}

// One of the two tools stopped part-way (a hung disk, a stalled server): the
// watchdog ends it, and the other is not blamed for waiting on it.
TEST_F(BackupEmFluxo, FerramentaParadaEncerradaPorFaltaDeProgresso)
{
    criaBanco(banco, 20000);
    perfilBanco(QStringLiteral("0"));
    perfilBackup(true);
    const QString fbk = em(kRun + QStringLiteral(".fbk"));
    const QString fdb = em(kRun + QStringLiteral(".FDB"));
    const QString parado = QStringLiteral("gbak encerrado por falta de progresso: 2 segundos sem saída nem crescimento dos arquivos!");
    const struct
    {
        const char* nome;
        int ferramenta;  // 0 the backup, 1 the restore (in the order they start)
        QString arquivo; // stopped once this file has bytes
        QStringList linhas;
        QStringList restam;
    } casos[] = {
        {"backup", 0, fbk,
         {QStringLiteral("Inicializa Backup ") + kRun, parado, QStringLiteral("Erro ao executar o Backup! -y ") + em(verbose()),
          QStringLiteral("Removido o arquivo de backup incompleto ") + fbk, QStringLiteral("Finaliza Backup ") + kRun},
         {verbose()}},
        {"restauração", 1, fdb,
         {QStringLiteral("Inicializa Backup ") + kRun, QStringLiteral("Inicia teste de restauração em ") + fdb + QStringLiteral("!"),
          QStringLiteral("Comando de restauração : -R -v -y %1 -user SYSDBA -pass ******** -c -p 4096 \"%2\" \"%3\"")
              .arg(em(kRun + QStringLiteral(".rst")), fbk, fdb),
          parado, QStringLiteral("Erro no teste de restauração!"), QStringLiteral("Removido o banco de teste incompleto ") + fdb,
          QStringLiteral("Erro ao executar o Backup! -y ") + em(verbose()), QStringLiteral("Finaliza Backup ") + kRun},
         {kRun + QStringLiteral(".fbk"), kRun + QStringLiteral(".rst"), verbose()}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        for (const QString& a : arquivos())
            QFile::remove(em(a));
        linhas.clear();
        const auto db = store::readDatabaseProfile(dm->cds_DataBase);
        const auto perfil = store::readBackupProfile(dm->cds_Backups);
        const RunNames nomes = RunNames::forProfile(perfil, kMomento, false);
        BackupRunOptions options;
        options.stallLimit = std::chrono::seconds(2);
        ProcessRunner runner;
        std::vector<qint64> pids;
        qint64 alvo = 0;
        bool parou = false;
        QTimer vigia;
        vigia.setInterval(2);
        QObject::connect(&vigia, &QTimer::timeout, [&] {
            if (alvo == 0 || QFileInfo(c.arquivo).size() <= 0)
                return;
            vigia.stop();
            parou = ::kill(pid_t(alvo), SIGSTOP) == 0;
        });
        runner.onStarted = [&](qint64 pid) {
            pids.push_back(pid);
            // The first tool started is gbak asked for its version.
            if (int(pids.size()) == c.ferramenta + 2) {
                alvo = pid;
                vigia.start();
            }
        };

        const RunOutcome r = runBackup(db, perfil, nomes, log, runner, options);

        ASSERT_TRUE(parou);
        EXPECT_TRUE(r.pipelined);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(linhas, c.linhas);
        EXPECT_EQ(arquivos(), c.restam);
        for (qint64 pid : pids)
            EXPECT_NE(::kill(pid_t(pid), 0), 0) << "a tool still exists";
    }
}
