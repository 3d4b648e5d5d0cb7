// The window "backup_fbd": gbak's output live, green on black, the other
// windows painted but without input while the tool runs; nothing for a hidden run.
#include "backup/BackupFixture.h"
#include "window/backupui/ConsoleWindow.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace backup;
using namespace backupui;
using namespace tools;
using namespace testenv;

namespace {

class Coletor : public OutputSink
{
public:
    QByteArray bytes;
    void output(const QByteArray& b) override { bytes += b; }
};

// Stands for the main window: counts its paintings and the clicks it takes.
class Principal : public QWidget
{
public:
    int pinturas = 0;
    int cliques = 0;
    QPushButton* botao;
    Principal()
        : botao(new QPushButton(QStringLiteral("Backup"), this))
    {
        resize(200, 100);
        botao->resize(100, 40);
        QObject::connect(botao, &QPushButton::clicked, [this] { ++cliques; });
    }

protected:
    void paintEvent(QPaintEvent*) override { ++pinturas; }
};

// A click as the window system delivers it, so window modality applies.
void clica(QPushButton* b)
{
    QWindow* w = b->window()->windowHandle();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->mapFromGlobal(b->mapToGlobal(b->rect().center())));
}

QWidget* janelaVisivel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QStringLiteral("backup_fbd"))
            return w;
    return nullptr;
}

} // namespace

class ConsoleTest : public BackupFixture
{
protected:
    // Stand-in tools start only from a folder that nobody else may write.
    QTemporaryDir ferramentas{testenv::trustedFolderTemplate()};
};

TEST_F(ConsoleTest, SaidaAoVivoComAJanelaPrincipalPintadaESemEntrada)
{
    // A tool that prints one line and then waits for the test before the second.
    const QString go = tmp.filePath(QStringLiteral("go"));
    const QString script = ferramentas.filePath(QStringLiteral("ferramenta.sh"));
    writeText(script, QStringLiteral("#!/bin/sh\necho 'linha 1'\ni=0\n"
                                     "while [ ! -f \"$1\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                                     "echo 'linha 2'\n"));
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    Principal principal;
    principal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&principal));

    ConsoleToolRunner runner(&principal);
    Coletor sink;
    int pinturasAntes = -1;
    bool modal = false, titulo = false, cliqueTentado = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ConsoleWindow* w = runner.window();
        if (!w || !w->isVisible() || !w->text().contains(QStringLiteral("linha 1")) || QFileInfo::exists(go))
            return;
        if (pinturasAntes < 0) {
            titulo = w->windowTitle() == QStringLiteral("backup_fbd");
            modal = QApplication::activeModalWidget() == w;
            clica(principal.botao);
            cliqueTentado = true;
            pinturasAntes = principal.pinturas;
            principal.update();
        } else if (principal.pinturas > pinturasAntes) {
            writeText(go, QString()); // painted while the tool runs: let it end
        }
    });
    timer.start();

    ToolCommand command;
    command.program = script;
    command.arguments = {go};
    command.environment = QProcessEnvironment::systemEnvironment();
    command.workingDirectory = tmp.path();
    const ToolResult r = runner.run(command, 1, &sink);
    timer.stop();

    EXPECT_TRUE(r.succeeded());
    EXPECT_TRUE(QFileInfo::exists(go)) << "the window did not show the first line while the tool ran";
    EXPECT_TRUE(titulo);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(cliqueTentado);
    EXPECT_EQ(principal.cliques, 0);
    EXPECT_EQ(runner.window()->text(), QStringLiteral("linha 1\nlinha 2\n"));
    EXPECT_EQ(sink.bytes, QByteArray("linha 1\nlinha 2\n"));
    EXPECT_FALSE(runner.window()->isVisible());

    // After the run the main window takes input again.
    clica(principal.botao);
    EXPECT_EQ(principal.cliques, 1);
}

TEST_F(ConsoleTest, FecharAJanelaInterrompeAFerramenta)
{
    const QString script = ferramentas.filePath(QStringLiteral("espera.sh"));
    writeText(script, QStringLiteral("#!/bin/sh\necho 'esperando'\ni=0\n"
                                     "while [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"));
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ConsoleToolRunner runner;
    Coletor sink;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (ConsoleWindow* w = runner.window(); w && w->text().contains(QStringLiteral("esperando")))
            w->close();
    });
    timer.start();
    ToolCommand command;
    command.program = script;
    command.environment = QProcessEnvironment::systemEnvironment();
    command.workingDirectory = tmp.path();
    const ToolResult r = runner.run(command, 1, &sink);
    timer.stop();

    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.succeeded());
    EXPECT_FALSE(runner.window()->isVisible());
}

