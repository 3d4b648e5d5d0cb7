#!/usr/bin/env bash
# scripts/run on a machine without a display: one line that says what to do,
# no build and no start of the program.
set -u
root=$1
out=$(cd "$root" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 bash scripts/run 2>&1)
rc=$?
fail() { echo "FAIL: $1"; echo "--- output (exit $rc):"; echo "$out"; exit 1; }
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || fail "expected a refusal, not success or a timeout"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "expected exactly one line"
for word in DISPLAY "X forwarding" xvfb-run; do
  case $out in *"$word"*) ;; *) fail "the line does not mention $word" ;; esac
done
echo "ok: $out"
