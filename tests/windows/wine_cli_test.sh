#!/bin/sh
# The command-line modes of the Windows console program under Wine: the cases of
# tests/cli/cli_cases.sh against Wine's Credential Manager. Runs inside wine_sandbox.sh
# (and with_fake_service.sh when the logout exchange is to be checked).
#   wine_cli_test.sh BIN_DIR
set -u
bin=$1
here=$(dirname "$0")
check="sh $here/wine_check.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/orvik-wine-cli.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
signin="$work/signin"
# Wine's Z: drive is the root of the file system.
TAVLO_SIGNIN_DIR="Z:$(printf '%s' "$signin" | tr / '\\')"
export TAVLO_SIGNIN_DIR
service=${CLI_SERVICE_DIR:-}
failures=0

invoke() { $check run "$WINE_STATE" "$bin" tavlo-adnetwork-cli.exe "$@" >"$work/out" 2>"$work/err"; }
store_record() { $check run "$WINE_STATE" "$bin" cred_tool.exe store "$1" || fail "could not store a credential"; }
# Wine's own account of one more sign-out, for a logout that did not arrive.
diagnose() {
    store_record "$RECORD"
    WINE_TRACE=err+all,+winhttp,+secur32 $check run "$WINE_STATE" "$bin" tavlo-adnetwork-cli.exe --tavlo-signout >/dev/null 2>"$work/trace"
    grep -v '^[0-9a-f]*:trace:winhttp:\(query_\|WinHttpQueryOption\|WinHttpSetOption\)' "$work/trace" | tail -n 60 >&2
}
has_record() { $check run "$WINE_STATE" "$bin" cred_tool.exe has; }

. "$here/../cli/cli_cases.sh"
$check run "$WINE_STATE" "$bin" cred_tool.exe delete
cli_cases

# Without a switch the console program has no window to open.
invoke https://app.tavlo.test/x
[ $? = 1 ] && grep -q "^error while running tavlo desktop shell" "$work/err" || fail "no switch: $(cat "$work/err")"

[ "$failures" -eq 0 ] && echo "all command-line mode checks passed"
exit "$failures"
