#!/bin/sh
# wine_sandbox.sh PREFIX_PARENT COMMAND...
# Inside tests/e2e/sandbox.sh: a Wine prefix of its own under PREFIX_PARENT (on disk,
# not the sandbox's memory-backed /tmp; one folder per test, as the prefixes an
# interrupted run left there go first), named to COMMAND by WINE_STATE, and removed
# afterwards. Wine reads the sandbox's /etc/hosts and CA bundle, so it reaches the fake
# service and trusts the test CA.
set -u
parent=$1
shift
here=$(dirname "$0")
state=${E2E_WORK_DIR:?runs inside tests/e2e/sandbox.sh}/wine.state
mkdir -p "$parent"
rm -rf "$parent"/tavlo-wine.*
sh "$here/wine_check.sh" prefix-up "$state" "$parent" >/dev/null || exit $?
WINE_STATE=$state "$@"
rc=$?
sh "$here/wine_check.sh" prefix-down "$state"
exit $rc
