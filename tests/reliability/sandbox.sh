#!/bin/sh
# sandbox.sh COMMAND [ARGS...]
#
# Runs COMMAND where the build's own sign-in client reaches a local fake service:
# new mount and network namespaces (loopback up, so 127.0.0.1:443 is free for each
# sandbox), a private /etc/hosts naming the service hosts, a test CA made for this
# run and trusted through the system CA bundle (bind-mounted), and a fresh Secret
# Service keyring (tests/orvik/with_keyring.sh). Exported to COMMAND: REL_SANDBOX=1,
# REL_CA_CERT, REL_SERVER_CERT, REL_SERVER_KEY. The exit status is COMMAND's.
# A gtest listing (--gtest_list_tests) runs directly: discovery needs no sandbox.
set -eu

for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done

self=$(readlink -f "$0")
here=$(dirname "$self")
hosts="app.tavlo.test play.tavlo.test tavlo.test"
# shellcheck source=SCRIPTDIR/../support/sandbox_lib.sh
. "$here/../support/sandbox_lib.sh"

case ${REL_SANDBOX_STAGE:-outer} in
outer)
  command -v unshare >/dev/null || die "unshare not found"
  user=""
  [ "$(id -u)" -eq 0 ] || user=--map-root-user
  REL_SANDBOX_STAGE=inner exec unshare $user --mount --net --fork --propagation private sh "$self" "$@"
  ;;
inner)
  ip link set lo up
  work=$(mktemp -d "${TMPDIR:-/tmp}/reliability-sandbox.XXXXXX")
  trap 'umount /etc/ssl/certs/ca-certificates.crt /etc/hosts 2>/dev/null; rm -rf "$work"' EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  # shellcheck disable=SC2086  # one word per host
  sandbox_make_pki "$work" "Tavlo Reliability Test CA" 2 $hosts
  # shellcheck disable=SC2086
  sandbox_bind_hosts "$work" "$work/ca.crt" "127.0.0.1" $hosts
  # The fake service is local: no proxy from the environment may get in between.
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
  export REL_SANDBOX=1 REL_CA_CERT="$work/ca.crt" REL_SERVER_CERT="$work/server.crt" REL_SERVER_KEY="$work/server.key"
  set +e
  sh "$here/../orvik/with_keyring.sh" "$@"
  rc=$?
  set -e
  exit "$rc"
  ;;
*)
  die "unknown stage"
  ;;
esac
