#!/usr/bin/env bash
# Runs a test program against KeePassXC as the Secret Service, in a home of its own, on the
# private session bus that dbus-run-session gives it:
#   dbus-run-session -- keepassxc_session.sh PROGRAM...
# Its database (made here from an XML export) exposes its root group to the Secret Service and
# is unlocked at start from the password on stdin; Qt draws on an Xvfb of the session's own
# (xcb), where the program sees KeePassXC's dialogs, and nobody answers them.
# KEEPASSXC_CONFIRM_ACCESS (true or false) sets whether it asks before a client other than the
# one that stored an entry reads it (true, its default, unless set).
set -euo pipefail
here=$(dirname "$0")
. "$here/secret_service_wait.sh"
. "$here/private_display.sh"
home=$(mktemp -d)
app=
# A dialog still open may keep it from ending on TERM.
stop_app() {
  [ -n "$app" ] || return 0
  kill "$app" 2>/dev/null || return 0
  for _ in $(seq 10); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}
trap 'stop_app; rm -rf "$home"; stop_private_display' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
# Its one-instance lock lies in the temp folder: ours, apart from any other KeePassXC.
export QT_QPA_PLATFORM=xcb TMPDIR="$home/tmp"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/keepassxc" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
if ! start_private_display QT_QPA_PLATFORM; then
  echo "keepassxc_session: no Xvfb" >&2
  exit 1
fi
cat >"$XDG_CONFIG_HOME/keepassxc/keepassxc.ini" <<INI
[General]
ConfigVersion=2

[FdoSecrets]
Enabled=true
ShowNotification=false
ConfirmAccessItem=${KEEPASSXC_CONFIRM_ACCESS:-true}
INI
cat >"$home/export.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<KeePassFile>
  <Meta>
    <Generator>lobby-test</Generator>
    <DatabaseName>lobby-test</DatabaseName>
    <CustomData>
      <Item><Key>FDO_SECRETS_EXPOSED_GROUP</Key><Value>{00112233-4455-6677-8899-aabbccddeeff}</Value></Item>
    </CustomData>
  </Meta>
  <Root>
    <Group>
      <UUID>ABEiM0RVZneImaq7zN3u/w==</UUID>
      <Name>Root</Name>
    </Group>
  </Root>
</KeePassFile>
XML
printf 'keepassxc-test\nkeepassxc-test\n' | keepassxc-cli import -q -p -t 100 "$home/export.xml" "$home/lobby.kdbx" >/dev/null
printf 'keepassxc-test\n' | keepassxc --pw-stdin "$home/lobby.kdbx" >"$home/keepassxc.log" 2>&1 &
app=$!

if ! wait_for_secret_service 20; then
  echo "keepassxc_session: no unlocked database within 20 s" >&2
  cat "$home/keepassxc.log" >&2
  exit 1
fi
"$@"
