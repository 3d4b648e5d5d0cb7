// Backup runs with the real gbak against databases made by the tests,
// embedded and through the test server: the files left in the backup folder
// and the activity log lines.
#include "BackupFixture.h"
#include "tools/Compression.h"

#include "platform/Error.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <optional>

using namespace backup;
using namespace backupui;
using namespace tools;
using namespace testenv;

namespace {

// Runs the real tools and records what they were given; `depois` lets a test
// change what the first tool left before the next one starts.
// `limite` shortens the bound on a tool without progress; `aoIniciar` sees
// each tool's process id once it runs.
class Gravador : public ToolRunner
{
public:
    // Holds each command as it was handed to the real runner, with `limite` already applied, in
    // call order. Tests use its size to tell how far a run got: two entries mean backup and
    // restore, one means the restore was never started.
    QList<ToolCommand> comandos;
    std::function<void(const ToolCommand&)> depois;
    std::optional<std::chrono::milliseconds> limite;
    std::function<void(const ToolCommand&, qint64 pid)> aoIniciar;

    ToolResult run(const ToolCommand& command, quint16 showState, OutputSink* sink) override
    {
        // The argument is const, so a copy takes the shortened limit. The copy is stored before
        // the tool starts, so a tool that fails to start is recorded too.
        ToolCommand c = command;
        if (limite)
            c.stallLimit = *limite;
        comandos << c;
        // Set again on every call, because the lambda refers to this call's `c` and must not be
        // used with an earlier one.
        m_real.onStarted = [&](qint64 pid) {
            if (aoIniciar)
                aoIniciar(c, pid);
        };
        ToolResult r = m_real.run(c, showState, sink);
        // Called once the tool has ended but before the caller gets the result, so whatever the
        // test changes on disk is in place when the run goes on to its next step.
        if (depois)
            depois(c);
        return r;
    }

private:
    ProcessRunner m_real;
};

// Stops a tool with SIGSTOP once `quando` holds (checked every few
// milliseconds), as a stalled server or a hung disk would. A stopped tool is
// continued after a minute, so a runner without a bound fails the test
// rather than hanging it.
class Parador : public QObject
{
public:
    // The default holds at the first check, so the tool is stopped about 2 ms after it started.
    std::function<bool()> quando = [] { return true; };
    // True only if the signal was delivered. Tests assert it first, since a tool that ended before
    // the condition held would otherwise make the remaining checks meaningless.
    bool parou = false;

    // Polls with a timer, so it works only while an event loop runs in this thread during the
    // tool's run. It returns at once and can be called again for the next process, which resets
    // `parou`.
    void vigia(qint64 pid)
    {
        parou = false;
        auto* t = new QTimer(this);
        t->setInterval(2);
        QObject::connect(t, &QTimer::timeout, this, [this, t, pid] {
            if (!quando())
                return;
            // deleteLater waits for the event loop, so the timer is stopped first; otherwise it
            // could fire again and signal the process a second time.
            t->stop();
            t->deleteLater();
            parou = ::kill(pid_t(pid), SIGSTOP) == 0;
            // With `this` as context, the pending call is dropped when the Parador is destroyed. A
            // test that ends within the minute therefore never sends SIGCONT to a process id that
            // may since belong to another program.
            QTimer::singleShot(60000, this, [pid] { ::kill(pid_t(pid), SIGCONT); });
        });
        t->start();
    }
};

// Returns an empty array if the file cannot be opened, while a real SHA-256 digest has 32 bytes.
// Two missing files would compare equal, so a caller must first check that the reference hash is
// not empty.
QByteArray hash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

} // namespace

