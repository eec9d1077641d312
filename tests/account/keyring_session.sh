#!/usr/bin/env bash
# Runs a test program against a gnome-keyring-daemon of its own on the private session bus that
# dbus-run-session gives it: dbus-run-session -- keyring_session.sh PROGRAM...
# The daemon's login keyring is unlocked, or with KEYRING_STARTS=locked it is locked, as after
# an auto-login: the daemon was started again without the password, which the program finds in
# KEYRING_PASSWORD, and the keyring's prompter (gcr-prompter) draws on an Xvfb of the session's
# own. Unlocked, no display is left to a prompter. The program finds the daemon's pid in
# KEYRING_DAEMON_PID; one it left stopped is woken at the end, so that it sees its bus go away
# and exits.
set -euo pipefail
here=$(dirname "$0")
. "$here/secret_service_wait.sh"
. "$here/private_display.sh"
home=$(mktemp -d)
daemon=
trap 'rm -rf "$home"; [ -z "$daemon" ] || kill -CONT "$daemon" 2>/dev/null || true; stop_private_display' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export KEYRING_PASSWORD=keyringtest
unset DISPLAY
dbus-update-activation-environment DISPLAY=

daemon_pid() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}

printf '%s' "$KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# The daemon answers before it owns its bus name and has its login collection open, so a test
# that starts at once can find no service.
if ! wait_for_secret_service 10; then
  echo "keyring_session: no unlocked Secret Service within 10 s" >&2
  exit 1
fi
if [ "${KEYRING_STARTS:-unlocked}" = locked ]; then
  if ! start_private_display; then
    echo "keyring_session: no Xvfb" >&2
    exit 1
  fi
  first=$(daemon_pid)
  kill "$first"
  while kill -0 "$first" 2>/dev/null; do sleep 0.05; done
  gnome-keyring-daemon --daemonize --components=secrets >/dev/null
  if ! wait_for_secret_service 10 locked; then
    echo "keyring_session: no locked Secret Service within 10 s" >&2
    exit 1
  fi
fi
daemon=$(daemon_pid)
export KEYRING_DAEMON_PID="$daemon"
"$@"
