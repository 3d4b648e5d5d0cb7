#!/usr/bin/env bash
# The package under a real systemd: a minimal Debian 12 root booted with
# systemd-nspawn, the built .deb installed in it by apt (--no-install-recommends),
# then the service's life as an administrator sees it: enabled and active, its
# status line, a task due a minute later run on time against a database of the
# host's Firebird server (the container shares the host's network) by the
# service's own user with the real gbak, a member's planted gbak refused and
# never run, a backup folder the service may not write named, a stop during
# a run, a kill -9, the journal, the window for a member and a non-member of
# the administrators' group, the metrics through node_exporter's folder, and
# a purge that leaves no file of the programs.
#
# Usage: nspawn_test.sh <build folder> [older .deb]   (as root; the Firebird test server runs)
# With an older package (one whose service ran as root), that one is installed
# first and its service started, then this build's package upgrades it.
# The debootstrap root is kept in $ZVK_NSPAWN_CACHE (default /var/cache/zvk-nspawn)
# and reused; each run works on a copy of it.
set -euo pipefail
build=$(cd "$1" && pwd)
old_deb=${2:+$(realpath "$2")}
started=$(date +%s)
cache=${ZVK_NSPAWN_CACHE:-/var/cache/zvk-nspawn}
password=${ZVK_TEST_FB_PASSWORD:-masterkey}
failed=0
fail() { echo "FAIL: $*"; failed=1; }
note() { echo "-- $*"; }

for tool in debootstrap systemd-nspawn nsenter isql-fb cpack; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "FAIL: needs root"; exit 1; }

# The first mirror that this machine's apt sources give for bookworm itself
# (not -security or -updates), from one-line .list files and deb822 .sources.
bookworm_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # deb [options] URI suite components...
    awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                        if ($(i + 1) == "bookworm") { print $i; exit } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Stanzas are separated by blank lines; Enabled: no switches one off.
    awk 'function flush() { if (deb && on && suite && uri != "") print uri; deb = 0; on = 1; suite = 0; uri = "" }
         BEGIN { on = 1 }
         /^[[:space:]]*#/ { next }
         /^[[:space:]]*$/ { flush(); next }
         tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
         tolower($1) == "enabled:" { if (tolower($2) == "no") on = 0 }
         tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == "bookworm") suite = 1 }
         tolower($1) == "uris:" { uri = $2 }
         END { flush() }' "$f"
  done | sed -n 1p
}

# The base root, made once with this machine's own apt sources.
mkdir -p "$cache/apt-archives"
base=$cache/base
if [ ! -x "$base/lib/systemd/systemd" ]; then
  mirror=$(bookworm_mirror)
  [ -n "$mirror" ] || { echo "FAIL: this machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/*.list, *.sources) name no mirror for bookworm; add one and run again"; exit 1; }
  note "debootstrap bookworm from $mirror into $base"
  rm -rf "$base.tmp"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,ca-certificates \
    bookworm "$base.tmp" "$mirror" >"$cache/debootstrap.log" 2>&1 \
    || { tail -20 "$cache/debootstrap.log"; echo "FAIL: debootstrap"; exit 1; }
  mv "$base.tmp" "$base"
fi

work=$(mktemp -d /var/tmp/zvk-nspawn.XXXXXX)
root=$work/root
nspawn_pid=
cleanup() {
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
    kill "$nspawn_pid" 2>/dev/null || true
    sleep 2
    kill -9 "$nspawn_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

# The package, from this build folder.
cmake --build "$build" --target zvkmorvane zvkdvorbackup zvk_packaging_files zvkprobe >/dev/null
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work/out"/zvkmorvane_*_amd64.deb)
mkdir -p "$work/deb" && cp "$deb" "$work/deb/zvkmorvane.deb"
[ -z "$old_deb" ] || cp "$old_deb" "$work/deb/old.deb"

cp -a "$base" "$root"
# This machine's apt sources (the same package versions as here).
rm -f "$root/etc/apt/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  case $f in
    /etc/apt/sources.list) cp "$f" "$root/etc/apt/sources.list" ;;
    *) cp "$f" "$root/etc/apt/sources.list.d/" ;;
  esac