class ExecutaBackupTest : public BackupFixture
{
protected:
    // The eight lines of a run that succeeds, in order. The two compaction lines are expected
    // whether or not the profile compacts, as both success tests use this list. `run` is the full
    // run name, with its suffix for a repeated run, such as ERP201605031425_2.
    QStringList linhasDeSucesso(const QString& run) const
    {
        return {QStringLiteral("Inicializa Backup ") + run,
                QStringLiteral("Inicia teste de restauração em ") + em(run + QStringLiteral(".FDB")) + QStringLiteral("!"),
                QStringLiteral("Comando de restauração : -R -v -y %1 -user SYSDBA -pass ******** -c -p 4096 \"%2\" \"%3\"")
                    .arg(em(run + QStringLiteral(".rst")), em(run + QStringLiteral(".fbk")), em(run + QStringLiteral(".FDB"))),
                QStringLiteral("Finaliza teste de restauração!"),
                QStringLiteral("Inicia compactação do backup!"),
                QStringLiteral("Finaliza compactação do backup!"),
                QStringLiteral("Backup Executado com Sucesso!"),
                QStringLiteral("Finaliza Backup ") + run};
    }
    // The lines of a run whose backup step itself fails: no restore or compaction line appears. A
    // failure during the restore test logs more lines, so those tests spell out their own lists.
    QStringList linhasDeFalha(const QString& run) const
    {
        return {QStringLiteral("Inicializa Backup ") + run,
                QStringLiteral("Erro ao executar o Backup! -y ") + em(QStringLiteral("Verbose_") + run + QStringLiteral(".log")),
                QStringLiteral("Finaliza Backup ") + run};
    }
};

TEST_F(ExecutaBackupTest, SucessoEmbutidoSemCompactacao)
{
    criaBanco(banco);
    perfilBanco(QStringLiteral("0"));
    perfilBackup(false);
    // The log is only ever appended to here, so its size before the run marks where this run's
    // lines begin.
    const auto mark = mensagens().size();

    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0);

    EXPECT_EQ(mensagensDesde(mark), linhasDeSucesso(kRun));
    EXPECT_EQ(arquivos(), (QStringList{kRun + QStringLiteral(".FDB"), kRun + QStringLiteral(".fbk"), kRun + QStringLiteral(".rst"),
                                       QStringLiteral("Verbose_") + kRun + QStringLiteral(".log")}));
    // Success is read from the text of the verbose file, so this checks the real gbak output
    // against the function that judges it.
    EXPECT_TRUE(VerificaSucessoBackup(em(QStringLiteral("Verbose_") + kRun + QStringLiteral(".log"))));
}

TEST_F(ExecutaBackupTest, SucessoPeloServidorComCompactacaoSemSenhaNosArgumentos)
{
    criaBanco(banco);
    perfilBanco(QStringLiteral("1"));
    perfilBackup(true);
    const auto mark = mensagens().size();
    Gravador gravador;

    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0, gravador);

    EXPECT_EQ(mensagensDesde(mark), linhasDeSucesso(kRun));
    // The archive replaced the backup file.
    EXPECT_EQ(arquivos(), (QStringList{kRun + QStringLiteral(".FDB"), kRun + QStringLiteral(".ZIP"), kRun + QStringLiteral(".rst"),
                                       QStringLiteral("Verbose_") + kRun + QStringLiteral(".log")}));

    // Another reader finds the archive sound, holding as many bytes as gbak wrote.
    const QString verbose = readText(em(QStringLiteral("Verbose_") + kRun + QStringLiteral(".log")));
    // gbak ends its verbose output with the number of bytes it wrote. That number is captured here
    // and compared with the uncompressed size stored in the archive.
    const QRegularExpression written(QStringLiteral("finishing\\. (\\d+) bytes written"));
    const auto m = written.match(verbose);
    ASSERT_TRUE(m.hasMatch());
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "print(z.testzip(), [(i.filename, i.file_size) for i in z.infolist()])\n"),
                  em(kRun + QStringLiteral(".ZIP"))});
    ASSERT_TRUE(python.waitForFinished(120000));
    // testzip reads every member and returns None when all checksums match. A backup of 81920
    // bytes would thus print: None [('ERP201605031425.fbk', 81920)]. The list also proves that the
    // archive has one member, stored without a folder.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("None [('%1.fbk', %2)]").arg(kRun, m.captured(1)));

    // Backup and restore through the real gbak: the password only in the environment.
    ASSERT_EQ(gravador.comandos.size(), 2);
    for (const ToolCommand& c : gravador.comandos) {
        EXPECT_EQ(c.program, QStringLiteral("/usr/bin/gbak"));
        EXPECT_EQ(c.workingDirectory, QStringLiteral("/usr/bin"));
        EXPECT_EQ(c.environment.value(QStringLiteral("ISC_PASSWORD")), firebirdPassword());
        EXPECT_FALSE(c.arguments.join(QLatin1Char('\n')).contains(firebirdPassword()));
        // The logged restore command shows "-pass ********", but that is text for the log: the
        // arguments really passed have no such option.
        EXPECT_FALSE(c.arguments.contains(QStringLiteral("-pass")));
        EXPECT_TRUE(c.arguments.contains(QStringLiteral("-user")));
    }
    // The source database comes just before the last argument of the backup command. Protocol "1"
    // puts the host in front of its path, which makes gbak go through the server.
    EXPECT_EQ(gravador.comandos[0].arguments.at(gravador.comandos[0].arguments.size() - 2),
              QStringLiteral("127.0.0.1:") + banco);
    EXPECT_FALSE(readText(dm->activityLog().fileName(kMomento.date())).contains(firebirdPassword()));
}

