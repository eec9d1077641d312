#!/usr/bin/env bash
# Runs a test program against a gnome-keyring-daemon of its own, unlocked, on the private
# session bus that dbus-run-session gives it: dbus-run-session -- keyring_session.sh PROGRAM...
# The program finds the daemon's pid in KEYRING_DAEMON_PID; one it left stopped is woken at
# the end, so that it sees its bus go away and exits.
set -euo pipefail
home=$(mktemp -d)
daemon=
trap 'rm -rf "$home"; [ -z "$daemon" ] || kill -CONT "$daemon" 2>/dev/null || true' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'keyring-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null

# The daemon answers before it owns its bus name and has its login collection open, so a test
# that starts at once can find no service.
. "$(dirname "$0")/secret_service_wait.sh"
if ! wait_for_secret_service 10; then
  echo "keyring_session: no unlocked Secret Service within 10 s" >&2
  exit 1
fi
daemon=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')
export KEYRING_DAEMON_PID="$daemon"
"$@"
