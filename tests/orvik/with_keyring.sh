#!/bin/sh
# Runs a command inside its own D-Bus session with a fresh, unlocked keyring under a
# throw-away HOME, so tests meet a real Secret Service and leave nothing behind.
# The keyring daemon ends with the session's bus.
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvik-keyring.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$tmp/home" "$tmp/run" "$tmp/data" "$tmp/config" "$tmp/cache"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" \
       XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || exit 1
  exec "$@"' sh "$@"
