/*
 * Shows the program's questions, notices and errors as modal Qt boxes over m_parent, and its file
 * and folder choosers as Qt's own. Box text goes through shown() first, and boxIcon() turns the
 * interface's icon into Qt's. A chooser closed without a choice gives nullopt, so callers don't
 * have to test for an empty path.
 */
#include "QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace zvk {

namespace {

QMessageBox::Icon boxIcon(zvk::Dialogs::Icon icon)
{
    switch (icon) {
    case zvk::Dialogs::Icon::Information:
        return QMessageBox::Information;
    case zvk::Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case zvk::Dialogs::Icon::Error:
        return QMessageBox::Critical;
    case zvk::Dialogs::Icon::Question:
        return QMessageBox::Question;
    case zvk::Dialogs::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString QtDialogs::shown(const QString& text)
{
    QString s = text;
    // The pair has to go before the lone \r: "a\r\nb" then gives one line break, while the other
    // order would give two.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

bool QtDialogs::question(const QString& title, const QString& text, Icon icon)
{
    QMessageBox box(boxIcon(icon), title, shown(text), QMessageBox::Yes | QMessageBox::No, m_parent);
    // Enter picks the default button, so a hasty Enter answers No and the caller gets false.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtDialogs::notice(const QString& title, const QString& text, Icon icon)
{
    QMessageBox box(boxIcon(icon), title, shown(text), QMessageBox::Ok, m_parent);
    box.exec();
}

void QtDialogs::error(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), shown(text), QMessageBox::Ok, m_parent);
    box.exec();
}

std::optional<QString> QtDialogs::chooseFile(const QString& startFolder, const QStringList& filters)
{
    // Qt takes the filters as one string parted by ";;".
    const QString file = QFileDialog::getOpenFileName(m_parent, QString(), startFolder, filters.join(QStringLiteral(";;")));
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

std::optional<QString> QtDialogs::chooseFolder(const QString& title, const QString& startFolder)
{
    const QString folder = QFileDialog::getExistingDirectory(m_parent, title, startFolder);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace zvk
