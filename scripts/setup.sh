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
  # Another apt-get or dpkg may hold the package manager's locks (on a fresh machine in its
  # first minutes: unattended upgrades, the desktop's package tool): wait for them this long.
  lock_wait=600
  # Who holds one of these lock files, as "name (pid N)"; nothing when nobody does.
  lock_holder() {
    "${sudo_cmd[@]}" lslocks -n -o PID,COMMAND,PATH 2>/dev/null |
      awk -v files=" $* " 'index(files, " " $NF " ") { print $2 " (pid " $1 ")"; exit }' || true
  }
  say_waiting() {
    [ -z "${waiting_said:-}" ] || return 0
    echo "setup: ${1:-another apt-get or dpkg} holds the package manager's lock: waiting for it, ${lock_wait} s at most"
    waiting_said=1
  }
  # apt-get update takes the package lists' lock, which DPkg::Lock::Timeout does not cover: it
  # is tried again while another process holds that lock.
  give_up_at=$((SECONDS + lock_wait))
  until out=$("${sudo_cmd[@]}" env LC_ALL=C apt-get update -qq 2>&1); do
    if ! grep -q 'Could not get lock' <<<"$out" || [ "$SECONDS" -ge "$give_up_at" ]; then
      printf '%s\n' "$out" >&2
      exit 1
    fi
    say_waiting "$(lock_holder /var/lib/apt/lists/lock)"
    sleep 2
  done
  [ -z "$out" ] || printf '%s\n' "$out"
  holder=$(lock_holder /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock)
  [ -z "$holder" ] || say_waiting "$holder"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout="$lock_wait" "${missing[@]}"
fi

# Debian's npm may be older than the one the lock file was written with; npm ci reads it either way.
if [ -f "$here/frontend/package-lock.json" ]; then
  stamp="$here/frontend/node_modules/.lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$here/frontend/package-lock.json" "$stamp"; then
    (cd "$here/frontend" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$here/frontend/package-lock.json" "$stamp"
  fi
fi