TEST_F(ExecutaBackupTest, BancoInexistente)
{
    // criaBanco is left out on purpose: the profile names a database file that does not exist.
    perfilBanco(QStringLiteral("0"));
    perfilBackup(true);
    const auto mark = mensagens().size();

    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0);

    EXPECT_EQ(mensagensDesde(mark), linhasDeFalha(kRun));
    EXPECT_EQ(arquivos(), QStringList{QStringLiteral("Verbose_") + kRun + QStringLiteral(".log")});
    EXPECT_TRUE(readText(em(QStringLiteral("Verbose_") + kRun + QStringLiteral(".log"))).contains(QStringLiteral("gbak: ERROR:")));
}

TEST_F(ExecutaBackupTest, SenhaErradaPeloServidor)
{
    criaBanco(banco);
    const QString errada = QStringLiteral("SenhaErrada123");
    // Goes through the server because embedded access does not check passwords, so a wrong one
    // would not make the backup fail there.
    perfilBanco(QStringLiteral("1"), errada);
    perfilBackup(true);
    const auto mark = mensagens().size();

    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0);

    EXPECT_EQ(mensagensDesde(mark), linhasDeFalha(kRun));
    EXPECT_EQ(arquivos(), QStringList{QStringLiteral("Verbose_") + kRun + QStringLiteral(".log")});
    EXPECT_FALSE(readText(dm->activityLog().fileName(kMomento.date())).contains(errada));
}

TEST_F(ExecutaBackupTest, PastaDaBibliotecaSemGbak)
{
    criaBanco(banco);
    const QString semGbak = pasta(QStringLiteral("sem_gbak"));
    perfilBanco(QStringLiteral("0"), firebirdPassword(), semGbak);
    perfilBackup(true);
    const auto mark = mensagens().size();

    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0);

    const QStringList linhas = mensagensDesde(mark);
    // ASSERT rather than EXPECT, because the lines are indexed below and a shorter list would be
    // read past its end.
    ASSERT_EQ(linhas.size(), 3) << linhas.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(linhas[0], QStringLiteral("Inicializa Backup ") + kRun);
    // Only the beginning is compared: it proves that the program path was built from the profile's
    // library folder, and leaves the reason that follows open.
    EXPECT_TRUE(linhas[1].startsWith(QStringLiteral("Erro ao executar o Backup : Não foi possível iniciar ") + semGbak
                                     + QDir::separator() + QStringLiteral("gbak")))
        << linhas[1].toStdString();
    EXPECT_EQ(linhas[2], QStringLiteral("Finaliza Backup ") + kRun);
    EXPECT_TRUE(arquivos().isEmpty());
}