done
mkdir -p "$root/opt/zvkprobe/generic"
cp "$build/tests/packaging/libzvkprobe.so" "$root/opt/zvkprobe/generic/"
echo zvk-nspawn >"$root/etc/hostname"
# As an installed Debian has it (debootstrap's minbase writes none).
[ -f "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n' >"$root/etc/hosts"

# Two databases on the host's server: a small one, and one big enough that
# its run is still going when the service is stopped.
db=$work/db
mkdir -p "$db" && chmod 777 "$db"
isql() { isql-fb -q -user SYSDBA -password "$password" "$@"; }
printf "create database '127.0.0.1:%s/ERP.FDB';\ncreate table t (n integer);\ninsert into t values (1);\ncommit;\n" "$db" | isql
printf "create database '127.0.0.1:%s/BIG.FDB' page_size 8192;\ncreate table t (n integer, s varchar(1000));\ncommit;\n\
set term ^;\nexecute block as declare i integer = 0; begin while (i < 80000) do begin\n\
insert into t values (:i, rpad('', 1000, uuid_to_char(gen_uuid()))); i = i + 1; end end^\nset term ;^\ncommit;\n" "$db" | isql
note "databases on the host's server: $(du -sh "$db" | cut -f1)"

# Inside the container, as root (or through runuser), with a clean environment.
leader=
inside() {
  nsenter -t "$leader" -m -u -i -n -p -r -w -- /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}
journal() { inside journalctl -u ZVKDVORBACKUP -o cat --no-pager; }
# Under pipefail a reader that stops early (grep -q, grep -m1, head) fails
# the pipe with SIGPIPE: these read their input whole before they look.
has() { local all; all=$(cat); grep -q "$@" <<<"$all"; }
first() { local all; all=$(cat); grep -m1 "$@" <<<"$all" || true; }

note "booting the container"
systemd-nspawn -D "$root" -b --register=no --keep-unit --console=read-only \
  --bind="$cache/apt-archives:/var/cache/apt/archives" --bind-ro="$work/deb:/mnt/deb" \
  </dev/null >"$work/console.log" 2>&1 &
nspawn_pid=$!
for _ in $(seq 1 120); do
  for p in $(pgrep -P "$nspawn_pid" || true); do
    [ "$(cat /proc/"$p"/comm 2>/dev/null)" = systemd ] && leader=$p
  done
  [ -n "$leader" ] && break
  sleep 0.5
done
[ -n "$leader" ] || { tail -30 "$work/console.log"; echo "FAIL: the container did not boot"; exit 1; }
# Until systemd's own socket is there, systemctl cannot ask it anything.
for _ in $(seq 1 60); do
  state=$(inside timeout 120 systemctl is-system-running --wait 2>&1 || true)
  case $state in *"Failed to connect"*) sleep 0.5 ;; *) break ;; esac
done
note "container systemd: $state"

note "installing the package with apt"
# node_exporter's textfile folder, as its package leaves it (root:root 0755).
install -d -m 0755 "$root/var/lib/prometheus/node-exporter"
inside useradd -m -s /bin/sh ana
inside useradd -m -s /bin/sh bruno
apt_install() { # package file in /mnt/deb
  inside sh -c "apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends --allow-downgrades /mnt/deb/$1" >>"$work/apt.log" 2>&1
}
if [ -n "$old_deb" ]; then
  # The older package's root service writes its files (state, metrics in
  # node_exporter's folder); an administrator left rclone's file root's only.
  apt_install old.deb || { tail -30 "$work/apt.log"; echo "FAIL: apt cannot install $old_deb"; exit 1; }
  for _ in $(seq 1 30); do
    [ -e "$root/var/lib/zvkmorvane/ZVKMorvane/ZVKDVORBACKUP_estado.json" ] && break
    sleep 1
  done
  inside sh -c 'umask 077 && printf "[remoto]\ntype = local\n" >/var/lib/zvkmorvane/ZVKMorvane/rclone.conf'
  note "older package: $(inside dpkg-query -W -f '${Version}' zvkmorvane), service as $(inside stat -c %U "/proc/$(inside systemctl show -p MainPID --value ZVKDVORBACKUP.service)"): $(ls -A "$root/var/lib/zvkmorvane/ZVKMorvane" | tr '\n' ' ')"
  [ -f "$root/var/lib/prometheus/node-exporter/zvkdvorbackup.prom" ] || note "the older service wrote no metrics"
