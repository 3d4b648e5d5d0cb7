// The backup profile editor's folder field "Diretório de Backup": where
// "Inserir" leaves the focus, and the folder chooser the program shows.
#include "backup/BackupFixture.h"
#include "support/Controls.h"
#include "window/widgets/PanelContext.h"
#include "window/backupui/BackupPanel.h"
#include "store/ProjectSettings.h"
#include "window/widgets/IdleUpdates.h"
#include "window/widgets/QtDialogs.h"
#include "store/ProjectSettings.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QListView>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace testenv;
using testenv::control;

class PainelBackupTest : public BackupFixture
{
protected:
    QWidget janela;
    widgets::IdleUpdates idle{&janela};
    std::unique_ptr<widgets::PanelContext> ctx;
    backupui::BackupPanel* painel = nullptr;
    QStringList erros; // what reached the general error display

    void SetUp() override
    {
        BackupFixture::SetUp();
        ctx.reset(new widgets::PanelContext{*dm, dialogs, idle, [] { return 1; }, [this](const QString& e) { erros << e; }});
        painel = new backupui::BackupPanel(*ctx, &janela);
        janela.show();
        janela.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    }
    void TearDown() override { delete painel; } // before the context it refers to
};

TEST_F(PainelBackupTest, InserirPoeOFocoNoCampoDaPasta)
{
    idle.runNow();
    ASSERT_TRUE(control<QAction>(painel, "act_bkp_Inserir")->isEnabled());
    control<QAction>(painel, "act_bkp_Inserir")->trigger();
    ASSERT_TRUE(dm->cds_Backups.isEditing());
    EXPECT_EQ(QApplication::focusWidget(), control<QLineEdit>(painel, "edtDiretorio"));
}