// A gbak planted in a folder that others may write (as a member of the
// administrators' group could name in PATH_LIBRARY) never runs: the run says
// which file it refused and why, before starting anything.
TEST_F(ExecutaBackupTest, GbakDeUmaPastaQueOutrosGravamEhRecusado)
{
    criaBanco(banco);
    const QString plantada = pasta(QStringLiteral("fb"));
    const QString rodou = tmp.filePath(QStringLiteral("rodou"));
    // The script does nothing but create the file `rodou`, so the absence of that file at the end
    // shows that the script was never executed.
    writeText(plantada + QStringLiteral("/gbak"), QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(rodou));
    // The script itself can be written by its owner only. The refusal must therefore come from the
    // mode of the folder, which is what the expected message names.
    QFile::setPermissions(plantada + QStringLiteral("/gbak"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    perfilBanco(QStringLiteral("0"), firebirdPassword(), plantada);
    perfilBackup(true);
    const auto mark = mensagens().size();

    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0);

    const QStringList linhas = mensagensDesde(mark);
    ASSERT_EQ(linhas.size(), 3) << linhas.join(QLatin1Char('\n')).toStdString();
    const QString gbak = plantada + QStringLiteral("/gbak");
    // The two-argument form of arg fills all places in one pass: %1 occurs twice and both get the
    // path of gbak, %2 gets the folder.
    EXPECT_EQ(linhas[1], QStringLiteral("Erro ao executar o Backup : Não foi possível iniciar %1 : Ferramenta recusada: %1 "
                                        "está na pasta %2, que tem o modo 0777: qualquer usuário pode alterá-la")
                             .arg(gbak, plantada));
    EXPECT_FALSE(QFile::exists(rodou));
    EXPECT_TRUE(arquivos().isEmpty());
}

TEST_F(ExecutaBackupTest, BackupTruncadoNoTesteDeRestauracao)
{
    criaBanco(banco, 20000); // a few MB: gbak asks for the next volume of a cut file
    perfilBanco(QStringLiteral("0"));
    perfilBackup(true);
    const auto mark = mensagens().size();
    Gravador gravador;
    qint64 tamanhoCortado = 0;
    // Called after both tools. Acting only on "-B" cuts the file between a backup that succeeded
    // and the restore test that has to notice the damage.
    gravador.depois = [&](const ToolCommand& c) {
        if (c.arguments.value(0) != QStringLiteral("-B"))
            return;
        QFile fbk(em(kRun + QStringLiteral(".fbk")));
        // An ASSERT inside a lambda leaves only the lambda, and needs it to return void. The test
        // itself goes on with the failure recorded.
        ASSERT_GT(fbk.size(), 1000000);
        tamanhoCortado = fbk.size() / 2;
        ASSERT_TRUE(fbk.resize(tamanhoCortado));
    };

    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0, gravador);

    const QStringList linhas = mensagensDesde(mark);
    EXPECT_EQ(linhas,
              (QStringList{QStringLiteral("Inicializa Backup ") + kRun,
                           QStringLiteral("Inicia teste de restauração em ") + em(kRun + QStringLiteral(".FDB")) + QStringLiteral("!"),
                           QStringLiteral("Comando de restauração : -R -v -y %1 -user SYSDBA -pass ******** -c -p 4096 \"%2\" \"%3\"")
                               .arg(em(kRun + QStringLiteral(".rst")), em(kRun + QStringLiteral(".fbk")), em(kRun + QStringLiteral(".FDB"))),
                           QStringLiteral("Erro no teste de restauração!"),
                           QStringLiteral("Removido o banco de teste incompleto ") + em(kRun + QStringLiteral(".FDB")),
                           QStringLiteral("Erro ao executar o Backup! -y ") + em(QStringLiteral("Verbose_") + kRun + QStringLiteral(".log")),
                           QStringLiteral("Finaliza Backup ") + kRun}));
    EXPECT_FALSE(linhas.contains(QStringLiteral("Backup Executado com Sucesso!")));
    // The backup file stays as it is, without an archive; the partial scratch
    // database is gone, the verbose files stay.
    EXPECT_EQ(QFileInfo(em(kRun + QStringLiteral(".fbk"))).size(), tamanhoCortado);
    EXPECT_EQ(arquivos(), (QStringList{kRun + QStringLiteral(".fbk"), kRun + QStringLiteral(".rst"), QStringLiteral("Verbose_") + kRun + QStringLiteral(".log")}));
}

