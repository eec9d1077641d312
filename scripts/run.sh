#!/usr/bin/env bash
# Builds the launcher and starts it. Without a display it runs inside a virtual one (Xvfb).
#
#   scripts/run.sh                  the end-to-end build against the local trial server
#   VORMU_LOBBY_INSTANCE=2 scripts/run.sh   a second player beside the first
#   scripts/run.sh --server HOST    the product build against HOST (host or host:port)
#   scripts/run.sh --stop-server    ends the local trial server
#
# The local server (vormu-local-server) serves the hub, the accounts and the updates on the
# end-to-end build's host, 127.0.0.1:47631 unless the build was configured otherwise. One
# server serves every instance; it ends with the last launcher this script started. Its
# data (accounts, messages, its CA, the release it serves) stays in build/local-server.
# The demo installation in build/demo is made once from that release; from then on the
# launcher's own update run keeps it current.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
state="$here/build/local-server"

server_host=""
case "${1:-}" in
  --server) server_host="${2:?run: --server needs a host}" ;;
  --stop-server)
    if [ -s "$state/server.pid" ] && kill "$(cat "$state/server.pid")" 2>/dev/null; then
      echo "run: local server stopped"
    else
      echo "run: no local server runs"
    fi
    rm -f "$state/server.pid"
    exit 0 ;;
  "") ;;
  *) echo "usage: scripts/run.sh [--server HOST | --stop-server]" >&2; exit 2 ;;
esac

# Only what runs is built (scripts/test.sh builds the rest): the product launcher, or the
# local server, which brings the end-to-end launcher, the stand-in game and the media it serves.
if [ -n "$server_host" ]; then
  bash "$here/scripts/build.sh" --target vormu-lobby "-DVORMU_SERVER_HOST=$server_host"
  exe="$here/build/bin/vormu-lobby"
  root="$(dirname "$exe")"
else
  bash "$here/scripts/build.sh" --target vormu-local-server
  host=$(sed -n 's/^VORMU_E2E_SERVER_HOST:STRING=//p' "$here/build/CMakeCache.txt")
  port="${host##*:}"
  mkdir -p "$state/launchers"
  # One server for all instances: started when nothing answers on its port.
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "run: starting the local server on 127.0.0.1:$port (log: $state/server.log)"
    nohup "$here/build/bin/vormu-local-server" --port "$port" --data "$state/data" \
      >"$state/server.out" 2>"$state/server.log" &
    echo $! >"$state/server.pid"
    for _ in $(seq 100); do
      grep -q '^listening' "$state/server.out" 2>/dev/null && break
      sleep 0.1
    done
    grep -q '^listening' "$state/server.out" || { echo "run: the local server did not start:" >&2; cat "$state/server.log" >&2; exit 1; }
  fi
  release="$state/data/release"
  if [ ! -s "$release/manifest.json" ]; then
    echo "run: something else answers on 127.0.0.1:$port (no release in $release)" >&2
    exit 1
  fi
  if [ "$here/build/bin/vormu-lobby-e2e" -nt "$release/launcher.json" ]; then
    echo "run: the running local server serves an older build; scripts/run.sh --stop-server and start again to serve this one" >&2
  fi
  # A demo installation: the launcher in its own folder pointing at an install root that holds
  # the release's game files (the stand-in game as the game, the stand-in media).
  demo="$here/build/demo"
  mkdir -p "$demo/launcher"
  if [ ! -d "$demo/install" ]; then
    echo "run: making the demo installation in $demo/install"
    mkdir -p "$demo/install.part"
    cp -a "$release/files/." "$demo/install.part/"
    mv "$demo/install.part" "$demo/install"
  fi
  # Renamed into place: another instance may be running the one there.
  if ! cmp -s "$here/build/bin/vormu-lobby-e2e" "$demo/launcher/vormu-lobby-e2e"; then
    cp -p "$here/build/bin/vormu-lobby-e2e" "$demo/launcher/vormu-lobby-e2e.part"
    mv "$demo/launcher/vormu-lobby-e2e.part" "$demo/launcher/vormu-lobby-e2e"
  fi
  echo "$demo/install" >"$demo/launcher/install_path.txt"
  exe="$demo/launcher/vormu-lobby-e2e"
  export SSL_CERT_FILE="$state/data/ca.pem"
fi

if [ -n "$server_host" ]; then
  # Stand-in media (music, backgrounds, portraits...) in the install root the launcher uses:
  # the folder named by install_path.txt beside it, else its own folder. Made once.
  if [ -s "$root/install_path.txt" ]; then
    chosen=$(sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' "$root/install_path.txt")
    [ -n "$chosen" ] && root="$chosen"
  fi
  if [ ! -d "$root/lobby_media" ]; then
    echo "run: writing stand-in media into $root/lobby_media"
    node "$here/frontend/tools/dev_media.mjs" "$root"
  fi
fi

run_launcher() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display, starting the launcher inside Xvfb"
    xvfb-run -a -s "-screen 0 1920x1080x24" "$exe"
  else
    "$exe"
  fi
}

if [ -n "$server_host" ]; then
  run_launcher
  exit
fi
# The server ends with the last launcher this script started.
touch "$state/launchers/$$"
status=0
run_launcher || status=$?
rm -f "$state/launchers/$$"
for other in "$state/launchers"/*; do
  [ -e "$other" ] || continue
  kill -0 "$(basename "$other")" 2>/dev/null && exit "$status"
  rm -f "$other"
done
if [ -s "$state/server.pid" ]; then
  kill "$(cat "$state/server.pid")" 2>/dev/null || true
  rm -f "$state/server.pid"
  echo "run: local server stopped"
fi
exit "$status"
