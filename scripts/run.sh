#!/usr/bin/env bash
# Builds the launcher and starts it. Without a display it runs inside a virtual one (Xvfb).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
exe="$here/build/bin/vormu-lobby"
# Stand-in media (music, backgrounds, portraits...) in the install root the launcher uses: the
# folder named by install_path.txt beside it, else its own folder. Made once.
root="$(dirname "$exe")"
if [ -s "$root/install_path.txt" ]; then
  chosen=$(sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' "$root/install_path.txt")
  [ -n "$chosen" ] && root="$chosen"
fi
if [ ! -d "$root/lobby_media" ]; then
  echo "run: writing stand-in media into $root/lobby_media"
  node "$here/frontend/tools/dev_media.mjs" "$root"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display, starting the launcher inside Xvfb"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$exe"
fi
exec "$exe"