// gbak stopped part-way through its file (a hung disk, a stalled server) and
// ended for lack of progress: what it wrote goes, the verbose files stay.
TEST_F(ExecutaBackupTest, GbakParadoNoMeioDoArquivo)
{
    criaBanco(banco, 20000);
    perfilBanco(QStringLiteral("0"));
    perfilBackup(true);
    const QString fbk = em(kRun + QStringLiteral(".fbk"));
    const QString fdb = em(kRun + QStringLiteral(".FDB"));
    const QString verbose = QStringLiteral("Verbose_") + kRun + QStringLiteral(".log");
    // The "2 segundos" comes from the limit set on the Gravador below; the two have to be changed
    // together.
    const QString parado = QStringLiteral("gbak encerrado por falta de progresso: 2 segundos sem saída nem crescimento dos arquivos!");
    // The two cases differ in what may be kept. A stopped backup leaves a useless .fbk, which is
    // removed. A stopped restore test has a complete .fbk behind it, which stays, and only the
    // half-made .FDB goes. Both runs count as failed.
    const struct
    {
        const char* nome;
        QString ferramenta; // the first argument of the tool to stop
        QString arquivo;    // stopped once this file has bytes
        QStringList linhas;
        QStringList restam;
    } casos[] = {
        {"backup", QStringLiteral("-B"), fbk,
         {QStringLiteral("Inicializa Backup ") + kRun, parado, QStringLiteral("Erro ao executar o Backup! -y ") + em(verbose),
          QStringLiteral("Removido o arquivo de backup incompleto ") + fbk, QStringLiteral("Finaliza Backup ") + kRun},
         {verbose}},
        {"restauração", QStringLiteral("-R"), fdb,
         {QStringLiteral("Inicializa Backup ") + kRun, QStringLiteral("Inicia teste de restauração em ") + fdb + QStringLiteral("!"),
          QStringLiteral("Comando de restauração : -R -v -y %1 -user SYSDBA -pass ******** -c -p 4096 \"%2\" \"%3\"")
              .arg(em(kRun + QStringLiteral(".rst")), fbk, fdb),
          parado, QStringLiteral("Erro no teste de restauração!"), QStringLiteral("Removido o banco de teste incompleto ") + fdb,
          QStringLiteral("Erro ao executar o Backup! -y ") + em(verbose), QStringLiteral("Finaliza Backup ") + kRun},
         {kRun + QStringLiteral(".fbk"), kRun + QStringLiteral(".rst"), verbose}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case starts from an empty folder. Files of the first would give the second run
        // another name, ending in _2, and the expected lines use kRun.
        for (const QString& a : arquivos())
            QFile::remove(em(a));
        const auto mark = mensagens().size();
        Gravador gravador;
        gravador.limite = std::chrono::seconds(2);
        Parador parador;
        // A new QFileInfo is made at each check, because an existing one may keep the size it read
        // first. A file not yet created has size 0, so the wait goes on.
        parador.quando = [&] { return QFileInfo(c.arquivo).size() > 0; };
        gravador.aoIniciar = [&](const ToolCommand& cmd, qint64 pid) {
            if (cmd.arguments.value(0) == c.ferramenta)
                parador.vigia(pid);
        };

        ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0, gravador);

        ASSERT_TRUE(parador.parou);
        EXPECT_EQ(mensagensDesde(mark), c.linhas);
        EXPECT_EQ(arquivos(), c.restam);
    }
}

