#pragma once
// The real dialogs of the program: Qt message boxes and file choosers.
#include "platform/Dialogs.h"

class QWidget;

namespace widgets {

class QtDialogs : public platform::Dialogs
{
public:
    void setParentWidget(QWidget* parent) { m_parent = parent; }

    bool question(const QString& title, const QString& text, Icon icon) override;
    void notice(const QString& title, const QString& text, Icon icon) override;
    void error(const QString& text) override;
    std::optional<QString> chooseFile(const QString& startFolder, const QStringList& filters) override;
    std::optional<QString> chooseFolder(const QString& title, const QString& startFolder) override;

    // The patterns of a filter as the chooser matches them: those in its
    // parentheses, split at blanks and ';', each letter in either case, and
    // "*.*" for every file.
    static QStringList filterPatterns(const QString& filter);

    // A CR in the stored texts is a line break on screen.
    static QString shown(const QString& text);

private:
    QWidget* m_parent = nullptr;
};

} // namespace widgets
