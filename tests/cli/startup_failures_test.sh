#!/bin/sh
# Start-up failures of the program: exit code and the one line on standard error.
#   startup_failures_test.sh PROGRAM BAD_VERSION_PROGRAM
# BAD_VERSION_PROGRAM is the same entry built with a version text that does not parse.
set -u
prog=$1 bad_version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-startup.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run NAME EXPECTED_CODE EXPECTED_STDERR PROGRAM ARGS...
run() {
    name=$1 code=$2 want_err=$3
    shift 3
    "$@" >"$work/out" 2>"$work/err" </dev/null
    got=$?
    [ "$got" = "$code" ] || fail "$name: exit $got, wanted $code"
    [ "$(cat "$work/err")" = "$want_err" ] || fail "$name: stderr '$(cat "$work/err")', wanted '$want_err'"
    [ ! -s "$work/out" ] || fail "$name: stdout '$(cat "$work/out")'"
}

# No window system: nothing listens on this display.
unset WAYLAND_DISPLAY
export DISPLAY=:65000 GDK_BACKEND=x11 HOME="$work/home" XDG_RUNTIME_DIR="$work"
run "no display" 1 "error while running tavlo desktop shell: cannot open display" "$prog"
run "no display, with an address" 1 "error while running tavlo desktop shell: cannot open display" \
    "$prog" https://app.tavlo.test/app/adnetwork

# The configuration fails before the window system is asked for.
run "configuration fails" 101 'built-in configuration: version "1.0" is not a semantic version' "$bad_version"

[ "$failures" -eq 0 ] && echo "all start-up failure checks passed"
exit "$failures"