fi
apt_install zvkmorvane.deb || { tail -30 "$work/apt.log"; echo "FAIL: apt cannot install the package"; exit 1; }
if [ -n "$old_deb" ]; then
  # Every file of the programs is still the service's and a member's to read and write.
  for f in $(ls -A "$root/var/lib/zvkmorvane/ZVKMorvane"); do
    [ -f "$root/var/lib/zvkmorvane/ZVKMorvane/$f" ] || continue
    inside runuser -u zvkdvorbackup -- test -r "/var/lib/zvkmorvane/ZVKMorvane/$f" -a -w "/var/lib/zvkmorvane/ZVKMorvane/$f" \
      || fail "after the upgrade the service cannot read and write $f ($(inside stat -c '%a %U:%G' "/var/lib/zvkmorvane/ZVKMorvane/$f"))"
  done
  note "upgraded to $(inside dpkg-query -W -f '${Version}' zvkmorvane)"
fi
inside usermod -a -G zvkmorvane ana
# age and rclone, which the package recommends, for a profile with both.
inside sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends age rclone' >>"$work/apt.log" 2>&1 \
  || { tail -20 "$work/apt.log"; fail "apt cannot install age and rclone"; }

[ "$(inside systemctl is-enabled ZVKDVORBACKUP.service)" = enabled ] || fail "the unit is not enabled"
for _ in $(seq 1 30); do
  [ "$(inside systemctl is-active ZVKDVORBACKUP.service)" = active ] && break
  sleep 1
done
[ "$(inside systemctl is-active ZVKDVORBACKUP.service)" = active ] || fail "the unit is not active: $(inside systemctl status ZVKDVORBACKUP --no-pager 2>&1 | tail -5)"
top=$root/var/lib/zvkmorvane
data=$top/ZVKMorvane
# Names as the container knows them (its group ids are not this machine's).
cstat() { inside stat -c "$1" "$2" 2>&1; }
for d in /var/lib/zvkmorvane /var/lib/zvkmorvane/ZVKMorvane; do
  [ "$(cstat '%a %U %G' "$d")" = "2770 root zvkmorvane" ] || fail "$d is $(cstat '%a %U %G' "$d"), not 2770 root:zvkmorvane"
done
# The service's own user, in the group, with no capability.
svc_user=$(inside stat -c %U "/proc/$(inside systemctl show -p MainPID --value ZVKDVORBACKUP.service)")
[ "$svc_user" = zvkdvorbackup ] || fail "the service runs as \"$svc_user\", not zvkdvorbackup"
inside id zvkdvorbackup | has '(zvkmorvane)' || fail "zvkdvorbackup is not in zvkmorvane: $(inside id zvkdvorbackup)"
caps=$(inside sh -c 'grep ^CapEff: /proc/$(systemctl show -p MainPID --value ZVKDVORBACKUP.service)/status' | awk '{print $2}')
[ "$caps" = 0000000000000000 ] || fail "the service has capabilities: $caps"
note "the service runs as $svc_user ($(inside id zvkdvorbackup)), CapEff $caps"
exposure=$(inside systemd-analyze security ZVKDVORBACKUP.service 2>/dev/null | sed -n 's/.*Overall exposure level for ZVKDVORBACKUP.service: \([0-9.]*\).*/\1/p')
note "systemd-analyze security: ${exposure:-?}"

# The settings, as the window writes them (a task file is rewritten below).
# The backup and copy folders, given to the service as an administrator does;
# one left to root, which the service may not write.
mkdir -p "$root/srv/backup/erp" "$root/srv/copia/erp" "$root/srv/backup/big" "$root/srv/backup/ana" "$root/srv/backup/root" \
  "$root/srv/backup/cif" "$root/srv/remoto"
