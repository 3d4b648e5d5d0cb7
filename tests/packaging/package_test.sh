#!/usr/bin/env bash
# Builds the Debian package with cpack, unpacks it and checks that every file
# is where it belongs, that the unit, the desktop entry and the package pass
# their validators, and what the maintainer scripts do to a scratch root.
# Usage: package_test.sh <build folder> with-service|without-service [zvk_manual_page]
set -euo pipefail
build=$1
service=$2
manual_tool=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/out/zvkmorvane_${version}_amd64.deb
[ -f "$deb" ] || { echo "FAIL: no zvkmorvane_${version}_amd64.deb:"; ls "$work/out"; exit 1; }
echo "built $(basename "$deb")"
# Each commit has a version of its own, with its own changelog entry, and
# the same build packs to the same bytes.
[[ $version =~ ^6\.1\.[0-9]+$ ]] || fail "the version $version is not 6.1.<commits>"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/again" >/dev/null 2>&1 || fail "a second cpack failed"
cmp -s "$deb" "$work/again/$(basename "$deb")" || fail "two cpack runs of the same build differ"
root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
top_entry=$(zcat "$root/usr/share/doc/zvkmorvane/changelog.gz" | sed -n 1p)
[ "$top_entry" = "zvkmorvane ($version) unstable; urgency=medium" ] || fail "the changelog begins with \"$top_entry\""

# What must be in the package, and how.
expected="exec usr/bin/zvkmorvane
file lib/systemd/system/ZVKDVORBACKUP.service
file usr/share/applications/zvkmorvane.desktop
file usr/share/icons/hicolor/scalable/apps/zvkmorvane.svg
png48 usr/share/icons/hicolor/48x48/apps/zvkmorvane.png
gzip usr/share/man/man8/zvkdvorbackup.8.gz
gzip usr/share/man/man1/zvkmorvane.1.gz
file usr/share/doc/zvkmorvane/copyright
gzip usr/share/doc/zvkmorvane/changelog.gz"
if [ "$service" = with-service ]; then
  expected+=$'\nexec usr/bin/zvkdvorbackup'
  expected+=$'\nfile usr/share/zvkmorvane/zvkdvorbackup-alerts.yml'
  expected+=$'\nfile usr/share/zvkmorvane/zvkdvorbackup-dashboard.json'
else
  echo "note: zvkdvorbackup is not a target of this build: its program is not checked" \
    "and the unit is verified against a stand-in"
  [ ! -e "$root/usr/bin/zvkdvorbackup" ] || fail "usr/bin/zvkdvorbackup packaged without its target"
fi
while read -r kind path; do
  f=$root/$path
  if [ ! -f "$f" ]; then fail "missing /$path"; continue; fi
  case $kind in
    exec) [ -x "$f" ] || fail "/$path is not executable" ;;
    gzip) gzip -t "$f" 2>/dev/null || fail "/$path is not gzipped" ;;
    png48)
      # Width and height are the 4-byte numbers at offset 16 of a PNG.
      size=$(od -An -tu1 -j16 -N8 "$f" | awk '{print $3*256+$4 "x" $7*256+$8}')
      [ "$size" = 48x48 ] || fail "/$path is $size, not 48x48" ;;
  esac
done <<<"$expected"

manpage=$(zcat "$root/usr/share/man/man8/zvkdvorbackup.8.gz")
for option in --list --from --run --help -h SIGINT SIGHUP "EXIT STATUS" FILES /var/lib/zvkmorvane "adduser USUÁRIO zvkmorvane"; do
  grep -qe "${option//-/\\\\-}" <<<"$manpage" || fail "zvkdvorbackup.8 does not describe $option"
