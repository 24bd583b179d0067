#!/bin/sh
# The Windows part of the tests: a MinGW-w64 cross-build in a tree of its own, and its
# test programs run under Wine in a prefix made for the run.
#
#   wine_check.sh build SOURCE BINARY JOBS [CMAKE_ARGS...]  cross-configure and build
#   wine_check.sh prefix-up STATE [PARENT]                 new prefix (under PARENT, else the
#                                                          temporary folder); its path into STATE
#   wine_check.sh run STATE BIN_DIR PROGRAM [ARGS...]      run a program of BIN_DIR in it
#                                                          (STATE "env": the one in $WINE_STATE)
#   wine_check.sh prefix-down STATE                        end its wineserver, delete it
#
# Exits with 77 (a skipped test) when MinGW-w64 or Wine is not installed.
set -u
SKIP=77

find_wine() {
  for w in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)" "$(command -v wine 2>/dev/null)"; do
    if [ -n "$w" ] && [ -x "$w" ]; then echo "$w"; return 0; fi
  done
  return 1
}

find_wineserver() {
  for w in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver 2>/dev/null)"; do
    if [ -n "$w" ] && [ -x "$w" ]; then echo "$w"; return 0; fi
  done
  return 1
}

# Headless: no display, no debug output, no offer to install Mono or Gecko.
wine_env() {
  unset DISPLAY WAYLAND_DISPLAY
  export WINEDEBUG="${WINE_TRACE:--all}" WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  export WINEPREFIX="$1"
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
  build)
    src=$1 bin=$2 jobs=$3
    shift 3
    command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 || {
      echo "MinGW-w64 is not installed: the Windows build is skipped"; exit $SKIP; }
    [ -f /usr/src/googletest/CMakeLists.txt ] || { echo "no GoogleTest sources in /usr/src/googletest"; exit $SKIP; }
    mkdir -p "$bin" || exit 1
    # Started from make check: the outer make's job server is not ours to join.
    unset MAKEFLAGS MFLAGS MAKELEVEL
    cmake -S "$src" -B "$bin" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$bin/configure.log" 2>&1 || {
      cat "$bin/configure.log"; exit 1; }
    cmake --build "$bin" -j "$jobs"
    ;;
  prefix-up)
    state=$1 parent=${2:-${TMPDIR:-/tmp}}
    find_wine >/dev/null || { echo "Wine is not installed: the Windows tests are skipped"; exit $SKIP; }
    # A prefix left by an interrupted run goes first.
    [ -s "$state" ] && sh "$0" prefix-down "$state"
    prefix=$(mktemp -d "$parent/tavlo-wine.XXXXXX") || exit 1
    wine_env "$prefix"
    # wineboot -i makes the prefix; -w waits until its server is idle again.
    "$(find_wine)" wineboot -i >"$prefix.boot.log" 2>&1
    rc=$?
    "$(find_wineserver)" -w
    if [ $rc -ne 0 ]; then cat "$prefix.boot.log"; rm -rf "$prefix" "$prefix.boot.log"; exit 1; fi
    rm -f "$prefix.boot.log"
    printf '%s\n' "$prefix" >"$state"
    echo "wine prefix: $prefix"
    ;;
  run)
    state=$1 dir=$2 program=$3
    [ "$state" = env ] && state=${WINE_STATE:-}
    shift 3
    find_wine >/dev/null || exit $SKIP
    [ -s "$state" ] || { echo "no wine prefix (the windows.prefix fixture did not run)"; exit 1; }
    wine_env "$(cat "$state")"
    if [ ! -f "$dir/$program" ] && ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
      echo "no Windows build (MinGW-w64 is not installed)"; exit $SKIP
    fi
    cd "$dir" || exit 1
    exec "$(find_wine)" "./$program" "$@"
    ;;
  prefix-down)
    state=$1
    [ -s "$state" ] || exit 0
    prefix=$(cat "$state")
    wine_env "$prefix"
    if ws=$(find_wineserver); then "$ws" -k 2>/dev/null; "$ws" -w 2>/dev/null; fi
    case "$prefix" in */tavlo-wine.*) rm -rf "$prefix" ;; esac
    rm -f "$state"
    ;;
  *)
    sed -n '2,12p' "$0"
    exit 64
    ;;
esac
