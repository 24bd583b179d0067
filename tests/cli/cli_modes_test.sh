#!/bin/sh
# The command-line modes end to end: lines on the right stream, exit codes, and the
# lock, record and marker they leave. Runs inside with_keyring.sh.
#   cli_modes_test.sh PROGRAM SIGNIN_SERVICE [probe]
# With "probe" the program prints "no mode" where the real one would open its window.
set -u
prog=$1 service=$2 probe=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/orvik-cli.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export TAVLO_SIGNIN_DIR="$work/signin"
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run NAME EXPECTED_CODE EXPECTED_STDOUT EXPECTED_STDERR ARGS...
run() {
    name=$1 code=$2 want_out=$3 want_err=$4
    shift 4
    "$prog" "$@" >"$work/out" 2>"$work/err"
    got=$?
    [ "$got" = "$code" ] || fail "$name: exit $got, wanted $code"
    [ "$(cat "$work/out")" = "$want_out" ] || fail "$name: stdout '$(cat "$work/out")', wanted '$want_out'"
    [ "$(cat "$work/err")" = "$want_err" ] || fail "$name: stderr '$(cat "$work/err")', wanted '$want_err'"
    # Exactly one line, ended by a line feed, on the stream that has output.
    for f in "$work/out" "$work/err"; do
        if [ -s "$f" ]; then
            [ "$(wc -l <"$f")" -eq 1 ] && [ "$(tail -c 1 "$f" | od -An -c | tr -d ' ')" = '\n' ] ||
                fail "$name: not one whole line"
        fi
    done
}

store_record() {
    printf '%s' '{"v":1,"user_id":"u1","refresh_token":"0123456789abcdef","updated_at":1}' |
        secret-tool store --label=test service "$service" username shared
}
has_record() { secret-tool lookup service "$service" username shared >/dev/null 2>&1; }
marker() { cat "$TAVLO_SIGNIN_DIR/signed-out-at" 2>/dev/null || echo none; }

run "state, no record" 0 "shared sign-in: signed out" "" --tavlo-signin-state
run "sign-out, no record" 0 "shared sign-in: signed out (no record)" "" --tavlo-signout
m1=$(marker)
[ "$m1" != none ] || fail "sign-out without a record raised no marker"
[ ! -e "$TAVLO_SIGNIN_DIR/device.lock" ] || fail "lock left behind"

store_record
run "state, record" 0 "shared sign-in: signed in" "" --tavlo-signin-state https://app.tavlo.test/x
run "both switches, either order" 0 "shared sign-in: signed in" "" --tavlo-signout --tavlo-signin-state
run "both switches, other order" 0 "shared sign-in: signed in" "" --tavlo-signin-state --tavlo-signout
has_record || fail "the state mode removed the record"
TAVLO_SHARED_SIGNIN=0 run "state, shared sign-in off" 0 "shared sign-in: signed in" "" --tavlo-signin-state

# The build's service name does not resolve here: the logout fails and is ignored.
TAVLO_SHARED_SIGNIN=0 run "sign-out, record, service unreachable" 0 \
    "shared sign-in: signed out (record removed)" "" https://app.tavlo.test/x --tavlo-signout
has_record && fail "the record is still stored"
m2=$(marker)
[ "$m2" -gt "$m1" ] 2>/dev/null || fail "marker did not grow: $m1 -> $m2"

# A fresh lock held by someone else for longer than the wait.
store_record
printf '1\n' >"$TAVLO_SIGNIN_DIR/device.lock"
run "sign-out, lock held" 2 "" "shared sign-in: sign-out failed (busy)" --tavlo-signout
has_record || fail "a busy sign-out removed the record"
[ "$(marker)" = "$m2" ] || fail "a busy sign-out moved the marker"
[ -e "$TAVLO_SIGNIN_DIR/device.lock" ] || fail "someone else's lock was deleted"
rm -f "$TAVLO_SIGNIN_DIR/device.lock"

if [ "$probe" = probe ]; then
    run "switch in capitals" 3 "no mode" "" --TAVLO-SIGNOUT
    run "switch with a value" 3 "no mode" "" --tavlo-signout=yes
fi

[ "$failures" -eq 0 ] && echo "all command-line mode checks passed"
exit "$failures"