inside chown zvkdvorbackup:zvkmorvane /srv/backup/erp /srv/copia/erp /srv/backup/big /srv/backup/ana /srv/backup/cif /srv/remoto
profile() { # NAME, backup folder, copy folder
  cat <<EOF
<DVOR_BACKUP>
  <BACKUP>
    <BACKUP_NAME>$1</BACKUP_NAME>
    <BACKUP_PATH_BACKUP>$2</BACKUP_PATH_BACKUP>
    <BACKUP_PATH_BACKUP_COPIA>$3</BACKUP_PATH_BACKUP_COPIA>
    <BACKUP_IGNORE_CHECKSUM>False</BACKUP_IGNORE_CHECKSUM>
    <BACKUP_IGNORE_TRANS_LIMBO>False</BACKUP_IGNORE_TRANS_LIMBO>
    <BACKUP_METADATA_ONLY>False</BACKUP_METADATA_ONLY>
    <BACKUP_GARBAGE_COLLECTION>True</BACKUP_GARBAGE_COLLECTION>
    <BACKUP_OLD_METADATA>False</BACKUP_OLD_METADATA>
    <BACKUP_CONVERT_TABLE>False</BACKUP_CONVERT_TABLE>
    <BACKUP_DEACTIVATE_INDEX>False</BACKUP_DEACTIVATE_INDEX>
    <BACKUP_DONT_SHADOW>False</BACKUP_DONT_SHADOW>
    <BACKUP_DONT_ENFORCE>False</BACKUP_DONT_ENFORCE>
    <BACKUP_COMMIT>False</BACKUP_COMMIT>
    <BACKUP_REPLACE>True</BACKUP_REPLACE>
    <BACKUP_FORMAT>0</BACKUP_FORMAT>
    <BACKUP_IS_COMPACT>True</BACKUP_IS_COMPACT>
    <BACKUP_QTDE_HISTORICO>7</BACKUP_QTDE_HISTORICO>
    <BACKUP_IS_TEST_RESTORE>True</BACKUP_IS_TEST_RESTORE>
    <BACKUP_USER/>
    <BACKUP_PASSWORD/>
  </BACKUP>
</DVOR_BACKUP>
EOF
}
database() { # NAME, file on the host's server[, gbak's folder, server]
  cat <<EOF
  <DATABASE>
    <DATABASE_NAME>$1</DATABASE_NAME>
    <DATABASE_VERSION>3</DATABASE_VERSION>
    <DATABASE_SERVIDOR>${4:-127.0.0.1}</DATABASE_SERVIDOR>
    <DATABASE_PATH_DATABASE>$2</DATABASE_PATH_DATABASE>
    <DATABASE_PATH_LIBRARY>${3:-/usr/bin}</DATABASE_PATH_LIBRARY>
    <DATABASE_USER_NAME>SYSDBA</DATABASE_USER_NAME>
    <DATABASE_PASS_WORD>$password</DATABASE_PASS_WORD>
    <DATABASE_PAGE_SIZE>8192</DATABASE_PAGE_SIZE>
    <DATABASE_PROTOCOLO>1</DATABASE_PROTOCOLO>
    <DATABASE_ROLE/>
    <DATABASE_CHARACTER_SET>NONE</DATABASE_CHARACTER_SET>
    <DATABASE_SWEEP_INTERVAL>20000</DATABASE_SWEEP_INTERVAL>
  </DATABASE>
EOF
}
task() { # ID, NAME, HH:MM, STATUS
  local fraction
  fraction=$(awk -v t="$3" 'BEGIN { split(t, a, ":"); printf "%.10f", (a[1] * 60 + a[2]) / 1440 }')
  cat <<EOF
    <TAREFA>
      <TAREFA_ID_TAREFA>1</TAREFA_ID_TAREFA>
      <TAREFA_ID>$1</TAREFA_ID>
      <TAREFA_DATABASE_NAME>$2</TAREFA_DATABASE_NAME>
      <TAREFA_TAREFA>Backup - $2</TAREFA_TAREFA>
      <TAREFA_PERIODICIDADE>0</TAREFA_PERIODICIDADE>
      <TAREFA_SEMANA_MES>1</TAREFA_SEMANA_MES>
      <TAREFA_SEGUNDA>True</TAREFA_SEGUNDA>
      <TAREFA_TERCA>True</TAREFA_TERCA>
      <TAREFA_QUARTA>True</TAREFA_QUARTA>
      <TAREFA_QUINTA>True</TAREFA_QUINTA>
      <TAREFA_SEXTA>True</TAREFA_SEXTA>
      <TAREFA_SABADO>True</TAREFA_SABADO>
      <TAREFA_DOMINGO>True</TAREFA_DOMINGO>
      <TAREFA_DIA_MES>1</TAREFA_DIA_MES>
      <TAREFA_FREQUENCIA_DIA>0</TAREFA_FREQUENCIA_DIA>
      <TAREFA_HORARIO>$fraction</TAREFA_HORARIO>
      <TAREFA_INTERVALO_HORA>1</TAREFA_INTERVALO_HORA>
      <TAREFA_HORA_INI/>
      <TAREFA_HORA_FIN/>
      <TAREFA_DT_HR_ULT_TAREFA>46000</TAREFA_DT_HR_ULT_TAREFA>
      <TAREFA_QTD_TENTATIVAS>1</TAREFA_QTD_TENTATIVAS>
      <TAREFA_QTD_ERROS_TENTATIVAS>0</TAREFA_QTD_ERROS_TENTATIVAS>
      <TAREFA_STATUS>$4</TAREFA_STATUS>
    </TAREFA>
EOF
}
# Written as a member of the group would: through the container's own tools.
put() { # file in the data folder, content on stdin
  inside runuser -u ana -- sh -c "cat >'/var/lib/zvkmorvane/ZVKMorvane/$1.new' && mv '/var/lib/zvkmorvane/ZVKMorvane/$1.new' '/var/lib/zvkmorvane/ZVKMorvane/$1'"
}
# A member plants a gbak of her own and names its folder in a profile.
inside runuser -u ana -- sh -c 'chmod 755 /home/ana && mkdir -p /home/ana/fb &&
  printf "#!/bin/sh\nid >/tmp/planted-gbak-ran\nexit 1\n" >/home/ana/fb/gbak && chmod 755 /home/ana/fb/gbak'
