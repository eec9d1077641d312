# Sourced by the test session scripts: start_private_display [NAME...] starts an Xvfb of the
# session's own and points DISPLAY at it, for the session and for the programs its bus starts
# (a keyring's prompter), together with the environment variables NAME...; fails when Xvfb does
# not start. The caller's exit trap runs stop_private_display. The server never resets: Xvfb
# resets when its last client goes, and a prompter that connects meanwhile finds no display.
start_private_display() {
  local fifo display
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  display_pid=$!
  read -r display <"$fifo" || true
  rm -f "$fifo"
  [ -n "$display" ] || return 1
  export DISPLAY=":$display" NO_AT_BRIDGE=1
  dbus-update-activation-environment DISPLAY NO_AT_BRIDGE "$@"
}
stop_private_display() {
  [ -z "${display_pid:-}" ] || kill "$display_pid" 2>/dev/null || true
}