TEST_F(ExecutaBackupTest, DuasExecucoesNoMesmoMinuto)
{
    criaBanco(banco);
    perfilBanco(QStringLiteral("1"));
    perfilBackup(false);
    const auto mark = mensagens().size();

    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0);
    const QByteArray primeiro = hash(em(kRun + QStringLiteral(".fbk")));
    // Without this, a backup that was never written would give an empty hash both times and pass
    // the comparisons below.
    ASSERT_FALSE(primeiro.isEmpty());
    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0);

    // The second run judged itself from its own files and both succeeded.
    const QString run2 = kRun + QStringLiteral("_2");
    EXPECT_EQ(mensagensDesde(mark), linhasDeSucesso(kRun) + linhasDeSucesso(run2));
    EXPECT_EQ(hash(em(kRun + QStringLiteral(".fbk"))), primeiro);

    // A third run that fails leaves both earlier backups as they were.
    dm->cds_DataBase.edit();
    // Makes the third run fail at login, since this profile goes through the server. The change is
    // made on the open profile, so the next call picks it up.
    dm->cds_DataBase.setValue(QStringLiteral("PASS_WORD"), QStringLiteral("SenhaErrada123"));
    dm->cds_DataBase.post();
    const QByteArray segundo = hash(em(run2 + QStringLiteral(".fbk")));
    const auto mark3 = mensagens().size();
    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0);
    const QString run3 = kRun + QStringLiteral("_3");
    EXPECT_EQ(mensagensDesde(mark3), linhasDeFalha(run3));
    EXPECT_EQ(hash(em(kRun + QStringLiteral(".fbk"))), primeiro);
    EXPECT_EQ(hash(em(run2 + QStringLiteral(".fbk"))), segundo);
    // Two successful runs leave four files each (.FDB, .fbk, .rst and the verbose log), and the
    // failed third leaves only its verbose log: 4 + 4 + 1 = 9.
    EXPECT_EQ(arquivos().size(), 9);
}

TEST_F(ExecutaBackupTest, GbakParadoEEncerradoPorFaltaDeProgresso)
{
    criaBanco(banco);
    perfilBanco(QStringLiteral("0"));
    perfilBackup(false);
    const auto mark = mensagens().size();
    Gravador gravador;
    gravador.limite = std::chrono::seconds(2);
    Parador parador;
    qint64 processo = 0;
    gravador.aoIniciar = [&](const ToolCommand&, qint64 pid) {
        processo = pid;
        // No condition is set, so gbak is stopped right after it starts. That is why the expected
        // lines, unlike those of the stop in mid-file, do not mention an incomplete backup being
        // removed.
        parador.vigia(pid);
    };
    QElapsedTimer relogio;
    relogio.start();

    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0, gravador);

    ASSERT_TRUE(parador.parou);
    // Shows that the tool was given its whole limit and not ended early.
    EXPECT_GE(relogio.elapsed(), 2000);
    EXPECT_EQ(mensagensDesde(mark),
              (QStringList{QStringLiteral("Inicializa Backup ") + kRun,
                           QStringLiteral("gbak encerrado por falta de progresso: 2 segundos sem saída nem crescimento dos arquivos!"),
                           QStringLiteral("Erro ao executar o Backup! -y ") + em(QStringLiteral("Verbose_") + kRun + QStringLiteral(".log")),
                           QStringLiteral("Finaliza Backup ") + kRun}));
    EXPECT_EQ(gravador.comandos.size(), 1);
    // Signal 0 delivers nothing and only asks whether the process exists. An ended child that
    // nobody has waited for still counts as existing, so this also checks that it was reaped.
    EXPECT_NE(::kill(pid_t(processo), 0), 0) << "the stopped gbak still exists";
}

TEST(noProgressText, DuracaoNaUnidadeExata)
{
    using namespace std::chrono;
    const QString gbak = QStringLiteral("/usr/bin/gbak");
    // The text uses the largest unit that divides the limit exactly. 30 minutes stay minutes, 90
    // seconds are not whole minutes and stay seconds, and 1500 ms are not whole seconds and stay
    // milliseconds. A single minute takes the singular.
    const struct
    {
        milliseconds limite;
        const char* texto;
    } casos[] = {{minutes(30), "30 minutos"}, {minutes(1), "1 minuto"}, {seconds(2), "2 segundos"},
                 {seconds(90), "90 segundos"}, {milliseconds(1500), "1500 milissegundos"}};
    for (const auto& c : casos)
        EXPECT_EQ(noProgressText(gbak, c.limite),
                  QStringLiteral("gbak encerrado por falta de progresso: %1 sem saída nem crescimento dos arquivos!").arg(QString::fromUtf8(c.texto)));
}

