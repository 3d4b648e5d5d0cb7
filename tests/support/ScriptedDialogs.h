/*
 * Plays the user's part in tests: each request is appended to shown before it is answered, so the
 * order, title and text can be checked afterwards. Questions take answers from the front of one
 * queue, while file and folder requests share the other, so a script must be queued in the order
 * the requests will come. A queue that has run dry declines instead of blocking.
 */
#pragma once
// Dialogs stand-in for tests: answers from a script, records what was asked.
#include "platform/Dialogs.h"

#include <QList>
#include <deque>

namespace testenv {

class ScriptedDialogs : public platform::Dialogs
{
public:
    struct Shown
    {
        QString kind; // "question", "notice", "error", "file", "folder"
        QString title;
        QString text;
        Icon icon = Icon::None;
    };

    std::deque<bool> answers;                    // question answers; No when empty
    std::deque<std::optional<QString>> choices;  // file/folder choices; cancel when empty
    QList<Shown> shown;

    bool question(const QString& title, const QString& text, Icon icon) override
    {
        shown.append({QStringLiteral("question"), title, text, icon});
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void notice(const QString& title, const QString& text, Icon icon) override
    {
        shown.append({QStringLiteral("notice"), title, text, icon});
    }
    void error(const QString& text) override { shown.append({QStringLiteral("error"), QString(), text, Icon::Error}); }
    std::optional<QString> chooseFile(const QString& startFolder, const QStringList&) override
    {
        // The start folder goes into text; the list argument is not recorded.
        shown.append({QStringLiteral("file"), QString(), startFolder, Icon::None});
        return next();
    }
    std::optional<QString> chooseFolder(const QString& title, const QString& startFolder) override
    {
        shown.append({QStringLiteral("folder"), title, startFolder, Icon::None});
        return next();
    }

    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }

private:
    std::optional<QString> next()
    {
        if (choices.empty())
            return std::nullopt;
        // An entry holding nullopt cancels this one call and leaves the later entries in place.
        auto c = choices.front();
        choices.pop_front();
        return c;
    }
};

} // namespace testenv
