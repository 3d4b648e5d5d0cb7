#!/bin/bash
# scripts/install-service staged into a scratch folder: both programs, the
# unit that starts the installed service, and a settings folder for root and
# the administrators' group.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; status=1; }
status=0

DESTDIR=$stage bash "$(dirname "$0")/../../scripts/install-service" "$build" >/dev/null
for p in usr/bin/zvkmorvane usr/bin/zvkdvorbackup; do
  [ -x "$stage/$p" ] || fail "/$p not installed"
done
unit=$stage/lib/systemd/system/ZVKDVORBACKUP.service
[ -f "$unit" ] || fail "the unit is not installed"
grep -qx 'ExecStart=/usr/bin/zvkdvorbackup' "$unit" || fail "the unit does not start /usr/bin/zvkdvorbackup"
grep -qx 'Restart=on-failure' "$unit" || fail "the unit is not restarted on failure"
for d in var/lib/zvkmorvane var/lib/zvkmorvane/ZVKMorvane; do
  [ "$(stat -c %a "$stage/$d")" = 2770 ] || fail "/$d is not 2770 (root and the administrators' group)"
done
"$stage/usr/bin/zvkdvorbackup" --help | grep -q -- '--run ID' || fail "the installed zvkdvorbackup does not start"
exit $status
