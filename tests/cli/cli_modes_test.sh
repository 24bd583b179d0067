#!/bin/sh
# The command-line modes end to end on Linux: the cases of cli_cases.sh against a real
# Secret Service. Runs inside with_keyring.sh, or inside tests/e2e/sandbox.sh under
# with_fake_service.sh (then the logout exchange is checked too).
#   cli_modes_test.sh PROGRAM SIGNIN_SERVICE [probe]
# With "probe" the program prints "no mode" where the real one would open its window.
set -u
prog=$1 secret_service=$2 probe=${3:-}
here=$(dirname "$0")
work=$(mktemp -d "${TMPDIR:-/tmp}/orvik-cli.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
signin="$work/signin"
export TAVLO_SIGNIN_DIR="$signin"
service=${CLI_SERVICE_DIR:-}
failures=0

invoke() { "$prog" "$@" >"$work/out" 2>"$work/err"; }
store_record() {
    printf '%s' "$1" | secret-tool store --label=test service "$secret_service" username shared
}
has_record() { secret-tool lookup service "$secret_service" username shared >/dev/null 2>&1; }

. "$here/cli_cases.sh"
cli_cases

if [ "$probe" = probe ]; then
    run "switch in capitals" 3 "no mode" "" --TAVLO-SIGNOUT
    run "switch with a value" 3 "no mode" "" --tavlo-signout=yes
fi

[ "$failures" -eq 0 ] && echo "all command-line mode checks passed"
exit "$failures"
