# shellcheck shell=sh
# The command-line modes' cases, one table for every platform: sourced by the platform's
# driver (cli_modes_test.sh on Linux, tests/windows/wine_cli_test.sh under Wine), which
# gives these before calling cli_cases:
#   invoke ARGS...       runs the program, stdout to $work/out, stderr to $work/err
#   store_record TEXT    stores TEXT as the shared credential's secret, as another app would
#   has_record           true when a shared credential is stored
#   $signin              the sign-in folder as this shell sees it (the program's own
#                        TAVLO_SIGNIN_DIR is the driver's business)
#   $service             the fake service's state folder when one runs (with_fake_service.sh), else ""
# and may give diagnose, called with no arguments when a logout did not reach the service,
# and counts failures in $failures through fail.
RECORD='{"v":1,"user_id":"u1","refresh_token":"0123456789abcdef","updated_at":1}'

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run NAME EXPECTED_CODE EXPECTED_STDOUT EXPECTED_STDERR ARGS...
run() {
    name=$1 code=$2 want_out=$3 want_err=$4
    shift 4
    invoke "$@"
    got=$?
    [ "$got" = "$code" ] || fail "$name: exit $got, wanted $code"
    [ "$(cat "$work/out")" = "$want_out" ] || fail "$name: stdout '$(cat "$work/out")', wanted '$want_out'"
    [ "$(cat "$work/err")" = "$want_err" ] || fail "$name: stderr '$(cat "$work/err")', wanted '$want_err'"
    # Exactly one line, ended by a line feed alone, on the stream that has output.
    for f in "$work/out" "$work/err"; do
        if [ -s "$f" ]; then
            [ "$(wc -l <"$f")" -eq 1 ] && [ "$(tail -c 1 "$f" | od -An -c | tr -d ' ')" = '\n' ] &&
                ! grep -q "$(printf '\r')" "$f" || fail "$name: not one whole line"
        fi
    done
}

marker() { cat "$signin/signed-out-at" 2>/dev/null || echo none; }
no_lock() { [ ! -e "$signin/device.lock" ] || fail "$1: lock left behind"; }
logouts() { cat "$service/requests.log" 2>/dev/null | grep -c '"path":"/api/auth/logout"'; }

# sign_out_with_record NAME: a record, then a sign-out whose logout outcome is ignored.
sign_out_with_record() {
    store_record "$RECORD"
    before=$(marker)
    run "$1" 0 "shared sign-in: signed out (record removed)" "" --tavlo-signout
    has_record && fail "$1: the record is still stored"
    after=$(marker)
    [ "$after" -gt "$before" ] 2>/dev/null || fail "$1: marker did not grow: $before -> $after"
    no_lock "$1"
}

cli_cases() {
    run "state, no record" 0 "shared sign-in: signed out" "" --tavlo-signin-state
    run "sign-out, no record" 0 "shared sign-in: signed out (no record)" "" --tavlo-signout
    m1=$(marker)
    [ "$m1" != none ] || fail "sign-out without a record raised no marker"
    no_lock "sign-out, no record"

    store_record "$RECORD"
    run "state, record" 0 "shared sign-in: signed in" "" --tavlo-signin-state https://app.tavlo.test/x
    run "both switches, either order" 0 "shared sign-in: signed in" "" --tavlo-signout --tavlo-signin-state
    run "both switches, other order" 0 "shared sign-in: signed in" "" --tavlo-signin-state --tavlo-signout
    has_record || fail "the state mode removed the record"
    TAVLO_SHARED_SIGNIN=0 run "state, shared sign-in off" 0 "shared sign-in: signed in" "" --tavlo-signin-state

    # A fresh lock held by someone else for longer than the wait.
    printf '1\n' >"$signin/device.lock"
    m2=$(marker)
    run "sign-out, lock held" 2 "" "shared sign-in: sign-out failed (busy)" --tavlo-signout
    has_record || fail "a busy sign-out removed the record"
    [ "$(marker)" = "$m2" ] || fail "a busy sign-out moved the marker"
    [ -e "$signin/device.lock" ] || fail "someone else's lock was deleted"
    rm -f "$signin/device.lock"

    # What another program may have left: a secret that is no record, a marker that is no number.
    store_record 'not a record {'
    run "state, secret is no record" 0 "shared sign-in: signed out" "" --tavlo-signin-state
    printf 'garbage' >"$signin/signed-out-at"
    run "sign-out, secret is no record" 0 "shared sign-in: signed out (no record)" "" --tavlo-signout
    has_record && fail "a secret that is no record was kept by the sign-out"
    [ "$(marker)" -gt 0 ] 2>/dev/null || fail "an unreadable marker was not replaced: $(marker)"
    no_lock "sign-out, secret is no record"

    if [ -z "$service" ]; then
        # The build's service name does not resolve here: the logout fails and is ignored.
        TAVLO_SHARED_SIGNIN=0 sign_out_with_record "sign-out, record, service unreachable"
        return
    fi
    sent=$(logouts)
    [ "$sent" = 0 ] || fail "a logout was sent without a record ($sent)"
    echo ok >"$service/logout-mode"
    sign_out_with_record "sign-out, record, logout answered"
    if [ "$(logouts)" != 1 ]; then
        fail "no logout exchange was sent"
        echo "fake service: $(kill -0 "$(cat "$service/pid")" 2>/dev/null && echo running || echo gone)" >&2
        tail -n 20 "$service/log" >&2
        command -v diagnose >/dev/null 2>&1 && diagnose
    fi
    grep -q '"body":"{\\"everywhere\\":true,\\"refreshToken\\":\\"0123456789abcdef\\"}"' "$service/requests.log" ||
        fail "the logout body is not the expected one: $(cat "$service/requests.log")"
    echo 401 >"$service/logout-mode"
    sign_out_with_record "sign-out, record, logout refused"
    echo stall >"$service/logout-mode"
    t0=$(date +%s)
    sign_out_with_record "sign-out, record, logout stalls"
    took=$(($(date +%s) - t0))
    echo "sign-out with a stalled logout took ${took} s"
    [ "$took" -ge 7 ] && [ "$took" -le 15 ] || fail "a stalled logout took ${took} s"
    kill "$(cat "$service/pid")" 2>/dev/null
    sleep 0.2
    sign_out_with_record "sign-out, record, connection refused"
}
