#pragma once
// The backup editor's view of what the service did with the current profile:
// its runs in Log_Backups.xml, newest first (read with the service's reader,
// never through cds_Log_Backup, so the window never writes the history), the
// run's verbose file in a read-only viewer, and the disk use of the backup
// and copy folders with a warning line when two more runs do not fit.
#include "platform/Formats.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>


class QLabel;
class QPushButton;
class QTableWidget;

namespace backupui {

class BackupHistoryTab : public QWidget
{
    Q_OBJECT
public:
    BackupHistoryTab(const QString& logBackupsXml, const platform::Formats& formats, QWidget* parent = nullptr);

    // Shows the profile NAME with its folders; an empty name shows nothing.
    void showProfile(const QString& backupName, const QString& pathBackup, const QString& pathCopia);
    // Reads the history and the folders again.
    void refresh();

    // "Restaurar…" calls this with the selected run's file (the owner wires the restore).
    void setRestore(std::function<void(const QString& runFile)> restore) { m_restore = std::move(restore); }

    // Shown only when two runs do not fit; the owner lays it out.
    QLabel* warningLabel() const { return lblAvisoEspaco; }

    // The viewer of the last verbose file opened (tests).
    QDialog* verboseViewer() const { return m_viewer.data(); }
    // The warning text, empty when there is none (the panel shows it in its group).
    QString warning() const { return m_warning; }

Q_SIGNALS:
    void warningChanged(const QString& text);

private:
    QTableWidget* grdHistorico = nullptr; // "Data", "Horário", "Resultado", "Arquivo de Verbose", "Verificação"
    QPushButton* btnVerbose = nullptr;    // "Ver Verbose"
    QPushButton* btnRestaurar = nullptr;  // "Restaurar…": the selected run's archive or backup file
    // The archive or backup file of the selected run; empty when none is kept.
    QString selectedRunFile() const;
    QLabel* lblEspaco = nullptr;          // free space and the last run's size
    QLabel* lblAvisoEspaco = nullptr;     // shown only when two runs do not fit; the owner lays it out

    void showHistory();
    void showDiskUse();
    void openVerbose();

    QString m_logBackupsXml;
    platform::Formats m_formats;
    QString m_name;
    QString m_backupFolder;
    QString m_copyFolder;
    QString m_warning;
    QPointer<QDialog> m_viewer;
    std::function<void(const QString& runFile)> m_restore;
};

} // namespace backupui