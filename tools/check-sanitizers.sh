#!/usr/bin/env bash
# tools/check-sanitizers.sh [asan|tsan]...   (both when none is named)
#
# Second and third build trees for `make check`:
#   build/check-asan  AddressSanitizer + UndefinedBehaviorSanitizer: the unit and library
#                     tests and the reliability tests (no display needed);
#   build/check-tsan  ThreadSanitizer: the concurrency tests of the device lock, the
#                     signed-out watcher and the update slot.
# Only the test targets the runs need are built; GUI and end-to-end tests are left out
# (-DTAVLO_GUI_TESTS=OFF). Environment: JOBS (default: nproc), BUILD_ROOT (default:
# build), SOURCE_DIR (default: this repository).
set -euo pipefail

root=${SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
jobs=${JOBS:-$(nproc)}
build_root=${BUILD_ROOT:-$root/build}
settings=(-DSIGNIN_BASE_URL=https://app.tavlo.test -DSERVICE_DOMAIN=tavlo.test
          -DSECOND_SERVICE_HOST=play.tavlo.test -DSIGNIN_SERVICE=tavlo.test.signin)

# Test targets of the ASan tree: every unit and library test binary that needs no display.
asan_targets=(
  orvik_unit_tests orvik_lock_worker orvik_store_tests orvik_no_service_tests
  orvik_locked_store_tests orvik_mute_prompter signin_watcher_test
  orvik_net_test tavlo_test_support_test cli_tests cli_probe tavlo_commands_test
  common_tests acl_test config_test scripts_tests
  reliability_worker reliability_concurrency_test reliability_findings_test
  reliability_fault_test reliability_secrets_test reliability_load_test
)
# Tests of targets not built here, and those that run a program the tree does not build.
asan_exclude='(_NOT_BUILT$|^fw\.|^cli\.(modes_program|startup_failures)$|^scripts\.bridge_js$)'

tsan_targets=(orvik_unit_tests orvik_lock_worker reliability_concurrency_test)
tsan_select='^(orvik\.DeviceLock|reliability\.Concurrency\.)'

# Ninja builds the targets of one call side by side; make would take them one at a time.
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

configure() {  # DIR FLAGS
  local dir=$1 flags=$2
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^CMAKE_GENERATOR:INTERNAL=${generator[1]:-Unix Makefiles}$" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"  # made with another generator
  fi
  cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DTAVLO_TESTS=ON -DTAVLO_GUI_TESTS=OFF "${settings[@]}" \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log" >&2; echo "check-sanitizers: configuring $dir failed" >&2; exit 1; }
}

# Builds those of the targets that this tree defines (areas still being written may lack some).
build() {  # DIR TARGETS...
  local dir=$1; shift
  local known have=()
  known=$(cmake --build "$dir" --target help | sed -n -e 's/^\.\.\. \([^ ]*\).*/\1/p' -e 's/^\([^ :]*\): .*/\1/p')
  for t in "$@"; do
    if grep -qx "$t" <<<"$known"; then have+=("$t"); else echo "check-sanitizers: no target $t in $dir, skipped" >&2; fi
  done
  cmake --build "$dir" -j "$jobs" --target "${have[@]}"
}

run_asan() {
  local dir=$build_root/check-asan
  mkdir -p "$build_root"
  configure "$dir" "-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
  build "$dir" "${asan_targets[@]}"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS=suppressions=$root/tools/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" -E "$asan_exclude" -LE e2e
}

run_tsan() {
  local dir=$build_root/check-tsan
  mkdir -p "$build_root"
  configure "$dir" "-O1 -g -fno-omit-frame-pointer -fsanitize=thread"
  build "$dir" "${tsan_targets[@]}"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" -R "$tsan_select"
}

trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(asan tsan)
for t in "${trees[@]}"; do
  case $t in
    asan) run_asan ;;
    tsan) run_tsan ;;
    *) echo "usage: check-sanitizers.sh [asan|tsan]..." >&2; exit 64 ;;
  esac
done
