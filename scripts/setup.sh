#!/usr/bin/env bash
# Installs (idempotently) the Debian packages the build and the tests need.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git mold
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev
  qtbase5-private-dev
  libboost1.81-dev
  libboost-thread1.81-dev libboost-filesystem1.81-dev libboost-chrono1.81-dev
  libboost-date-time1.81-dev libboost-regex1.81-dev libboost-system1.81-dev
  rapidjson-dev
  libcurl4-openssl-dev libssl-dev openssl
  libsqlite3-dev sqlite3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool
  fonts-open-sans
  clang-format
  curl ca-certificates coreutils util-linux attr
  rsync
  dbus libqt5dbus5
  libsecret-1-dev gnome-keyring
  libnautilus-extension-dev
)
# Fuzzing only (scripts/fuzz.sh calls "setup.sh --fuzz"): the main build stays on GCC.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi
# The sync-level benchmarks' peer ("setup.sh --bench"): rclone copies from its own HTTP server.
if [ "${1:-}" = "--bench" ]; then
  packages+=(rclone)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
