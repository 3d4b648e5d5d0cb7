#pragma once
// The line a page shows while one of its settings files could not be read:
// what went wrong, and the two ways out (read it again once repaired, or start
// it anew after a confirmation). While it shows, the page's editors stay off,
// so no save can drop the records the file holds.
#include <QFrame>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;

namespace widgets {

struct PanelContext;

class UnreadableFileBar : public QFrame
{
    Q_OBJECT
public:
    // files: the settings files the page writes (asked again at each idle moment).
    UnreadableFileBar(PanelContext& ctx, std::function<QStringList()> files, QWidget* parent = nullptr);

    // The first of the page's files that could not be read; empty when none.
    QString unreadableFile() const;
    bool blocks() const { return !unreadableFile().isEmpty(); }
    // Shows or hides the line for the files' state.
    void update();

    // "Ler novamente" and "Começar arquivo novo".
    void releExecute();
    void recomecaExecute();

    // Reads a file again; true once it could be read. By default the data
    // module's own re-read; a page that must re-apply more (a filter) sets its own.
    std::function<bool(const QString& file)> reread;
    // After the file was read again or started anew (a page rebuilds what it shows).
    std::function<void()> afterChange;

    QLabel* texto = nullptr;
    QPushButton* btnReler = nullptr;
    QPushButton* btnRecomecar = nullptr;

private:
    PanelContext& m_ctx;
    std::function<QStringList()> m_files;
    QString m_shown;
};

} // namespace widgets
