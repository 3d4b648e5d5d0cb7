#!/usr/bin/env bash
# The layer check against small trees that each hold one fault, then against src/.
set -u
root=$1
check=$root/scripts/checks/layers
fixtures=$root/tests/fixtures/layers
failed=0
# case | expected exit | a line the output must hold
while IFS='|' read -r case want line; do
  out=$(python3 "$check" --root "$fixtures/$case" 2>&1)
  rc=$?
  if [ "$rc" -ne "$want" ] || ! grep -qF -- "$line" <<<"$out"; then
    echo "FAIL $case: expected exit $want and \"$line\", got exit $rc:"
    echo "$out"
    failed=1
  else
    echo "ok   $case"
  fi
done <<'CASES'
clean|0|every include points down
angled_upward|1|src/store/Table.h (zvk_store) includes <daemon/Schedule.h> (zvk_schedule), which is not below it
three_folder_cycle|1|folders include each other: backup/ -> service/ -> tasks/ -> backup/
widget_header|1|zvk_store is widget-free but includes <QProgressBar>
gui_header|1|zvk_mail is widget-free but includes <QtGui/QTextDocument>
CASES
out=$(python3 "$check" 2>&1) || { echo "FAIL src/:"; echo "$out"; failed=1; }
exit $failed