// "Cópia remota": its values go with "Salvar" into the project's settings,
// and a wrong one refuses the save whole (the record stays in edit).
TEST_F(PainelBackupTest, CopiaRemotaSalvaComOPerfilOuRecusadaInteira)
{
    perfilBanco(QStringLiteral("1"));
    dm->is_Write_Xml = true;
    perfilBackup(true);
    idle.runNow();
    auto* remoto = control<QLineEdit>(painel, "edtRemoto");
    auto* dias = control<QLineEdit>(painel, "edtDiasRemoto");
    EXPECT_TRUE(remoto->isReadOnly());
    control<QAction>(painel, "act_bkp_Alterar")->trigger();
    ASSERT_TRUE(dm->cds_Backups.isEditing());
    EXPECT_FALSE(remoto->isReadOnly());

    const QString pasta = dm->paths().dataFolder;
    const QString nome = dm->cds_Backups.asText(QStringLiteral("NAME"));
    const std::pair<const char*, const char*> errados[] = {{"sem-dois-pontos", ""}, {"nuvem:loja", "0"}, {"-x:y", "5"}};
    for (const auto& [r, d] : errados) {
        SCOPED_TRACE(r);
        erros.clear();
        remoto->setText(QString::fromUtf8(r));
        dias->setText(QString::fromUtf8(d));
        idle.runNow();
        control<QAction>(painel, "act_bkp_Salvar")->trigger();
        EXPECT_EQ(erros.size(), 1);
        EXPECT_TRUE(dm->cds_Backups.isEditing());
        EXPECT_FALSE(store::ProjectSettings::read(pasta).offsite(nome).hasRemote());
    }
    // The remote's name is checked against the rclone configuration the
    // service reads, and the box says where that is read from.
    const QString config = pasta + QStringLiteral("/rclone.conf");
    for (const char* conteudo : {static_cast<const char*>(nullptr), "[outro]\ntype = local\n"}) {
        SCOPED_TRACE(conteudo ? conteudo : "no configuration");
        if (conteudo) {
            writeText(config, QString::fromUtf8(conteudo));
            QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        remoto->setText(QStringLiteral("nuvem:backups/loja"));
        dias->setText(QStringLiteral("30"));
        erros.clear();
        idle.runNow();
        control<QAction>(painel, "act_bkp_Salvar")->trigger();
        ASSERT_EQ(erros.size(), 1);
        EXPECT_TRUE(erros[0].contains(config)) << erros[0].toStdString();
        EXPECT_TRUE(erros[0].contains(QStringLiteral("\"configRclone\""))) << erros[0].toStdString();
        EXPECT_EQ(erros[0].contains(QStringLiteral("\"nuvem\" do destino nuvem:backups/loja não está")), conteudo != nullptr)
            << erros[0].toStdString();
        EXPECT_TRUE(dm->cds_Backups.isEditing());
        EXPECT_FALSE(store::ProjectSettings::read(pasta).offsite(nome).hasRemote());
    }
    writeText(config, QStringLiteral("[outro]\ntype = local\n\n[nuvem]\ntype = local\n"));
    // A copy folder the write test refuses keeps everything in edit too.
    dm->cds_Backups.setValue(QStringLiteral("PATH_BACKUP_COPIA"), pasta + QStringLiteral("/nao-existe"));
    erros.clear();
    idle.runNow();
    control<QAction>(painel, "act_bkp_Salvar")->trigger();
    ASSERT_EQ(erros.size(), 1);
    EXPECT_TRUE(erros[0].contains(QStringLiteral("\"Copiar Backup para:\" não pode ser gravada"))) << erros[0].toStdString();
    EXPECT_TRUE(dm->cds_Backups.isEditing());
    EXPECT_FALSE(store::ProjectSettings::read(pasta).offsite(nome).hasRemote());
    dm->cds_Backups.setValue(QStringLiteral("PATH_BACKUP_COPIA"), pastaBackup);

    erros.clear();
    idle.runNow();
    control<QAction>(painel, "act_bkp_Salvar")->trigger();
    EXPECT_TRUE(erros.isEmpty()) << erros.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(dm->cds_Backups.isEditing());
    const store::OffsiteSettings o = store::ProjectSettings::read(pasta).offsite(nome);
    EXPECT_EQ(o.remote, QStringLiteral("nuvem:backups/loja"));
    EXPECT_EQ(o.remoteDays, 30);
    EXPECT_EQ(remoto->text(), QStringLiteral("nuvem:backups/loja"));
    EXPECT_TRUE(remoto->isReadOnly());
}

// The copy tab warns while a remote is set and no recipient encrypts the
// copies that leave the machine; a profile with recipients, or without a
// remote, is not warned about.
TEST_F(PainelBackupTest, UmRemotoSemDestinatariosAvisaQueAsCopiasSaemSemCifragem)
{
    const QString publica = makeAgeIdentity(tmp.filePath(QStringLiteral("id.txt")));
    ASSERT_FALSE(publica.isEmpty());
    auto* aviso = control<QLabel>(painel, "lblSemCifragem");
    auto* abas = control<QTabWidget>(painel, "tabs");
    struct Caso
    {
        const char* remoto;
        QString destinatarios;
        bool avisa;
    };
    for (const Caso& c : {Caso{"nuvem:loja", QString(), true}, Caso{"nuvem:loja", publica, false},
                          Caso{"", QString(), false}, Caso{"nuvem:loja", QStringLiteral("meio digitado"), false}}) {
        SCOPED_TRACE(c.remoto);
        control<QLineEdit>(painel, "edtRemoto")->setText(QString::fromUtf8(c.remoto));
        control<QPlainTextEdit>(painel, "edtDestinatarios")->setPlainText(c.destinatarios);
        EXPECT_EQ(!aviso->isHidden(), c.avisa);
        EXPECT_TRUE(aviso->text().contains(QStringLiteral("sem cifragem")));
        EXPECT_TRUE(aviso->toolTip().contains(QStringLiteral("podem ser lidas no destino remoto")));
        EXPECT_EQ(abas->tabIcon(2).isNull(), !c.avisa);
    }
}

// The recipients field: saved with the profile into the project's settings
// file when every line is an age public key; a private key or garbage keeps
// the record in edit, with the reason shown and nothing stored.
TEST_F(PainelBackupTest, OsDestinatariosSaoGravadosComOPerfilEUmaChavePrivadaNunca)
{
    const QString id = tmp.filePath(QStringLiteral("id.txt"));
    const QString publica = makeAgeIdentity(id);
    ASSERT_FALSE(publica.isEmpty());
    const QString secreta = readText(id).split(QLatin1Char('\n')).filter(QStringLiteral("AGE-SECRET-KEY-")).value(0).trimmed();
    perfilBanco(QStringLiteral("1"));
    idle.runNow();

    auto* campo = control<QPlainTextEdit>(painel, "edtDestinatarios");
    EXPECT_TRUE(campo->isReadOnly());
    control<QAction>(painel, "act_bkp_Inserir")->trigger();
    ASSERT_TRUE(dm->cds_Backups.isEditing());
    EXPECT_FALSE(campo->isReadOnly());
    dm->cds_Backups.setValue(QStringLiteral("PATH_BACKUP"), pastaBackup);
    const QString arquivo = store::ProjectSettings::pathIn(dm->paths().dataFolder);

    for (const QString& recusado : {publica + QStringLiteral("\n") + secreta, QStringLiteral("não é chave")}) {
        erros.clear();
        campo->setPlainText(recusado);
        idle.runNow();
        control<QAction>(painel, "act_bkp_Salvar")->trigger();
        EXPECT_TRUE(dm->cds_Backups.isEditing());
        ASSERT_EQ(erros.size(), 1);
        EXPECT_TRUE(erros[0].contains(QStringLiteral("Destinatário da cifragem na linha"))) << erros[0].toStdString();
        EXPECT_FALSE(erros[0].contains(secreta.mid(15))) << "the private key is echoed";
        EXPECT_FALSE(QFileInfo::exists(arquivo) && readText(arquivo).contains(QStringLiteral("AGE-SECRET-KEY")));
    }

    erros.clear();
    campo->setPlainText(QStringLiteral("\n  ") + publica + QStringLiteral("  \n\n"));
    idle.runNow();
    control<QAction>(painel, "act_bkp_Salvar")->trigger();
    EXPECT_TRUE(erros.isEmpty()) << erros.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(dm->cds_Backups.isEditing());
    EXPECT_EQ(store::ProjectSettings::read(dm->paths().dataFolder).offsite(QStringLiteral("ERP")).recipients, QStringList{publica});
    EXPECT_EQ(campo->toPlainText(), publica);
    EXPECT_TRUE(campo->isReadOnly());

    // "Cancelar" brings back what is stored.
    idle.runNow();
    control<QAction>(painel, "act_bkp_Alterar")->trigger();
    ASSERT_TRUE(dm->cds_Backups.isEditing());
    campo->setPlainText(QString());
    idle.runNow();
    control<QAction>(painel, "act_bkp_Cancelar")->trigger();
    EXPECT_EQ(campo->toPlainText(), publica);
}

// The folder chooser the program really shows: Qt's own dialog wherever no
// desktop theme offers a native one (a plain X server, the offscreen
// platform). A full path typed into its name field, key by key as a user
// types, and "Choose" give that folder, not its parent.
TEST(QtDialogsPasta, CaminhoDigitadoEOEscolhido)
{
    QTemporaryDir tmp;
    const QString inicio = tmp.filePath(QStringLiteral("inicio"));
    const QString pai = tmp.filePath(QStringLiteral("destino"));
    const QString alvo = tmp.filePath(QStringLiteral("destino/backups"));
    // A sibling whose name begins with the typed one, so the completer offers two.
    for (const QString& p : {inicio, alvo, tmp.filePath(QStringLiteral("destino/backups_antigos"))})
        ASSERT_TRUE(QDir().mkpath(p));

    const struct
    {
        QString inicio;
        QString digitado;
    } casos[] = {
        {inicio, alvo},      {inicio, alvo + QLatin1Char('/')}, {QString(), alvo}, {pai, alvo},
        {alvo, alvo},        {tmp.path(), alvo},                {pai, QStringLiteral("backups")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE((caso.inicio + QStringLiteral(" <- ") + caso.digitado).toStdString());
        bool mostrado = false;
        QTimer::singleShot(0, [&] {
            auto* dialogo = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialogo)
                return;
            mostrado = true;
            auto* nome = dialogo->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* botoes = dialogo->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QPushButton* escolhe = botoes ? botoes->button(QDialogButtonBox::Open) : nullptr;
            if (!nome || !escolhe || !QTest::qWaitForWindowActive(dialogo)) {
                dialogo->reject();
                return;
            }
            // Key by key through the window system: the completer's popup
            // takes the keys once it shows.
            nome->setFocus();
            for (const QChar ch : caso.digitado) {
                QTest::sendKeyEvent(QTest::KeyAction::Click, QGuiApplication::focusWindow(), Qt::Key_unknown,
                                    ch.toLatin1(), Qt::NoModifier);
                QTest::qWait(5);
            }
            QTest::qWait(50);
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            if (escolhe->isEnabled())
                QTest::mouseClick(escolhe, Qt::LeftButton);
            if (dialogo->isVisible())
                dialogo->reject();
        });

        widgets::QtDialogs dialogos;
        const auto escolhida = dialogos.chooseFolder(QStringLiteral("Selecione Diretório"), caso.inicio);

        ASSERT_TRUE(mostrado) << "no QFileDialog shown";
        ASSERT_TRUE(escolhida.has_value());
        EXPECT_EQ(*escolhida, alvo);
    }
}

// Whatever Qt's dialog ends up selecting in its list (its completer can leave a
// sibling whose name begins alike selected), the folder typed into its name
// field is the answer when it exists.
TEST(QtDialogsPasta, OTypedFolderWinsOverTheListsSelection)
{
    QTemporaryDir tmp;
    const QString alvo = tmp.filePath(QStringLiteral("bkp"));
    for (const QString& p : {alvo, tmp.filePath(QStringLiteral("bkpcopy"))})
        ASSERT_TRUE(QDir().mkpath(p));
    for (const QString& digitado : {alvo, QStringLiteral("bkp")}) {
        SCOPED_TRACE(digitado.toStdString());
        bool mostrado = false;
        QTimer::singleShot(0, [&] {
            auto* dialogo = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialogo)
                return;
            mostrado = true;
            auto* nome = dialogo->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* lista = dialogo->findChild<QListView*>(QStringLiteral("listView"));
            if (!nome || !lista) {
                dialogo->reject();
                return;
            }
            QTest::qWaitFor([&] { return lista->model()->rowCount(lista->rootIndex()) >= 2; }, 5000);
            nome->setText(digitado);
            // The sibling selected behind the typed name, as the completer leaves it.
            QModelIndex irmao;
            for (int r = 0; r < lista->model()->rowCount(lista->rootIndex()); ++r) {
                const QModelIndex i = lista->model()->index(r, 0, lista->rootIndex());
                if (i.data().toString() == QStringLiteral("bkpcopy"))
                    irmao = i;
            }
            {
                const QSignalBlocker quieto(lista->selectionModel());
                lista->selectionModel()->select(irmao, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            QMetaObject::invokeMethod(dialogo, "accept");
        });
        widgets::QtDialogs dialogos;
        const auto escolhida = dialogos.chooseFolder(QStringLiteral("Selecione Diretório"), tmp.path());
        ASSERT_TRUE(mostrado) << "no QFileDialog shown";
        ASSERT_TRUE(escolhida.has_value());
        EXPECT_EQ(*escolhida, alvo);
    }
}
