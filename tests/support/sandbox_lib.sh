# shellcheck shell=sh
# Shared by the sandbox scripts (tests/e2e/sandbox.sh, tests/reliability/sandbox.sh);
# sourced, POSIX sh. Run inside a mount namespace of their own: the binds below are
# seen by that namespace alone. The functions run in subshells, so that their variables
# stay theirs; a failure ends the caller (set -e) with die's code.

die() { echo "sandbox: $*" >&2; exit 70; }

# sandbox_make_pki DIR CA_NAME DAYS HOST...
# A test CA (DIR/ca.crt, DIR/ca.key) and one server certificate of it for every HOST,
# 127.0.0.1 and localhost (DIR/server.crt, DIR/server.key; its name is the first HOST).
# P-256 keys, or RSA-2048 ones when SANDBOX_PKI_KEY is "rsa": Wine's ECDSA check refuses
# some valid signatures (an r or s shorter than the curve), so a client under Wine would
# fail the handshake now and then on a fresh certificate.
sandbox_make_pki() (
  dir="$1" ca_name="$2" days="$3" san="IP:127.0.0.1,DNS:localhost"
  shift 3
  for h in "$@"; do san="$san,DNS:$h"; done
  if [ "${SANDBOX_PKI_KEY:-ec}" = rsa ]; then
    key="-newkey rsa:2048"
  else
    key="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
  fi
  {
    # shellcheck disable=SC2086  # the key options are words
    openssl req -x509 $key -nodes \
      -keyout "$dir/ca.key" -out "$dir/ca.crt" -days "$days" -subj "/CN=$ca_name" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    # shellcheck disable=SC2086
    openssl req $key -nodes \
      -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=$1"
    printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
      "extendedKeyUsage=serverAuth" "subjectAltName=$san" >"$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" \
      -CAcreateserial -days "$days" -extfile "$dir/server.ext" -out "$dir/server.crt"
  } >"$dir/openssl.log" 2>&1 || { cat "$dir/openssl.log" >&2; die "could not make the test CA"; }
)

# sandbox_bind_hosts WORK CA_CERT "LOCALHOST_ADDRESSES" HOST...
# Binds over /etc/hosts a list naming localhost at each of LOCALHOST_ADDRESSES and every
# HOST at 127.0.0.1, and over the system CA bundle that bundle with CA_CERT added (both
# files written into WORK).
sandbox_bind_hosts() (
  work="$1" ca="$2" locals="$3"
  shift 3
  {
    for a in $locals; do echo "$a localhost"; done
    for h in "$@"; do echo "127.0.0.1 $h"; done
  } >"$work/hosts"
  cat /etc/ssl/certs/ca-certificates.crt "$ca" >"$work/ca-bundle.crt"
  mount --bind "$work/hosts" /etc/hosts
  mount --bind "$work/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt
)
