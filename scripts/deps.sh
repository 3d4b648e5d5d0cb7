# Installs the Debian packages that are missing; sourced by scripts/run and scripts/test.
# Usage: zvk_install_packages pkg...
zvk_install_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    # Packages with daemons (prometheus, node_exporter) are tools for the
    # tests, which start their own on loopback: nothing is started here.
    local policy=/usr/sbin/policy-rc.d made_policy=
    if [ ! -e "$policy" ]; then
      printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && made_policy=1
    fi
    local rc=0
    apt-get install -y -q --no-install-recommends "${missing[@]}" || rc=$?
    [ -z "$made_policy" ] || rm -f "$policy"
    [ "$rc" -eq 0 ] || return "$rc"
    if [ -d /run/systemd/system ]; then
      for p in "${missing[@]}"; do
        case $p in
          prometheus|prometheus-node-exporter) systemctl disable --now "$p.service" >/dev/null 2>&1 || true ;;
        esac
      done
    fi
  fi
}

ZVK_BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-qpa-plugins qt6-translations-l10n fonts-dejavu-core
  firebird-dev libfbclient2 firebird3.0-utils libzip-dev zlib1g-dev libssl-dev libcurl4-openssl-dev ca-certificates)
ZVK_TEST_PACKAGES=(libgtest-dev firebird3.0-server python3 python3-aiosmtpd openssl
  xvfb xauth imagemagick zip unzip mingw-w64 locales clang libclang-rt-14-dev
  lintian desktop-file-utils systemd debootstrap systemd-container
  prometheus prometheus-node-exporter openssh-server rclone age)

# Configures and builds everything, tests included, into ./build.
zvk_build() {
  cmake -S . -B build -G Ninja -DZVK_TESTS=ON >/dev/null
  cmake --build build -j"$(nproc)"
}

# Builds the program alone into ./build-run.
zvk_build_run() {
  cmake -S . -B build-run -G Ninja -DZVK_TESTS=OFF >/dev/null
  cmake --build build-run -j"$(nproc)" --target zvkmorvane
}
