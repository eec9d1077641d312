#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12: the Debian packages that are
# missing, then the page's npm packages from package-lock.json. Safe to run again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libepoxy-dev webkit2gtk-driver
  libboost1.81-dev libssl-dev libcurl4-openssl-dev ca-certificates
  nlohmann-json3-dev libsqlite3-dev libsqlitecpp-dev
  libsodium-dev libbrotli-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  chromium
  xvfb xauth x11-utils trayer dbus-x11 openssl
  clang libclang-rt-14-dev
  libsecret-1-dev gnome-keyring dbus libkf5wallet-bin libqca-qt5-2-plugins keepassxc
  sox libsox-fmt-base curl ccache
  libdbusmenu-glib-dev weston sway libwayland-dev wayland-protocols xfce4-panel
)

missing=()
# The machine may carry its own Node.js with npm; Debian's npm would conflict with it.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's npm may be older than the one the lock file was written with; npm ci reads it either way.
if [ -f "$here/frontend/package-lock.json" ]; then
  stamp="$here/frontend/node_modules/.lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$here/frontend/package-lock.json" "$stamp"; then
    (cd "$here/frontend" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$here/frontend/package-lock.json" "$stamp"
  fi
fi
