#!/usr/bin/env bash
# Runs a test program with kwalletd5 (KDE's wallet, its Secret Service on) at hand, in a home of
# its own, on the private session bus that dbus-run-session gives it:
#   dbus-run-session -- kwallet_session.sh PROGRAM...
# The program starts and stops kwalletd5 itself (kwallet_login), as logins do; Qt draws on an
# Xvfb of the session's own (xcb), where the program sees every window kwalletd5 maps.
set -euo pipefail
here=$(dirname "$0")
. "$here/private_display.sh"
home=$(mktemp -d)
trap 'rm -rf "$home"; stop_private_display' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
export QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if ! start_private_display QT_QPA_PLATFORM; then
  echo "kwallet_session: no Xvfb" >&2
  exit 1
fi
cat >"$XDG_CONFIG_HOME/kwalletrc" <<'RC'
[Wallet]
Enabled=true
First Use=false
Launch Manager=false
Close When Idle=false

[org.freedesktop.secrets]
apiEnabled=true
RC
"$@"
