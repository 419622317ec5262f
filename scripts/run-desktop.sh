#!/usr/bin/env bash
# Runs Tidewicket ($1) on the current X display, or, when there is none, on a private headless
# desktop: Xvfb, openbox, a full-width dock with a tray along the top, an xterm and an xclock.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

exe="${1:?usage: run-desktop.sh <tidewicket executable>}"
shift

if [ -n "${DISPLAY:-}" ]; then
  exec "$exe" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tidewicket-desktop.XXXXXX")"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display and writes its number to descriptor 3.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1920x1080x24 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "run-desktop: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
unset WAYLAND_DISPLAY

# Our own configuration: the stock one holds Ctrl+Alt+Left and Right, the snap hotkeys.
openbox --sm-disable --config-file "$here/openbox-rc.xml" >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

trayer --edge top --align left --widthtype percent --width 100 --height 24 --transparent false \
  --SetDockType true --SetPartialStrut true --expand true >"$work/trayer.log" 2>&1 &
pids+=($!)
xterm -geometry 90x28+80+80 >/dev/null 2>&1 &
pids+=($!)
xclock -geometry 200x200+1000+120 >/dev/null 2>&1 &
pids+=($!)

cat <<MSG
Tidewicket runs on a private desktop at DISPLAY=$DISPLAY (Xvfb, openbox, trayer, xterm, xclock).
  Screenshot:  DISPLAY=$DISPLAY import -window root shot.png   (then open shot.png)
  Input:       DISPLAY=$DISPLAY xdotool key super+space
Press Ctrl+C here to stop the program and the desktop.
MSG

"$exe" "$@" &
app=$!
pids+=("$app")
status=0
wait "$app" || status=$?
exit "$status"