// Every file of a run holds the company's data: readable by its owner only,
// whatever the umask, for each way the files come to be (gbak's own files,
// the scratch database made by the engine, the archive, the verbose file of
// an on-screen run written by the program).
TEST_F(ExecutaBackupTest, ArquivosSoDoDonoComUmask022)
{
    criaBanco(banco);
    perfilBanco(QStringLiteral("0"));
    // With this mask, a file created with mode 0666 ends up as 0644, readable by others, so 0600
    // has to come from the program. The mask belongs to the whole process and is put back before
    // the first assertion.
    const mode_t antes = ::umask(022);
    perfilBackup(false);
    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0);
    // Compaction is switched on only after the first run, so the folder ends up with both a plain
    // .fbk and archives. The three runs share the minute and get the names without suffix, _2 and
    // _3.
    dm->cds_Backups.edit();
    dm->cds_Backups.setValue(QStringLiteral("IS_COMPACT"), true);
    dm->cds_Backups.post();
    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0);
    ExecutaBackup(*dm, QStringLiteral("ERP"), true, 0);
    ::umask(antes);

    const QStringList todos = arquivos();
    // Makes sure that each way of creating a file really took place; the loop over modes below
    // would pass on an empty folder.
    for (const char* esperado : {"ERP201605031425.fbk", "ERP201605031425_2.ZIP", "ERP201605031425_3.ZIP",
                                 "Verbose_ERP201605031425_3.log", "ERP201605031425.FDB", "ERP201605031425.rst"})
        EXPECT_TRUE(todos.contains(QString::fromUtf8(esperado))) << esperado;
    for (const QString& a : todos) {
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(em(a)).constData(), &st), 0) << a.toStdString();
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
        // The value is printed in octal, so a mode 0644 would show up as "644" in the failure
        // message.
        EXPECT_EQ(QString::number(st.st_mode & 07777, 8), QStringLiteral("600")) << a.toStdString();
    }
}

TEST_F(ExecutaBackupTest, PerfilInexistenteDeixaUmaLinha)
{
    perfilBanco(QStringLiteral("0"));
    perfilBackup(false);
    const auto mark = mensagens().size();
    Gravador gravador;

    ExecutaBackup(*dm, QStringLiteral("erp"), false, 0, gravador); // the name is compared exactly

    // Without a matching profile there is no run name, so the closing line ends after its blank
    // and no opening line is logged.
    EXPECT_EQ(mensagensDesde(mark), QStringList{QStringLiteral("Finaliza Backup ")});
    EXPECT_TRUE(gravador.comandos.isEmpty());
}

TEST_F(ExecutaBackupTest, ProtocoloQueNaoENumeroVaiAoChamador)
{
    perfilBanco(QStringLiteral("TCP"));
    perfilBackup(false);
    const auto mark = mensagens().size();
    Gravador gravador;

    EXPECT_THROW(ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0, gravador), platform::Error);

    // The exception reaches the caller, yet the closing line is still logged. It carries the run
    // name, which is therefore settled before the protocol is converted.
    EXPECT_EQ(mensagensDesde(mark), QStringList{QStringLiteral("Finaliza Backup ") + kRun});
    EXPECT_TRUE(gravador.comandos.isEmpty());
}

TEST_F(ExecutaBackupTest, CompactacaoQueFalhaMantemOBackup)
{
    criaBanco(banco);
    perfilBanco(QStringLiteral("0"));
    perfilBackup(true);
    const auto mark = mensagens().size();
    Gravador gravador;
    // Something else takes the archive's name once the restore is over.
    gravador.depois = [&](const ToolCommand& c) {
        // A folder with the archive's name cannot be opened as a file, so compaction fails.
        // Waiting for "-R" leaves backup and restore undisturbed.
        if (c.arguments.value(0) == QStringLiteral("-R"))
            QDir().mkdir(em(kRun + QStringLiteral(".ZIP")));
    };

    ExecutaBackup(*dm, QStringLiteral("ERP"), false, 0, gravador);

    QStringList linhas = mensagensDesde(mark);
    ASSERT_EQ(linhas.size(), 9) << linhas.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(linhas[4], QStringLiteral("Inicia compactação do backup!"));
    // One line more than in a normal success: the error sits between the two compaction lines. The
    // run still counts as successful, because the backup was made and passed its restore test.
    EXPECT_TRUE(linhas[5].startsWith(QStringLiteral("Erro na compactação do backup : ") + em(kRun + QStringLiteral(".ZIP")))) << linhas[5].toStdString();
    EXPECT_EQ(linhas.mid(6), (QStringList{QStringLiteral("Finaliza compactação do backup!"), QStringLiteral("Backup Executado com Sucesso!"),
                                          QStringLiteral("Finaliza Backup ") + kRun}));
    EXPECT_TRUE(QFileInfo(em(kRun + QStringLiteral(".fbk"))).isFile());
}

