#!/usr/bin/env bash
# The layer check against small trees that each hold one fault, then against src/.
set -u
root=$1
. "$(dirname "$0")/expect_cases.sh"
on_fixture() { python3 "$root/scripts/checks/layers" --root "$root/tests/fixtures/layers/$1"; }
expect_cases on_fixture <<'CASES'
clean|0|every include points down
angled_upward|1|src/store/Table.h (zvk_store) includes <schedule/Schedule.h> (zvk_schedule), which is not below it
three_folder_cycle|1|folders include each other: window/backupui/ -> window/service/ -> window/tasks/ -> window/backupui/
widget_header|1|zvk_store is widget-free but includes <QProgressBar>
gui_header|1|zvk_mail is widget-free but includes <QtGui/QTextDocument>
clean_target|0|every include points down
program_from_wing|1|src/window/tasks/TaskPage.cpp is in the window wing but includes "zvkdvorbackup/Service.h", which is the service program's
program_from_window|1|src/window/tasks/TaskPage.cpp is in the window wing but includes "../../zvkdvorbackup/Service.h", which is the service program's
new_panel_file|1|src/backup/NewPanel.cpp is in the window wing but includes "zvkdvorbackup/Service.h", which is the service program's
wing_from_headless|1|src/backup/AfterRun.cpp is headless but includes "window/widgets/PanelContext.h", which is in the window wing
window_from_headless|1|src/zvkdvorbackup/main.cpp is headless but includes "window/service/ServiceControl.h", which is in the window wing
folder_upward|1|src/tools/Rclone.h includes "copies/RemoteCopy.h": headless folder copies/ is not below tools/
tasks_ui_links_program|1|zvk_tasks_ui links zvk_zvkdvorbackup (src/window/tasks/CMakeLists.txt), but none of its files includes a header of it
backup_ui_links_daemon|1|zvk_backupui links zvk_schedule (src/window/backupui/CMakeLists.txt), but none of its files includes a header of it
include_through_public|1|src/backup/AfterRun.cpp includes "store/Table.h" (zvk_store), which zvk_backup does not link
CASES
failed=$?
out=$(python3 "$root/scripts/checks/layers" 2>&1) || { echo "FAIL src/:"; echo "$out"; failed=1; }
exit $failed