TEST_F(ConsoleTest, VerdeSobrePreto)
{
    ConsoleWindow w;
    const auto* text = w.findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("backup_fbd"));
    EXPECT_EQ(text->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(text->palette().color(QPalette::Text), QColor(0, 128, 0));
}

TEST_F(ConsoleTest, ExecucaoNaTelaComGbakGravaOVerboseEJulgaComoEmArquivo)
{
    criaBanco(banco);
    perfilBanco(QStringLiteral("0"));
    perfilBackup(false);
    const auto mark = mensagens().size();

    ConsoleToolRunner runner;
    bool vista = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget* w = janelaVisivel())
            vista = vista || QApplication::activeModalWidget() == w;
    });
    timer.start();
    ExecutaBackup(*dm, QStringLiteral("ERP"), true, 1, runner);
    timer.stop();

    const QString verbose = em(QStringLiteral("Verbose_") + kRun + QStringLiteral(".log"));
    EXPECT_EQ(mensagensDesde(mark),
              (QStringList{QStringLiteral("Inicializa Backup ") + kRun,
                           QStringLiteral("Inicia teste de restauração em ") + em(kRun + QStringLiteral(".FDB")) + QStringLiteral("!"),
                           QStringLiteral("Comando de restauração : -R -v -y %1 -user SYSDBA -pass ******** -c -p 4096 \"%2\" \"%3\"")
                               .arg(em(kRun + QStringLiteral(".rst")), em(kRun + QStringLiteral(".fbk")), em(kRun + QStringLiteral(".FDB"))),
                           QStringLiteral("Finaliza teste de restauração!"), QStringLiteral("Inicia compactação do backup!"),
                           QStringLiteral("Finaliza compactação do backup!"), QStringLiteral("Backup Executado com Sucesso!"),
                           QStringLiteral("Finaliza Backup ") + kRun}));
    EXPECT_TRUE(vista);
    ASSERT_NE(runner.window(), nullptr);
    EXPECT_TRUE(runner.window()->text().contains(QStringLiteral("gbak:closing file, committing, and finishing.")));
    EXPECT_EQ(readText(verbose), runner.window()->text());
    EXPECT_FALSE(janelaVisivel());
}

TEST_F(ConsoleTest, ExecucaoNaTelaQueFalhaFicaComOVerbose)
{
    perfilBanco(QStringLiteral("0")); // no database made
    perfilBackup(false);
    const auto mark = mensagens().size();

    ConsoleToolRunner runner;
    ExecutaBackup(*dm, QStringLiteral("ERP"), true, 1, runner);

    // On screen the verbose switch is empty, so nothing follows the error line.
    EXPECT_EQ(mensagensDesde(mark), (QStringList{QStringLiteral("Inicializa Backup ") + kRun, QStringLiteral("Erro ao executar o Backup!"),
                                                 QStringLiteral("Finaliza Backup ") + kRun}));
    EXPECT_TRUE(readText(em(QStringLiteral("Verbose_") + kRun + QStringLiteral(".log"))).contains(QStringLiteral("gbak: ERROR:")));
}

TEST_F(ConsoleTest, ExecucaoOcultaNaoMostraNada)
{
    criaBanco(banco);
    perfilBanco(QStringLiteral("0"));
    perfilBackup(false);
    const auto mark = mensagens().size();

    ConsoleToolRunner runner;
    bool apareceu = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { apareceu = apareceu || janelaVisivel(); });
    timer.start();
    ExecutaBackup(*dm, QStringLiteral("ERP"), true, 0, runner);
    timer.stop();

    EXPECT_FALSE(apareceu);
    EXPECT_EQ(runner.window(), nullptr);
    EXPECT_EQ(mensagensDesde(mark).value(6), QStringLiteral("Backup Executado com Sucesso!"));
    EXPECT_TRUE(VerificaSucessoBackup(em(QStringLiteral("Verbose_") + kRun + QStringLiteral(".log"))));
}

TEST_F(ConsoleTest, AcaoDaJanelaUsaOPerfilCorrente)
{
    criaBanco(banco);
    perfilBanco(QStringLiteral("0"));
    perfilBackup(false);
    const auto mark = mensagens().size();

    act_ExecutaBackupExecute(*dm);

    const QStringList linhas = mensagensDesde(mark);
    EXPECT_EQ(linhas.value(0), QStringLiteral("Inicializa Backup ") + kRun);
    EXPECT_EQ(linhas.value(6), QStringLiteral("Backup Executado com Sucesso!"));
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // An error the run does not handle reaches the general error display.
    dm->cds_DataBase.edit();
    dm->cds_DataBase.setValue(QStringLiteral("PROTOCOLO"), QStringLiteral("TCP"));
    dm->cds_DataBase.post();
    act_ExecutaBackupExecute(*dm);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("error"));
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("TCP")));
}
