#!/usr/bin/env bash
# sandbox.sh COMMAND [ARGS...]
#
# Runs COMMAND inside a throw-away desktop of its own:
#   - new mount, network and pid namespaces (loopback up, so 127.0.0.1:443 is free
#     for every sandbox, and every process started inside dies with the sandbox);
#   - a private /tmp (tmpfs) and a private /etc/hosts naming the test hosts;
#   - a test CA made for this run (P-256, or RSA when SANDBOX_PKI_KEY=rsa), trusted
#     through the system CA bundle (bind-mounted),
#     and a server certificate of that CA for all test hosts;
#   - an Xvfb display (1600x1000x24) with openbox managing it;
#   - a D-Bus session with an unlocked Secret Service keyring;
#   - fresh HOME, XDG_RUNTIME_DIR and TAVLO_SIGNIN_DIR.
# Exported to COMMAND: DISPLAY, E2E_SANDBOX=1, E2E_WORK_DIR, E2E_CA_CERT, E2E_CA_KEY,
# E2E_SERVER_CERT, E2E_SERVER_KEY. The exit status is COMMAND's.
#
# A gtest listing (--gtest_list_tests) runs directly: test discovery needs no desktop.
set -euo pipefail

readonly SCREEN_GEOMETRY=1600x1000x24
readonly TEST_HOSTS=(app.tavlo.test play.tavlo.test x.tavlo.test tavlo.test foreign.example.test)
readonly READY_TIMEOUT_S=30

self=$(readlink -f "${BASH_SOURCE[0]}")
# shellcheck source=SCRIPTDIR/../support/sandbox_lib.sh
. "$(dirname "$self")/../support/sandbox_lib.sh"

if [[ $# -eq 0 ]]; then
  echo "usage: sandbox.sh COMMAND [ARGS...]" >&2
  exit 64
fi

for arg in "$@"; do
  if [[ $arg == --gtest_list_tests ]]; then exec "$@"; fi
done

# Polls CONDITION (a command) every 50 ms until it succeeds or READY_TIMEOUT_S pass.
wait_for() {
  local what=$1; shift
  local deadline=$((SECONDS + READY_TIMEOUT_S))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || die "timed out waiting for $what"
    sleep 0.05
  done
}

stage=${E2E_SANDBOX_STAGE:-outer}

case $stage in
outer)
  command -v unshare >/dev/null || die "unshare not found"
  flags=(--mount --net --pid --fork --mount-proc --kill-child --propagation private)
  if [[ $(id -u) -ne 0 ]]; then flags=(--map-root-user "${flags[@]}"); fi
  E2E_SANDBOX_STAGE=namespace exec unshare "${flags[@]}" "$BASH" "$self" "$@"
  ;;

namespace)
  # pid 1 of the namespace: it must outlive everything else, and it cleans up.
  xvfb_pid="" wm_pid=""
  # shellcheck disable=SC2317  # run by the trap
  cleanup() {
    local pid
    for pid in $wm_pid $xvfb_pid; do
      kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in $wm_pid $xvfb_pid; do
      wait "$pid" 2>/dev/null || true
    done
  }
  trap cleanup EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  trap 'exit 129' HUP

  ip link set lo up
  # A private /tmp keeps each sandbox's X display and files apart. The trees the run
  # needs (this script's, the working folder, the command's) may lie under /tmp
  # themselves: their top folders are bound back into the new /tmp.
  keep=()
  for p in "$self" "$PWD" "$(readlink -f "$1" 2>/dev/null || true)"; do
    if [[ $p == /tmp/?* ]]; then
      top=${p#/tmp/}
      keep+=("${top%%/*}")
    fi
  done
  if ((${#keep[@]})); then
    host_tmp=$(mktemp -d /run/tavlo-e2e-tmp.XXXXXX)
    mount --bind /tmp "$host_tmp"
  fi
  mount -t tmpfs -o mode=1777 e2e-tmp /tmp
  # Xvfb writes its compiled keymap to /var/lib/xkb/server-<display>.xkm, and the display
  # is :0 in every sandbox: a private folder keeps parallel sandboxes off one file.
  if [[ -d /var/lib/xkb ]]; then mount -t tmpfs -o mode=0755 e2e-xkb /var/lib/xkb; fi
  if ((${#keep[@]})); then
    for top in $(printf '%s\n' "${keep[@]}" | sort -u); do
      mkdir -p "/tmp/$top"
      mount --bind "$host_tmp/$top" "/tmp/$top"
    done
    umount -l "$host_tmp"
    rmdir "$host_tmp" 2>/dev/null || true
  fi
  work=$(mktemp -d /tmp/e2e.XXXXXX)
  mkdir -p "$work/home" "$work/signin" "$work/pki"
  install -d -m 0700 "$work/run"

  # Test CA and one server certificate for every test host.
  pki=$work/pki
  sandbox_make_pki "$pki" "Tavlo E2E Test CA" 3 "${TEST_HOSTS[@]}"
  sandbox_bind_hosts "$work" "$pki/ca.crt" "127.0.0.1 ::1" "${TEST_HOSTS[@]}"

  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 "$SCREEN_GEOMETRY" -nolisten tcp -noreset \
    3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display_number=""
  read -r -t "$READY_TIMEOUT_S" display_number <"$work/displayfd" || true
  [[ -n $display_number ]] || { cat "$work/xvfb.log" >&2; die "Xvfb did not start"; }
  export DISPLAY=":$display_number"

  HOME=$work/home openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  wait_for "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK \
        XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_SESSION_TYPE
  export HOME=$work/home XDG_RUNTIME_DIR=$work/run TAVLO_SIGNIN_DIR=$work/signin TMPDIR=/tmp
  export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  export E2E_SANDBOX=1 E2E_WORK_DIR=$work
  export E2E_CA_CERT=$pki/ca.crt E2E_CA_KEY=$pki/ca.key
  export E2E_SERVER_CERT=$pki/server.crt E2E_SERVER_KEY=$pki/server.key

  set +e
  E2E_SANDBOX_STAGE=session dbus-run-session -- "$BASH" "$self" "$@"
  rc=$?
  set -e
  exit "$rc"
  ;;

session)
  keyring_pid=""
  # shellcheck disable=SC2317  # run by the trap
  stop_keyring() {
    if [[ -n $keyring_pid ]]; then
      kill -TERM "$keyring_pid" 2>/dev/null || true
      wait "$keyring_pid" 2>/dev/null || true
    fi
  }
  trap stop_keyring EXIT
  trap 'exit 143' TERM

  printf '%s' "e2e-keyring" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$E2E_WORK_DIR/keyring.log" 2>&1 &
  keyring_pid=$!
  wait_for "the Secret Service" sh -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true"'
  export GNOME_KEYRING_CONTROL=$XDG_RUNTIME_DIR/keyring

  set +e
  "$@"
  rc=$?
  set -e
  exit "$rc"
  ;;

*)
  die "unknown stage $stage"
  ;;
esac
