#!/usr/bin/env bash
# The field-name check (its own fixtures first) on src/, then on files that each spell a field another way.
set -u
root=$1
. "$(dirname "$0")/expect_cases.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' 'const QString p = t.value(QStringLiteral("path_backup")).toString();' >"$work/snake.cpp"
printf '%s\n' 'const int n = dm->tblConfig->asInteger(QStringLiteral("porta"));' >"$work/accessor.cpp"
printf '%s\n' 'const QString v = o.value(QStringLiteral("tarefa")).toString();' >"$work/json_key.cpp"
on_file() { python3 "$root/scripts/checks/field-names" "$work/$1"; }
failed=0
out=$(python3 "$root/scripts/checks/field-names" 2>&1) || { echo "FAIL src/:"; echo "$out"; failed=1; }
expect_cases on_file <<'CASES' || failed=1
snake.cpp|1|field name "path_backup" (a spelling of "PATH_BACKUP") as a literal
accessor.cpp|1|field name "porta" (a spelling of "PORTA") as a literal
json_key.cpp|0|
CASES
exit $failed
