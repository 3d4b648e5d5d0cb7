// The program's start-up: Qt's own texts (buttons of the question boxes,
// the file and folder choosers) read in Portuguese whatever the locale.
#include "window/app/Program.h"
#include "window/widgets/QtDialogs.h"
#include "support/TestSupport.h"
#include "platform/ChildRun.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Looks in the folder Qt itself reports for its catalogues. Either file name is enough, the
// Brazilian one or the general Portuguese one.
bool traducoesInstaladas()
{
    const QDir dir(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return dir.exists(QStringLiteral("qtbase_pt_BR.qm")) || dir.exists(QStringLiteral("qtbase_pt.qm"));
}

} // namespace

TEST(Programa, QtTextsArePortugueseAfterStartUp)
{
    // Without a catalogue the lookups below would give back the English source texts, so the test
    // skips instead of failing on the machine's setup.
    if (!traducoesInstaladas())
        GTEST_SKIP() << "Qt's Portuguese translations are not installed (Debian package qt6-translations-l10n)";
    QTemporaryDir tmp;
    QStringList botoes;
    QString sim, nao;
    QStringList escolhas;
    const int rc = app::runProgram(tmp.path(), [&](QDialog* window) {
        // Looked up inside the callback, while runProgram is still running and its translators are
        // in force. translate returns its source text when nothing matches, so a failed lookup
        // shows up as "&Yes".
        sim = QCoreApplication::translate("QPlatformTheme", "&Yes");
        nao = QCoreApplication::translate("QPlatformTheme", "&No");
        // The ampersand marks the shortcut letter, whose place depends on the translation, so it
        // is taken out before comparing.
        for (const char* t : {"&Open", "Look in:", "&Choose"})
            escolhas << QCoreApplication::translate("QFileDialog", t).remove(QLatin1Char('&'));
        // A real question box of the program, answered with Esc.
        widgets::QtDialogs dialogs;
        dialogs.setParentWidget(window);
        // question blocks in an event loop of its own. The timer has to be queued first, so that
        // it fires inside that loop while the box is up.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            for (QAbstractButton* b : box->buttons())
                botoes << b->text().remove(QLatin1Char('&'));
            // Esc closes the box, which lets question return and the callback go on to accept the
            // window.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        dialogs.question(QStringLiteral("Confirmação"), QStringLiteral("Deseja excluir?"), platform::Dialogs::Icon::Question);
        window->accept();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sim.remove(QLatin1Char('&')), QStringLiteral("Sim"));
    EXPECT_EQ(nao.remove(QLatin1Char('&')), QStringLiteral("Não"));
    EXPECT_EQ(escolhas, (QStringList{QStringLiteral("Abrir"), QStringLiteral("Procurar em:"), QStringLiteral("Escolher")}));
    // The order of the buttons follows the platform's style, so the texts are sorted before the
    // comparison.
    botoes.sort();
    EXPECT_EQ(botoes, (QStringList{QStringLiteral("Não"), QStringLiteral("Sim")}));
}

// The data folder belongs to the administrators' group: a user outside it gets
// a box that names the group and the command that adds a user to it, and
// nothing is created; a member starts the window, and the data folder it makes
// stays the group's. Each user is a child process of its own (setpriv).
namespace {

const char kOutroUsuario[] = "ProgramaComoOutroUsuario";
// The chown, setpriv's --groups and the last check of st_gid all use this number, so it has to
// stay the same in the three.
constexpr gid_t kGrupo = 42441;

}

// The child's half of the next test. It takes its folder and its role from the environment the
// parent sets, and skips in an ordinary run.
TEST(ProgramaComoOutroUsuario, CaixaOuJanela)
{
    if (!childrun::isChild(kOutroUsuario))
        GTEST_SKIP() << "runs in a child as another user";
    // An unset variable reads as an empty string, so the parent's first run, which does not set
    // it, counts as a user outside the group.
    const bool membro = qEnvironmentVariable("ZVK_TEST_MEMBRO") == QStringLiteral("1");
    QString texto;
    QTimer olhar;
    // The refusal box blocks runProgram, so a timer polls for it every 50 ms, keeps its text and
    // closes it.
    QObject::connect(&olhar, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texto = box->text();
            box->done(0);
        }
    });
    olhar.start(50);
    bool janela = false;
    const int rc = app::runProgram(qEnvironmentVariable("ZVK_TEST_SHARED"), [&](QDialog* window) {
        janela = true;
        // Even a rejected window must give exit code 0, which keeps code 2 for the refused start.
        window->reject();
    });
    if (membro) {
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(janela);
        EXPECT_TRUE(texto.isEmpty()) << texto.toStdString();
    } else {
        EXPECT_EQ(rc, 2);
        EXPECT_FALSE(janela);
        for (const QString& diz : {QStringLiteral("grupo zvkmorvane"), QStringLiteral("adduser USUÁRIO zvkmorvane"),
                                   QStringLiteral("adduser nobody zvkmorvane")})
            EXPECT_TRUE(texto.contains(diz)) << diz.toStdString() << " not in: " << texto.toStdString();
    }
}

TEST(Programa, SoOsAdministradoresUsamAPastaDeDados)
{
    // Changing user and giving a folder to an arbitrary group both need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    QTemporaryDir tmp;
    // QTemporaryDir makes its folder for the owner alone. Without 0755 the child could not even
    // reach the shared folder inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QString shared = tmp.filePath(QStringLiteral("zvkmorvane"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, kGrupo), 0);
    // The leading 2 is the set-group-ID bit: what is created inside takes the folder's group. 770
    // shuts out everyone but owner and group.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 02770), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZVK_TEST_SHARED"), shared);
    // setpriv wants a choice of supplementary groups along with --regid, so each run below adds
    // its own: none, or kGrupo.
    const QStringList comoNobody{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534")};

    EXPECT_TRUE(childrun::passed(childrun::run(kOutroUsuario, env, comoNobody + QStringList{QStringLiteral("--clear-groups")})));
    // Has to come before the member's run, which does create the data folder. Hidden entries are
    // listed too.
    EXPECT_EQ(QDir(shared).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList())
        << "nothing is created for a user outside the group";

    env.insert(QStringLiteral("ZVK_TEST_MEMBRO"), QStringLiteral("1"));
    // kGrupo is a supplementary group here and the primary one stays 65534, so the new folder can
    // get kGrupo through the set-group-ID bit of its parent.
    EXPECT_TRUE(childrun::passed(
        childrun::run(kOutroUsuario, env, comoNobody + QStringList{QStringLiteral("--groups=%1").arg(kGrupo)})));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(shared + QStringLiteral("/ZVKMorvane")).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-group-ID bit, which
    // must have passed on to the new folder.
    EXPECT_EQ(st.st_mode & 07777, 02770u) << "the data folder a member makes stays the group's";
    EXPECT_EQ(st.st_gid, kGrupo);
}
