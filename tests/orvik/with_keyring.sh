#!/bin/sh
# Runs a command inside its own D-Bus session with a fresh, unlocked keyring under a
# throw-away HOME, so tests meet a real Secret Service and leave nothing behind.
# The keyring daemon ends with the session's bus.
#
#   with_keyring.sh --locked SERVICE PROMPTER CMD...
# gives CMD a keyring that holds an item for SERVICE (user "shared") but is locked, and
# PROMPTER (a program that says "ready" once it holds the prompter's bus name) in place
# of the keyring's prompter; with PROMPTER "none" there is no prompter at all.
set -u
locked=0
if [ "${1:-}" = --locked ]; then
  locked=1 service=$2 prompter=$3
  shift 3
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvik-keyring.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$tmp/home" "$tmp/run" "$tmp/data" "$tmp/config" "$tmp/cache"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" \
       XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
if [ $locked -eq 0 ]; then
  dbus-run-session -- sh -c '
    printf pw | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || exit 1
    exec "$@"' sh "$@"
  exit $?
fi

# A first session makes the login keyring and the item; the next daemon finds both locked.
dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || exit 1
  printf "[1]" | secret-tool store --label=locked service "$1" username shared' sh "$service" || exit 1
[ "$prompter" = none ] && prompter=
dbus-run-session -- sh -c '
  if [ -n "$1" ]; then
    "$1" >"$2" 2>&1 &
    for _ in $(seq 100); do grep -q ready "$2" && break; sleep 0.05; done
    grep -q ready "$2" || { echo "the prompter did not start" >&2; exit 1; }
  fi
  gnome-keyring-daemon --components=secrets --daemonize >/dev/null || exit 1
  shift 2
  exec "$@"' sh "$prompter" "$tmp/prompter.out" "$@"
exit $?
