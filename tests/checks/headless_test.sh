#!/usr/bin/env bash
# The configure-time headless check against a small project, once per link.
set -u
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
# case | expected exit | a line the output must hold
while IFS='|' read -r case want line; do
  out=$(cmake -S "$root/tests/fixtures/link_closure" -B "$work/$case" -DZVK_SOURCE_DIR="$root" -DCASE="$case" 2>&1)
  rc=$?
  [ "$rc" -ne 0 ] && rc=1
  if [ "$rc" -ne "$want" ] || ! grep -qF -- "$line" <<<"$out"; then
    echo "FAIL $case: expected exit $want and \"$line\", got exit $rc:"
    echo "$out"
    failed=1
  else
    echo "ok   $case"
  fi
done <<'CASES'
clean|0|Generating done
private_gui|1|logic -> middle -> Qt6::Gui
program_widgets|1|program -> middle -> Qt::Widgets
CASES
exit $failed