# ERP's server by name: the resolver works without netlink.
{ echo "<DVOR_DATABASE>"; database ERP "$db/ERP.FDB" /usr/bin localhost; database BIG "$db/BIG.FDB"
  database ANA "$db/ERP.FDB" /home/ana/fb; database ROOT "$db/ERP.FDB"; database CIF "$db/ERP.FDB"
  echo "</DVOR_DATABASE>"; } | put DataBases.xml
profile ERP /srv/backup/erp /srv/copia/erp | put Backups_ERP.xml
profile BIG /srv/backup/big "" | put Backups_BIG.xml
profile ANA /srv/backup/ana "" | put Backups_ANA.xml
profile ROOT /srv/backup/root "" | put Backups_ROOT.xml
# CIF: encrypted with age and copied to a remote through rclone (a folder of
# the container as rclone's "local" remote), which reads the copy back.
profile CIF /srv/backup/cif "" | put Backups_CIF.xml
recipient=$(age-keygen -o "$work/age-identity.txt" 2>&1 | sed -n 's/^Public key: //p')
printf '[remoto]\ntype = local\n' | put rclone.conf
inside chmod 660 /var/lib/zvkmorvane/ZVKMorvane/rclone.conf
printf '{"perfis": {"CIF": {"destinoRemoto": "remoto:/srv/remoto/cif", "destinatariosAge": ["%s"]}}}\n' "$recipient" \
  | put Configuracoes_Proprias.json
tasks() { { echo "<DVOR_TAREFAS>"; echo "  <TAREFAS>"; cat; echo "  </TAREFAS>"; echo "</DVOR_TAREFAS>"; } | put Tarefas.xml; }

# Due times at least 30 s ahead, in the container's time (UTC, as here).
now=$(date +%s)
first=$(( (now + 30 + 59) / 60 * 60 ))
due1=$(date -u -d "@$first" +%H:%M)
due2=$(date -u -d "@$((first + 60))" +%H:%M)
{ task 1 ERP "$due1" 1; task 2 BIG "$due2" 1; task 3 ANA "$due1" 1; task 4 ROOT "$due1" 1; task 5 CIF "$due1" 1; } | tasks
note "tasks 1 (ERP), 3 (ANA, a planted gbak), 4 (ROOT, a folder of root) and 5 (CIF, age and rclone) due $due1, task 2 (BIG) due $due2"

status_line=
for _ in $(seq 1 20); do
  status_line=$(inside systemctl status ZVKDVORBACKUP.service --no-pager 2>/dev/null | sed -n 's/^ *Status: "\(.*\)"$/\1/p')
  case $status_line in *"5 tarefas; próxima execução"*"$due1"*) break ;; esac
  sleep 1
done
case $status_line in
  *"5 tarefas; próxima execução"*"$due1"*) note "systemctl status: $status_line" ;;
  *) fail "systemctl status shows \"$status_line\", not \"5 tarefas; próxima execução … $due1\"" ;;
esac

