#!/bin/sh
# Runs a program on a display of its own: Xvfb on a free display number and openbox
# on it, with a throw-away home for the web view's data; both end with the program.
#   with_display.sh [--expect-exit N] [--expect-stderr TEXT] program args...
set -u
expect_exit=0
expect_stderr=""
while [ $# -gt 0 ]; do
  case "$1" in
    --expect-exit) expect_exit=$2; shift 2 ;;
    --expect-stderr) expect_stderr=$2; shift 2 ;;
    *) break ;;
  esac
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/fw-display.XXXXXX")
xvfb=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
i=0
while [ ! -s "$tmp/display" ]; do
  i=$((i + 1))
  if [ $i -gt 200 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(head -n1 "$tmp/display")"
export DISPLAY

mkdir -p "$tmp/home"
HOME="$tmp/home" openbox >"$tmp/wm.log" 2>&1 &
wm=$!
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  i=$((i + 1))
  if [ $i -gt 200 ]; then echo "openbox did not start" >&2; cat "$tmp/wm.log" >&2; exit 1; fi
  sleep 0.05
done

unset WAYLAND_DISPLAY
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config"
export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11

"$@" 2>"$tmp/stderr"
rc=$?
cat "$tmp/stderr" >&2
if [ "$rc" -ne "$expect_exit" ]; then
  echo "exit code $rc, expected $expect_exit" >&2
  exit 1
fi
if [ -n "$expect_stderr" ] && ! grep -qF -- "$expect_stderr" "$tmp/stderr"; then
  echo "standard error lacks: $expect_stderr" >&2
  exit 1
fi
exit 0
