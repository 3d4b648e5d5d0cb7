#!/usr/bin/env bash
# The layer check against small trees that each hold one fault, then against src/.
set -u
root=$1
. "$(dirname "$0")/expect_cases.sh"
on_fixture() { python3 "$root/scripts/checks/layers" --root "$root/tests/fixtures/layers/$1"; }
expect_cases on_fixture <<'CASES'
clean|0|every include points down
angled_upward|1|src/store/Table.h (zvk_store) includes <daemon/Schedule.h> (zvk_schedule), which is not below it
three_folder_cycle|1|folders include each other: backup/ -> service/ -> tasks/ -> backup/
widget_header|1|zvk_store is widget-free but includes <QProgressBar>
gui_header|1|zvk_mail is widget-free but includes <QtGui/QTextDocument>
CASES
failed=$?
out=$(python3 "$root/scripts/checks/layers" 2>&1) || { echo "FAIL src/:"; echo "$out"; failed=1; }
exit $failed