# Task 1 runs at its minute and leaves its archive, copy and history entry.
for _ in $(seq 1 240); do
  grep -q "<LOG_BCK_STATUS>" "$data/Log_Backups.xml" 2>/dev/null && break
  sleep 1
done
started_line=$(journal | first "Tarefa 1 (ERP): tentativa 1 de")
[ -n "$started_line" ] || fail "task 1 never started: $(journal | tail -5)"
case $started_line in *"execução de"*"$due1"*) ;; *) fail "task 1 did not run for its minute $due1: $started_line" ;; esac
start_minute=$(inside journalctl -u ZVKDVORBACKUP -o short-iso --no-pager | first "Tarefa 1 (ERP): tentativa 1 de" | sed -n 's/^[0-9-]*T\([0-9]*:[0-9]*\).*/\1/p')
[ "$start_minute" = "$due1" ] || fail "task 1 started at $start_minute, not at $due1"
ls "$root/srv/backup/erp"/ERP*.ZIP >/dev/null 2>&1 || fail "no archive in the backup folder: $(ls "$root/srv/backup/erp")"
ls "$root/srv/copia/erp"/ERP*.ZIP >/dev/null 2>&1 || fail "no copy in the copy folder: $(ls "$root/srv/copia/erp")"
grep -q "<LOG_BCK_STATUS>1</LOG_BCK_STATUS>" "$data/Log_Backups.xml" 2>/dev/null || fail "no successful history entry: $(cat "$data/Log_Backups.xml" 2>/dev/null)"
note "task 1 ran at $start_minute: $(ls "$root/srv/backup/erp" | tr '\n' ' ')"
n=$(journal | grep -c "Tarefa 1 (ERP): tentativa 1 de" || true)
[ "$n" = 1 ] || fail "the journal holds the run's first line $n times"