// The tool gets standard input, output and error only: none of this
// program's descriptors (the database file, the engine's lock files).
TEST(ProcessRunner, FerramentaSoRecebeEntradaSaidaEErro)
{
    QTemporaryDir tmp;
    const QByteArray aberto = QFile::encodeName(tmp.filePath(QStringLiteral("aberto")));
    const int fd = ::open(aberto.constData(), O_RDWR | O_CREAT, 0600); // inheritable, as a library may leave one
    // Descriptors 0 to 2 must already be taken. Otherwise the opened file could itself be one of
    // the three expected below, and a leak would go unseen.
    ASSERT_GE(fd, 3);

    struct : OutputSink
    {
        QByteArray bytes;
        // Appends, because the output may arrive in several pieces.
        void output(const QByteArray& b) override { bytes += b; }
    } saida;
    ToolCommand c;
    c.program = QStringLiteral("/bin/sh");
    // "; true" keeps the shell alive, so ls lists the shell's descriptors and not its own.
    c.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("ls /proc/$$/fd; true")};
    c.environment = QProcessEnvironment::systemEnvironment();
    ProcessRunner runner;
    const ToolResult r = runner.run(c, 0, &saida);
    ::close(fd);

    ASSERT_TRUE(r.succeeded()) << r.errorText.toStdString();
    // ls prints one name per line in sorted order. The newline at the end would give an empty last
    // part, which SkipEmptyParts drops.
    EXPECT_EQ(QString::fromUtf8(saida.bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
}

TEST(CompressBackup, ArquivoDanificadoNaoPassaNaLeitura)
{
    QTemporaryDir tmp;
    const QString fbk = tmp.filePath(QStringLiteral("ERP.fbk"));
    QByteArray dados;
    // Gives the same varied text on every run ("0 7919 5831 ..."), long enough that the middle of
    // the archive falls in the compressed data and not in a header. The largest product, 19999 *
    // 7919 = 158372081, still fits in an int.
    for (int i = 0; i < 20000; ++i)
        dados += QByteArray::number(i * 7919 % 10007) + ' ';
    QFile f(fbk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dados);
    // Closing flushes the buffered bytes, which compressBackup needs since it opens the file by
    // its path.
    f.close();

    const QString zip = tmp.filePath(QStringLiteral("ERP.ZIP"));
    compressBackup(fbk, zip);
    ASSERT_TRUE(verifyZipArchive(zip, QStringLiteral("ERP.fbk"), dados.size()));
    // Differs from the call above only in the size, so a sound archive is also refused when it
    // does not hold the expected number of bytes.
    EXPECT_FALSE(verifyZipArchive(zip, QStringLiteral("ERP.fbk"), dados.size() + 1));
    // An existing archive is never replaced.
    EXPECT_THROW(compressBackup(fbk, zip), platform::Error);

    // One byte changed inside the compressed data.
    QFile z(zip);
    ASSERT_TRUE(z.open(QIODevice::ReadWrite));
    const qint64 meio = z.size() / 2;
    z.seek(meio);
    char c = 0;
    z.getChar(&c);
    // getChar moved the position one byte on, so it is set back to overwrite the byte just read
    // and not the next one.
    z.seek(meio);
    // XOR with a value other than zero changes the byte whatever it was, so the damage is certain.
    // The length of the file stays the same.
    z.putChar(char(c ^ 0x55));
    z.close();
    QString motivo;
    // Name and size are those that passed before, so only the changed byte can make the check fail
    // now.
    EXPECT_FALSE(verifyZipArchive(zip, QStringLiteral("ERP.fbk"), dados.size(), &motivo));
    EXPECT_FALSE(motivo.isEmpty());
}
