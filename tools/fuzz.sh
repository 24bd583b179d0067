#!/usr/bin/env bash
# tools/fuzz.sh [--corpus-only] [TARGET...]
#
# Builds the libFuzzer targets under fuzz/ in build/fuzz (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, -DTAVLO_FUZZ=ON), then
#   default:        fuzzes each target for FUZZ_SECONDS (default 60), starting from its
#                   committed corpus; new inputs go to build/fuzz/corpus/<target>, crash
#                   inputs to build/fuzz/crashes/<target>; prints executions and crashes;
#   --corpus-only:  runs each target once over every input of its committed corpus
#                   (what `make check` does).
# TARGET names a fuzz/ folder (record, json_reply, ...); all when none is given.
# Environment: JOBS (default nproc), BUILD_ROOT (default build), SOURCE_DIR (default
# this repository), FUZZ_SECONDS.
set -euo pipefail

root=${SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
jobs=${JOBS:-$(nproc)}
build_root=${BUILD_ROOT:-$root/build}
dir=$build_root/fuzz
seconds=${FUZZ_SECONDS:-60}

corpus_only=0
names=()
for a in "$@"; do
  case $a in
    --corpus-only) corpus_only=1 ;;
    -*) echo "usage: fuzz.sh [--corpus-only] [TARGET...]" >&2; exit 64 ;;
    *) names+=("$a") ;;
  esac
done
if [ ${#names[@]} -eq 0 ]; then
  for d in "$root"/fuzz/*/; do
    [ -f "$d/CMakeLists.txt" ] && names+=("$(basename "$d")")
  done
fi

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ not found (tools/setup-deps.sh installs it)" >&2; exit 1; }
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
mkdir -p "$build_root"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^CMAKE_GENERATOR:INTERNAL=${generator[1]:-Unix Makefiles}$" "$dir/CMakeCache.txt"; then
  rm -rf "$dir"  # made with another generator
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DTAVLO_TESTS=ON -DTAVLO_GUI_TESTS=OFF \
  -DTAVLO_FUZZ=ON -DSIGNIN_BASE_URL=https://app.tavlo.test -DSERVICE_DOMAIN=tavlo.test \
  -DSECOND_SERVICE_HOST=play.tavlo.test -DSIGNIN_SERVICE=tavlo.test.signin \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log" >&2; echo "fuzz.sh: configuring $dir failed" >&2; exit 1; }
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for n in "${names[@]}"; do
  bin=$dir/fuzz/$n/fuzz_$n
  committed=$root/fuzz/$n/corpus
  if [ $corpus_only -eq 1 ]; then
    if "$bin" -runs=0 "$committed" >"$dir/$n.corpus.log" 2>&1; then
      echo "fuzz $n: corpus of $(ls "$committed" | wc -l) inputs passed"
    else
      cat "$dir/$n.corpus.log" >&2
      echo "fuzz $n: FAILED on its corpus" >&2
      failed=1
    fi
    continue
  fi
  work=$dir/corpus/$n crashes=$dir/crashes/$n
  mkdir -p "$work" "$crashes"
  set +e
  "$bin" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$crashes/" \
    -timeout=10 -rss_limit_mb=2048 "$work" "$committed" >"$dir/$n.fuzz.log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$n.fuzz.log" | tail -1)
  found=$(find "$crashes" -type f | wc -l)
  echo "fuzz $n: ${runs:-?} executions in ${seconds} s, $found crash inputs, exit $rc"
  if [ $rc -ne 0 ]; then
    tail -n 30 "$dir/$n.fuzz.log" >&2
    failed=1
  fi
done
exit $failed