for f in "$root"/srv/backup/erp/*.ZIP; do
  owner=$(inside stat -c %U "/srv/backup/erp/$(basename "$f")")
  [ "$owner" = zvkdvorbackup ] || fail "$(basename "$f") belongs to $owner, not zvkdvorbackup"
done

# The member's gbak is refused before it starts, and never runs; the folder
# of root is named with the service's user.
for _ in $(seq 1 60); do
  [ "$(grep -c '<LOG_BCK_STATUS>' "$data/Log_Backups.xml" 2>/dev/null)" -ge 4 ] && break
  sleep 1
done
history=$(cat "$data/Log_Backups.xml" 2>/dev/null)
grep -qF "Ferramenta recusada: /home/ana/fb/gbak pertence a ana (uid" <<<"$history" \
  || fail "the planted gbak is not refused in the history: $(journal | grep 'Tarefa 3' | tail -3)"
[ ! -e "$root/tmp/planted-gbak-ran" ] || fail "the planted gbak ran: $(cat "$root/tmp/planted-gbak-ran")"
grep -qF "sem permissão de gravação na pasta de backup /srv/backup/root para o usuário zvkdvorbackup" <<<"$history" \
  || fail "the folder of root is not named in the history: $(journal | grep 'Tarefa 4' | tail -3)"
note "refused: $(journal | first -o 'Ferramenta recusada: [^<]*')"
# age and rclone under the unit's hardening: the encrypted archive, its
# remote copy read back, and the history's success.
ls "$root/srv/backup/cif"/CIF*.ZIP.age >/dev/null 2>&1 || fail "no encrypted archive: $(ls -A "$root/srv/backup/cif") $(journal | grep 'Tarefa 5' | tail -3)"
ls "$root/srv/remoto/cif"/CIF*.ZIP.age >/dev/null 2>&1 || fail "no remote copy: $(journal | grep -i 'remot' | tail -3)"
# Read whole first: grep -q leaving a pipe early fails it under pipefail.
lines=$({ journal; cat "$top"/*LogTarefas_*.log 2>/dev/null; } || true)
grep -qF "Cópia remota do backup conferida em" <<<"$lines" \
  || fail "the remote copy was not read back: $(journal | grep -i 'remot' | tail -3)"
remote_copy=$(ls "$root/srv/remoto/cif"/CIF*.ZIP.age 2>/dev/null | sed -n 1p)
{ [ -n "$remote_copy" ] && age -d -i "$work/age-identity.txt" -o "$work/cif.zip" "$remote_copy" && unzip -tq "$work/cif.zip" >/dev/null; } \
  || fail "the remote copy does not decrypt to a sound ZIP"
note "encrypted and copied to the remote: $(ls "$root/srv/remoto/cif" | tr '\n' ' ')"

# The metrics: the service's own file, seen through node_exporter's folder.
link=$root/var/lib/prometheus/node-exporter/zvkdvorbackup.prom
[ "$(readlink "$link")" = /var/lib/zvkdvorbackup/zvkdvorbackup.prom ] || fail "node_exporter's folder has no link to the metrics: $(ls -l "$root/var/lib/prometheus/node-exporter")"
grep -q '^zvkdvorbackup_' "$root/var/lib/zvkdvorbackup/zvkdvorbackup.prom" 2>/dev/null || fail "the service wrote no metrics in its own folder"
[ "$(cstat '%a %U' /var/lib/zvkdvorbackup)" = "755 zvkdvorbackup" ] || fail "the service's folder is $(cstat '%a %U' /var/lib/zvkdvorbackup)"

# A stop while task 2 runs: within the stop timeout, with no half files.
for _ in $(seq 1 600); do
  journal | has "Tarefa 2 (BIG): tentativa 1 de" && break
  sleep 0.2
done
journal | has "Tarefa 2 (BIG): tentativa 1 de" || fail "task 2 never started"
# The stop goes in while gbak is still writing the backup: a fixed sleep after
# the journal line let a fast machine finish the whole run first.
for _ in $(seq 1 600); do
  ls "$root/srv/backup/big" 2>/dev/null | has -E '^BIG[0-9]{12}\.fbk$' && break
  sleep 0.05
done
ls "$root/srv/backup/big" | has -E '^BIG[0-9]{12}\.fbk$' || fail "task 2 wrote no backup file: $(ls -A "$root/srv/backup/big" | tr '\n' ' ')"
t0=$(date +%s%N)
inside systemctl stop ZVKDVORBACKUP.service
stop_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
note "systemctl stop during the run of task 2 took $stop_ms ms"
[ "$stop_ms" -lt 20000 ] || fail "the stop took $stop_ms ms, beyond the unit's stop timeout"
journal | has "Tarefa 2: execução interrompida pela parada do serviço" || fail "the run of task 2 was not ended by the stop: $(journal | tail -5)"
# gbak's verbose files stay, as the record of what was done before the stop;
# nothing else of the run may (backup, archive, scratch database, temporaries).
left=$(ls -A "$root/srv/backup/big" | grep -vE '^Verbose_BIG[0-9]{12}\.log$|^BIG[0-9]{12}\.rst$' || true)
[ -z "$left" ] || fail "half files left by the stopped run: $left"
note "left by the stopped run: $(ls -A "$root/srv/backup/big" | tr '\n' ' ')"
[ -z "$(find "$root/tmp" -maxdepth 1 -name '*.FDB' -o -maxdepth 1 -name '*.fbk' 2>/dev/null)" ] || fail "half files left in /tmp"

# kill -9: systemd brings it back after the restart delay (task 2 switched off first).
{ task 1 ERP "$due1" 1; task 2 BIG "$due2" 0; task 3 ANA "$due1" 0; task 4 ROOT "$due1" 0; task 5 CIF "$due1" 0; } | tasks
inside systemctl start ZVKDVORBACKUP.service
pid=$(inside systemctl show -p MainPID --value ZVKDVORBACKUP.service)
[ "$pid" != 0 ] || fail "no main process after the start"
t0=$(date +%s)
inside sh -c 'kill -9 "$1"' sh "$pid"
back=
for _ in $(seq 1 40); do
  sleep 1
  newpid=$(inside systemctl show -p MainPID --value ZVKDVORBACKUP.service)
  if [ "$newpid" != 0 ] && [ "$newpid" != "$pid" ] && [ "$(inside systemctl is-active ZVKDVORBACKUP.service)" = active ]; then
    back=$(( $(date +%s) - t0 ))
    break
  fi
done
if [ -z "$back" ]; then fail "not back within 40 s of kill -9"; else note "back $back s after kill -9 (RestartSec=10s)"; fi
[ -z "$back" ] || [ "$back" -le 15 ] || fail "back only after $back s"

# The window: a member of the group reads the task list; a non-member gets
# the box that names the group, and nothing is created.
window() { # user
  inside runuser -u "$1" -- env HOME="/home/$1" QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/opt/zvkprobe \
    QT_QPA_GENERIC_PLUGINS=zvkprobe timeout 90 zvkmorvane
}
member_rc=0
member=$(window ana 2>&1) || member_rc=$?
grep -q "^PROBE WINDOW" <<<"$member" || fail "the window did not open for a member (exit $member_rc): $member"
grep -q "^PROBE BOX" <<<"$member" && fail "a member got a box: $(grep '^PROBE BOX' <<<"$member")"
grep -q "^PROBE ROW .*Backup - ERP" <<<"$member" && grep -q "^PROBE ROW .*Backup - BIG" <<<"$member" \
  || fail "a member does not see the tasks: $(grep '^PROBE' <<<"$member")"
note "member: $(grep -c '^PROBE ROW' <<<"$member") rows seen, exit $member_rc"
before=$(ls -A "$top" "$data" | md5sum)
nonmember_rc=0
nonmember=$(window bruno 2>&1) || nonmember_rc=$?
box=$(grep '^PROBE BOX' <<<"$nonmember" || true)
for says in "grupo zvkmorvane" "adduser USUÁRIO zvkmorvane" "adduser bruno zvkmorvane"; do
  grep -qF "$says" <<<"$box" || fail "the box for a non-member does not say \"$says\": $nonmember"
done
[ "$nonmember_rc" = 2 ] || fail "the window of a non-member ends with $nonmember_rc, not 2"
[ "$(ls -A "$top" "$data" | md5sum)" = "$before" ] || fail "the window of a non-member created files"
list=$(inside runuser -u bruno -- zvkdvorbackup --list 2>&1) && fail "--list of a non-member succeeded: $list"
grep -qF "adduser USUÁRIO zvkmorvane" <<<"$list" || fail "--list of a non-member does not say how to join: $list"
list=$(inside runuser -u ana -- zvkdvorbackup --list 2>&1) || fail "--list of a member failed: $list"
note "box for a non-member: ${box#PROBE BOX }"

# The files the service wrote are for the group; backups are not.
for f in Log_Backups.xml ZVKDVORBACKUP_estado.json; do
  [ "$(cstat '%a %G' "/var/lib/zvkmorvane/ZVKMorvane/$f")" = "660 zvkmorvane" ] || fail "$f is $(cstat '%a %G' "/var/lib/zvkmorvane/ZVKMorvane/$f")"
done
for f in "$root"/srv/backup/erp/*.ZIP "$root"/srv/copia/erp/*.ZIP; do
  [ "$(stat -c '%a' "$f")" = 600 ] || fail "$f is $(stat -c %a "$f"), not 600"
done
sock=$(cstat '%a %G' /var/lib/zvkmorvane/ZVKMorvane/ZVKDVORBACKUP.sock)
[ "$sock" = "660 zvkmorvane" ] || fail "the run socket is $sock, not 660 zvkmorvane"

# Remove: the metrics go, so node_exporter stops exporting them.
inside env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q zvkmorvane >"$work/remove.log" 2>&1 || { tail "$work/remove.log"; fail "apt remove failed"; }
[ ! -e "$link" ] && [ ! -L "$link" ] || fail "removal leaves the metrics link"
[ ! -e "$root/var/lib/zvkdvorbackup/zvkdvorbackup.prom" ] || fail "removal leaves the metrics file"
[ -f "$data/rclone.conf" ] || fail "removal deletes the settings"
# Purge: every file of the programs goes (the remote's credentials too), the backup folders stay.
inside env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q zvkmorvane >"$work/purge.log" 2>&1 || { tail "$work/purge.log"; fail "apt purge failed"; }
[ ! -e "$data" ] || fail "purge leaves the settings: $(ls -A "$data")"
[ ! -e "$top" ] || fail "purge leaves $(ls -A "$top")"
[ ! -e "$root/var/lib/zvkdvorbackup" ] || fail "purge leaves the service's folder: $(ls -A "$root/var/lib/zvkdvorbackup")"
ls "$root/srv/backup/erp"/ERP*.ZIP "$root/srv/copia/erp"/ERP*.ZIP >/dev/null 2>&1 || fail "purge deleted backups"

inside systemctl poweroff >/dev/null 2>&1 || true
for _ in $(seq 1 30); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 1; done
echo "nspawn test: $(( $(date +%s) - started )) s"
[ "$failed" = 0 ] && echo "nspawn: ok"
exit "$failed"