done
# Each option of the program's table has its entry under OPTIONS, and no entry
# names an option the program does not have.
[ "$service" != with-service ] || [ -n "$manual_tool" ] || fail "no zvk_manual_page to compare the manual page's options with"
if [ -n "$manual_tool" ]; then
  table=$("$manual_tool" --names | sort -u)
  # The option names of the entries' tag lines (the line after each .TP).
  documented=$(sed -n '/^\.SH OPTIONS$/,/^\.SH /p' <<<"$manpage" | sed -n '/^\.TP$/{n;p}' |
    sed -e 's/\\f[BIRP]/ /g' -e 's/\\-/-/g' | grep -oP '(?<![[:alnum:]-])--?[a-z][a-z-]*' | sort -u)
  [ -n "$table" ] || fail "zvk_manual_page --names lists no option"
  missing=$(comm -23 <(echo "$table") <(echo "$documented"))
  extra=$(comm -13 <(echo "$table") <(echo "$documented"))
  [ -z "$missing" ] || fail "zvkdvorbackup.8 has no OPTIONS entry for:" $missing
  [ -z "$extra" ] || fail "zvkdvorbackup.8 describes options the program does not have:" $extra
  echo "zvkdvorbackup.8: $(wc -l <<<"$table") options, as the program's table"
fi

# The entry starts a program of the package and names its icon.
desktop=$root/usr/share/applications/zvkmorvane.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects zvkmorvane.desktop"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_program" ] || fail "Exec=$exec_program is not in /usr/bin of the package"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon has no SVG in hicolor"

