#include "QtDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QMessageBox>

namespace widgets {

namespace {

QMessageBox::Icon boxIcon(platform::Dialogs::Icon icon)
{
    switch (icon) {
    case platform::Dialogs::Icon::Information:
        return QMessageBox::Information;
    case platform::Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case platform::Dialogs::Icon::Error:
        return QMessageBox::Critical;
    case platform::Dialogs::Icon::Question:
        return QMessageBox::Question;
    case platform::Dialogs::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString QtDialogs::shown(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

bool QtDialogs::question(const QString& title, const QString& text, Icon icon)
{
    QMessageBox box(boxIcon(icon), title, shown(text), QMessageBox::Yes | QMessageBox::No, m_parent);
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

QStringList QtDialogs::filterPatterns(const QString& filter)
{
    const qsizetype abre = filter.lastIndexOf(QLatin1Char('(')), fecha = filter.lastIndexOf(QLatin1Char(')'));
    if (abre < 0 || fecha < abre)
        return {QStringLiteral("*")};
    static const QRegularExpression separador(QStringLiteral("[;\\s]+"));
    QStringList out;
    for (QString p : filter.mid(abre + 1, fecha - abre - 1).split(separador, Qt::SkipEmptyParts)) {
        if (p == QLatin1String("*.*"))
            p = QStringLiteral("*"); // every file, as the caption means it on Windows
        QString cego;
        for (QChar c : p)
            cego += c.isLetter() && c.toLower() != c.toUpper()
                        ? QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']')
                        : QString(c);
        out << cego;
    }
    return out;
}

std::optional<QString> QtDialogs::chooseFile(const QString& startFolder, const QStringList& filters)
{
    // Qt's own dialog, whose list can be given the patterns: Qt would read
    // "(*.gdb;*.ib)" as one pattern and match case by case on this system.
    QFileDialog dialogo(m_parent, QString(), startFolder);
    dialogo.setOption(QFileDialog::DontUseNativeDialog, true);
    dialogo.setFileMode(QFileDialog::ExistingFile);
    dialogo.setNameFilters(filters);
    if (auto* lista = dialogo.findChild<QFileSystemModel*>()) {
        const auto aplica = [&dialogo, lista] { lista->setNameFilters(filterPatterns(dialogo.selectedNameFilter())); };
        aplica();
        // After the dialog's own handling of the choice, which sets Qt's reading.
        QObject::connect(&dialogo, &QFileDialog::filterSelected, &dialogo, aplica, Qt::QueuedConnection);
        if (auto* tipos = dialogo.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            QObject::connect(tipos, &QComboBox::activated, &dialogo, aplica, Qt::QueuedConnection);
    }
    if (dialogo.exec() != QDialog::Accepted)
        return std::nullopt;
    const QString file = dialogo.selectedFiles().value(0);
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

std::optional<QString> QtDialogs::chooseFolder(const QString& title, const QString& startFolder)
{
    QFileDialog dialogo(m_parent, title, startFolder);
    dialogo.setFileMode(QFileDialog::Directory);
    dialogo.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialogo.exec() != QDialog::Accepted)
        return std::nullopt;
    // Qt's own dialog answers with what its list selects, or with the folder it
    // shows when nothing is selected: a sibling whose name begins alike, or the
    // parent. The folder typed into its name field is the user's answer when it exists.
    if (const auto* nome = dialogo.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        const QString digitado = nome->text().trimmed();
        const QFileInfo pasta(digitado.isEmpty() ? QString() : dialogo.directory().filePath(digitado));
        if (!digitado.isEmpty() && pasta.isDir())
            return QDir::cleanPath(pasta.absoluteFilePath());
    }
    const QString folder = dialogo.selectedFiles().value(0);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace widgets
