// The program's start-up: Qt's own texts (buttons of the question boxes,
// the file and folder choosers) read in Portuguese whatever the locale.
#include "app/Program.h"
#include "widgets/QtDialogs.h"
#include "support/TestSupport.h"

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

namespace {

// Either file is enough: the Brazilian translation or the general Portuguese one. Without them the
// texts would stay in English, so the test skips instead of failing.
bool traducoesInstaladas()
{
    const QDir dir(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return dir.exists(QStringLiteral("qtbase_pt_BR.qm")) || dir.exists(QStringLiteral("qtbase_pt.qm"));
}

} // namespace

TEST(Programa, QtTextsArePortugueseAfterStartUp)
{
    if (!traducoesInstaladas())
        GTEST_SKIP() << "Qt's Portuguese translations are not installed (Debian package qt6-translations-l10n)";
    QTemporaryDir tmp;
    QStringList botoes;
    QString sim, nao;
    QStringList escolhas;
    // The callback runs inside the program with its window open, so it sees the translators that
    // start-up installed; the results are kept in outer variables and compared after the program
    // has ended.
    const int rc = app::runProgram(tmp.path(), [&](QDialog* window) {
        sim = QCoreApplication::translate("QPlatformTheme", "&Yes");
        nao = QCoreApplication::translate("QPlatformTheme", "&No");
        for (const char* t : {"&Open", "Look in:", "&Choose"})
            escolhas << QCoreApplication::translate("QFileDialog", t).remove(QLatin1Char('&'));
        // A real question box of the program, answered with Esc.
        zvk::QtDialogs dialogs;
        dialogs.setParentWidget(window);
        // Queued before question() is called, because that call blocks in the box's own event
        // loop; the zero timer fires there, when the box is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            for (QAbstractButton* b : box->buttons())
                botoes << b->text().remove(QLatin1Char('&'));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        dialogs.question(QStringLiteral("Confirmação"), QStringLiteral("Deseja excluir?"), zvk::Dialogs::Icon::Question);
        // Closes the window so that runProgram can return.
        window->accept();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sim.remove(QLatin1Char('&')), QStringLiteral("Sim"));
    EXPECT_EQ(nao.remove(QLatin1Char('&')), QStringLiteral("Não"));
    EXPECT_EQ(escolhas, (QStringList{QStringLiteral("Abrir"), QStringLiteral("Procurar em:"), QStringLiteral("Escolher")}));
    // Button order depends on the platform's style, so the texts are sorted before the comparison.
    botoes.sort();
    EXPECT_EQ(botoes, (QStringList{QStringLiteral("Não"), QStringLiteral("Sim")}));
}
