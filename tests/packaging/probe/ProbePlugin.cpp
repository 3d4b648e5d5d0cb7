// A Qt generic plugin that a test loads into the installed window (with
// QT_QPA_GENERIC_PLUGINS=zvkprobe on the offscreen platform), since no one can
// look at its screen: once something is shown it prints the text of each
// message box and the rows of each filled grid to standard error, closes them
// and so ends the program. Nothing of it is in the package.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QtGui/qgenericplugin.h>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fprintf(stderr, "PROBE %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

class Probe : public QObject
{
public:
    Probe()
    {
        connect(&m_timer, &QTimer::timeout, this, &Probe::look);
        m_timer.start(500);
    }

private:
    void look()
    {
        ++m_ticks;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                say(QStringLiteral("BOX ") + box->text().replace(QLatin1Char('\n'), QStringLiteral(" | ")));
                box->done(0);
                return;
            }
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            // One more look after the window appeared: its pages have loaded then.
            if (!m_seen) {
                m_seen = true;
                return;
            }
            for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
                QAbstractItemModel* model = view->model();
                if (!model)
                    continue;
                for (int r = 0; r < model->rowCount(); ++r) {
                    QStringList cells;
                    for (int c = 0; c < model->columnCount(); ++c)
                        cells << model->index(r, c).data().toString();
                    say(QStringLiteral("ROW %1 %2").arg(view->objectName(), cells.join(QLatin1Char('\t'))));
                }
            }
            say(QStringLiteral("WINDOW ") + dialog->windowTitle());
            dialog->reject();
            return;
        }
        if (m_ticks > 120) {
            say(QStringLiteral("NOTHING SHOWN"));
            QCoreApplication::exit(3);
        }
    }

    QTimer m_timer;
    int m_ticks = 0;
    bool m_seen = false;
};

class ProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "zvkprobe.json")
public:
    QObject* create(const QString&, const QString&) override { return new Probe; }
};

} // namespace

#include "ProbePlugin.moc"
