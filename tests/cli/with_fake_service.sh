#!/bin/sh
# with_fake_service.sh FAKE_SERVICE COMMAND...
# Inside tests/e2e/sandbox.sh: starts the fake sign-in service on app.tavlo.test:443
# (fake_signin_service.cpp), runs COMMAND with CLI_SERVICE_DIR naming its
# state folder (pid, logout-mode, requests.log), then stops it.
set -u
fake=$1
shift
dir=${E2E_WORK_DIR:?runs inside tests/e2e/sandbox.sh}/service
mkdir -p "$dir"
"$fake" "$dir" >"$dir/log" 2>&1 &
echo $! >"$dir/pid"
i=0
until [ -e "$dir/ready" ]; do
    i=$((i + 1))
    if [ $i -gt 300 ] || ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
        cat "$dir/log" >&2; echo "the fake service did not start" >&2; exit 70
    fi
    sleep 0.05
done
CLI_SERVICE_DIR=$dir "$@"
rc=$?
kill "$(cat "$dir/pid")" 2>/dev/null
exit $rc