# The unit is verified inside a copy of the unpacked tree that also holds
# this machine's units (the targets it orders itself after), so its ExecStart
# is looked up in the package, not on this machine.
unit=$root/lib/systemd/system/ZVKDVORBACKUP.service
grep -qx 'ExecStart=/usr/bin/zvkdvorbackup' "$unit" || fail "the unit does not start /usr/bin/zvkdvorbackup"
grep -qx 'Type=notify' "$unit" && grep -qx 'NotifyAccess=main' "$unit" || fail "the unit does not wait for the service's READY"
exposure=$(systemd-analyze security --offline=yes "$unit" 2>/dev/null | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
echo "systemd-analyze security: $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 1.8) }' || fail "the unit's exposure is $exposure, above 1.8"
vroot=$work/verify
mkdir -p "$vroot/usr/lib/systemd"
cp -a "$root/." "$vroot/"
cp -a /lib/systemd/system "$vroot/usr/lib/systemd/"
cp "$unit" "$vroot/usr/lib/systemd/system/"
if [ "$service" != with-service ]; then
  printf '#!/bin/sh\n' >"$vroot/usr/bin/zvkdvorbackup"
  chmod 755 "$vroot/usr/bin/zvkdvorbackup"
fi
if ! out=$(systemd-analyze verify --root="$vroot" --man=no --generators=no \
    "$vroot/usr/lib/systemd/system/ZVKDVORBACKUP.service" 2>&1) || [ -n "$out" ]; then
  echo "$out"
  fail "systemd-analyze verify rejects ZVKDVORBACKUP.service"
fi

# Dependencies: from the linked libraries, plus gbak; the server only suggested.
depends=$(dpkg-deb -f "$deb" Depends)
suggests=$(dpkg-deb -f "$deb" Suggests)
# The embedded engine (server-core) is a dependency: the test restore writes a local file.
for p in firebird3.0-utils firebird3.0-server-core libqt6core6 libfbclient2 qt6-qpa-plugins passwd; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done
! grep -qE "(^|, )firebird3.0-server( |,|$)" <<<"$depends" || fail "Depends names the Firebird server"
grep -q firebird3.0-server <<<"$suggests" || fail "Suggests lacks firebird3.0-server"

# The maintainer scripts on the unpacked tree as a scratch root (DPKG_ROOT):
# installation enables the unit and makes the settings folder root's only;
# removal masks it and keeps the settings; purge deletes the settings and
# the logs by name and leaves a backup folder someone put inside.
for s in postinst prerm postrm; do
  sh -n "$work/control/$s" || fail "$s is not valid sh"
done
# deb-systemd-helper acts only when dpkg runs it.
export DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=zvkmorvane
wants=$root/etc/systemd/system/multi-user.target.wants/ZVKDVORBACKUP.service
settings=$root/var/lib/zvkmorvane
# The scratch root's own user and group files: postinst adds the
# administrators' group and the service's user there.
accounts() {
  mkdir -p "$root/etc"
  echo 'root:x:0:' >"$root/etc/group"
  echo 'root:x:0:0:root:/root:/bin/sh' >"$root/etc/passwd"
  : >"$root/etc/shadow"
  : >"$root/etc/gshadow"
}
accounts
sh "$work/control/postinst" configure
[ -L "$wants" ] || fail "postinst configure does not enable the unit"
gid=$(awk -F: '$1 == "zvkmorvane" { print $3 }' "$root/etc/group")
[ -n "$gid" ] || fail "postinst does not create the group zvkmorvane"
service_user=$(awk -F: '$1 == "zvkdvorbackup" { print $3 ":" $4 ":" $7 }' "$root/etc/passwd")
uid=${service_user%%:*}
[ "$service_user" = "$uid:$gid:/usr/sbin/nologin" ] && [ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ] \
  || fail "postinst does not make the system user zvkdvorbackup in zvkmorvane: $service_user"
[ "$(stat -c '%a %u %g' "$root/var/lib/zvkdvorbackup")" = "755 $uid $gid" ] \
  || fail "the service's own folder is $(stat -c '%a %u %g' "$root/var/lib/zvkdvorbackup")"
grep -qx 'User=zvkdvorbackup' "$unit" && grep -qx 'Group=zvkmorvane' "$unit" || fail "the unit does not run as zvkdvorbackup:zvkmorvane"
grep -qx 'CapabilityBoundingSet=' "$unit" || fail "the unit keeps capabilities"
for d in "$settings" "$settings/ZVKMorvane"; do
  [ "$(stat -c '%a %u %g' "$d" 2>/dev/null)" = "2770 0 $gid" ] || fail "postinst makes ${d#"$root"} $(stat -c '%a %u %g' "$d"), not 2770 root:zvkmorvane"
done
# An upgrade from a version without the group: the folders, settings, state
# and logs join the group; a backup file put there stays its owner's.
# The root service's files (rclone's configuration of root only) become the
# group's, so the new user reads and writes them; its old metrics file in
# node_exporter's folder becomes a link to the new one. A file with another
# name elsewhere (a hard link) is left alone.
rm -rf "$settings" "$root/var/lib/zvkdvorbackup" && accounts
install -d -m 0700 "$settings" "$settings/ZVKMorvane" "$settings/ZVKMorvane/copias"
install -m 0600 /dev/null "$settings/ZVKMorvane/Tarefas.xml"
install -m 0600 /dev/null "$settings/ZVKMorvane/ZVKDVORBACKUP_estado.json"
install -m 0600 /dev/null "$settings/ZVKMorvane/rclone.conf"
install -m 0640 /dev/null "$settings/ZVKMorvane/Catalogo_Execucoes.json"
install -m 0600 /dev/null "$settings/ZVKMorvaneLogTarefas_120240101.log"
install -m 0600 /dev/null "$settings/ZVKMorvane/copias/ERP202401010200.fbk"
install -m 0600 /dev/null "$work/elsewhere"
ln "$work/elsewhere" "$settings/ZVKMorvane/Config.xml"
textfiles=$root/var/lib/prometheus/node-exporter
mkdir -p "$textfiles" && echo 'zvkdvorbackup_up 1' >"$textfiles/zvkdvorbackup.prom"
sh "$work/control/postinst" configure
[ "$(readlink "$textfiles/zvkdvorbackup.prom")" = /var/lib/zvkdvorbackup/zvkdvorbackup.prom ] \
  || fail "the metrics in node_exporter's folder are not a link to the service's own file"
[ "$(stat -c '%a %g' "$work/elsewhere")" = "600 0" ] || fail "postinst changed a file through a hard link"
echo 'zvkdvorbackup_up 1' >"$root/var/lib/zvkdvorbackup/zvkdvorbackup.prom"
gid=$(awk -F: '$1 == "zvkmorvane" { print $3 }' "$root/etc/group")
while read -r mode group path; do
  [ "$(stat -c '%a %g' "$settings/$path")" = "$mode $group" ] || fail "after an upgrade $path is $(stat -c '%a %g' "$settings/$path"), not $mode $group"
done <<EOF
2770 $gid .
2770 $gid ZVKMorvane
660 $gid ZVKMorvane/Tarefas.xml
660 $gid ZVKMorvane/ZVKDVORBACKUP_estado.json
660 $gid ZVKMorvane/rclone.conf
660 $gid ZVKMorvane/Catalogo_Execucoes.json
660 $gid ZVKMorvaneLogTarefas_120240101.log
700 0 ZVKMorvane/copias
600 0 ZVKMorvane/copias/ERP202401010200.fbk
EOF
rm -rf "$settings/ZVKMorvane/copias"
mkdir -p "$settings/ZVKMorvane" "$settings/backups"
touch "$settings/ZVKMorvane/"{Tarefas.xml,DataBases.xml,Log_Backups.xml.ilegivel-20240101000000,ZVKDVORBACKUP_estado.json} \
  "$settings/ZVKMorvane/"{rclone.conf,Configuracoes_Proprias.json,Catalogo_Execucoes.json,Catalogo_Execucoes.lock} \
  "$settings/ZVKMorvane/"{ZVKDVORBACKUP.lock,Execucao_ERP202401010200.json,Execucao_ERP202401010200.lock} \
  "$settings/ZVKMorvaneLogTarefas_120240101.log" "$settings/backups/ERP202401010200.fbk"
# dpkg deletes the package's files between prerm and postrm.
sh "$work/control/prerm" remove
mv "$unit" "$work/unit.removed"
sh "$work/control/postrm" remove
# As with debhelper: masked, so nothing starts it, while the enablement stays
# on record for a reinstallation; purge forgets both.
mask=$root/etc/systemd/system/ZVKDVORBACKUP.service
[ "$(readlink "$mask")" = /dev/null ] || fail "removal does not mask the unit"
[ -f "$settings/ZVKMorvane/Tarefas.xml" ] || fail "removal deletes the settings"
# node_exporter stops exporting the removed service's last values.
[ ! -e "$textfiles/zvkdvorbackup.prom" ] && [ ! -L "$textfiles/zvkdvorbackup.prom" ] || fail "removal leaves the metrics link"
[ ! -e "$root/var/lib/zvkdvorbackup/zvkdvorbackup.prom" ] || fail "removal leaves the metrics file"
sh "$work/control/postrm" purge 2>"$work/purge.err"
[ ! -e "$settings/ZVKMorvane" ] || fail "purge leaves the settings: $(ls "$settings/ZVKMorvane")"
[ ! -e "$settings/ZVKMorvaneLogTarefas_120240101.log" ] || fail "purge leaves the activity log"
[ -f "$settings/backups/ERP202401010200.fbk" ] || fail "purge deletes a backup folder inside the settings folder"
[ ! -L "$wants" ] && [ ! -L "$mask" ] || fail "purge leaves the unit enabled or masked"
grep -q "kept" "$work/purge.err" || fail "purge does not say why it kept /var/lib/zvkmorvane"
rm -r "$settings/backups"
mv "$work/unit.removed" "$unit"
sh "$work/control/postinst" configure
sh "$work/control/postrm" purge
[ ! -e "$settings" ] || fail "purge of an untouched installation leaves /var/lib/zvkmorvane"
[ ! -e "$root/var/lib/zvkdvorbackup" ] || fail "purge leaves the service's own folder"
unset DPKG_ROOT DPKG_MAINTSCRIPT_PACKAGE

# lintian: errors fail, warnings and notes are shown.
lintian --tag-display-limit 0 -I "$deb" >"$work/lintian.log" 2>&1 || true
grep -E '^[EWI]: ' "$work/lintian.log" || echo "lintian: nothing to report"
! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
for tag in maintainer-script-should-not-parse-etc-passwd-or-group recursive-privilege-change; do
  ! grep -q " $tag" "$work/lintian.log" || fail "lintian: $tag"
done

[ "$failed" = 0 ] && echo "packaging: ok"
exit "$failed"
