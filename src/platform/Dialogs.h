#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// Everything the program asks or tells the user goes through this seam, so
// tests can script the answers and check what was asked.
class Dialogs
{
public:
    enum class Icon { None, Information, Warning, Error, Question };

    virtual ~Dialogs() = default;

    // Yes/No question; true for Yes.
    virtual bool question(const QString& title, const QString& text, Icon icon = Icon::Question) = 0;
    // Notice with an OK button. A CR in the text shows as a line break.
    virtual void notice(const QString& title, const QString& text, Icon icon) = 0;
    // The general error display: a box with the error's text.
    virtual void error(const QString& text) = 0;
    // File-open dialog; nothing when cancelled. Filters as "Name (*.a *.b)" or
    // "Name (*.a;*.b)", matched case-blind; "*.*" is every file.
    virtual std::optional<QString> chooseFile(const QString& startFolder, const QStringList& filters) = 0;
    // Folder dialog; nothing when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& title, const QString& startFolder) = 0;
};

} // namespace platform