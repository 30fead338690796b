#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Works with no display and no standard input.
#
# Four runs, each in a build tree of its own; any failing run fails the
# script:
#   1. the whole test suite under AddressSanitizer and UndefinedBehavior-
#      Sanitizer, built with clang, which builds it in half the time of gcc
#      (build-asan/);
#   2. the actor and worker-thread tests under ThreadSanitizer (build-tsan/);
#   3. the libFuzzer targets, built with clang, over their committed seeds
#      and a bounded number of new inputs (build-fuzz/);
#   4. the whole suite again on the plain tree, the one run.sh builds into
#      (build/, or $BUILD_DIR, with the benchmarks): the sanitizers slow
#      everything down, which can hide a race that the plain programs lose.
# The tests mostly wait, so the trees of runs 2 to 4 are built at the
# lowest CPU priority while run 1 goes on; their build output is shown when
# they fail.
# Each suite runs with the tests that use the service's port side by side,
# each in a network namespace of its own where the machine allows it; the
# whole takes about a quarter of an hour on eight cores and under half an
# hour on two.
#
# SANITIZERS=0 builds only the plain tree and runs the whole suite there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
supp="$root/tests/sanitizers"
asan="$root/build-asan"
tsan="$root/build-tsan"
fuzz="$root/build-fuzz"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

began=$SECONDS
lap=$SECONDS
took() {
  echo "test.sh: $1 took $((SECONDS - lap)) s ($((SECONDS - began)) s in all)"
  lap=$SECONDS
}

run_ctest() {
  local dir="$1"
  shift
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 300 "$@" </dev/null)
}

# Runs the tests of a sanitizer tree with the reports going to files, from
# the test programs and from every program they start (velkaris, TrivondM7,
# the tools): a report of a child process that its test does not look at
# still fails the run. Call in the subshell that holds the tree's options.
run_sanitized_ctest() {
  local dir="$1"
  shift
  local reports="$dir/sanitizer-reports" status=0
  rm -rf "$reports"
  mkdir -p "$reports"
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$reports/asan"
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}log_path=$reports/lsan"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$reports/ubsan"
  export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}log_path=$reports/tsan"
  run_ctest "$dir" "$@" || status=$?
  if compgen -G "$reports/*" >/dev/null; then
    echo "test.sh: the sanitizers reported (in $reports):" >&2
    cat "$reports"/* >&2
    status=1
  fi
  return "$status"
}

# The sanitizers intercept dlopen, so a library that a program loads by name
# is looked up from the sanitizer's runtime, which lacks the build tree's run
# path: each tree's own lib/ goes on LD_LIBRARY_PATH instead (a test that
# sets LD_LIBRARY_PATH for a program it starts still replaces it). The
# builds run programs of their own tree (the SVG renderer, the test
# listing), so the options hold for building as well.
asan_env() {
  export LD_LIBRARY_PATH="$asan/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  export ASAN_OPTIONS="detect_leaks=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
}
tsan_env() {
  local caf="$1"
  export LD_LIBRARY_PATH="$tsan/lib:$caf/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  export TSAN_OPTIONS="suppressions=$supp/tsan.supp:second_deadlock_stack=1"
}

# A sanitizer tree with `flags` for compiling and linking; further arguments
# go to cmake. Line tables only (-g1): the reports name functions, files and
# lines, and the trees build in half the time.
configure_sanitized() {
  local dir="$1" flags="$2"
  shift 2
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$flags" "$@"
}

# The benchmarks are built in the plain tree.
build_asan() {
  asan_env
  configure_sanitized "$asan" "-fsanitize=address,undefined -fno-omit-frame-pointer -O0" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTRIVOND_BENCH=OFF
  cmake --build "$asan" -j"$jobs"
}

# Only the programs of the ThreadSanitizer run: CAF actors, request_view,
# the key actor, wait_all_actors, the ticker and the pages with their
# worker threads. They link CAF built with ThreadSanitizer too
# (scripts/caf-tsan.sh, built once per machine), so that the sanitizer sees
# the hand-over of every message and judges the actors' handlers.
build_tsan() {
  local caf
  caf="$("$root/scripts/caf-tsan.sh")"
  tsan_env "$caf"
  configure_sanitized "$tsan" "-fsanitize=thread -fno-omit-frame-pointer -O1" -DTRIVOND_BENCH=OFF \
    -DCAF_CORE_LIBRARY="$caf/lib/libcaf_core.so" -DCAF_IO_LIBRARY="$caf/lib/libcaf_io.so"
  cmake --build "$tsan" -j"$jobs" --target common_tests service_tests \
    velkaris_process_tests otp_page_tests desktop_page_tests desktop_window_tests handler_race
}

build_fuzz() {
  local flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1"
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTRIVOND_BENCH=OFF -DTRIVOND_FUZZ=ON \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
  cmake --build "$fuzz" -j"$jobs" --target wire_records_fuzzer policy_record_fuzzer peer_frames_fuzzer
}

build_plain() {
  "$root/scripts/build.sh"
}

# Runs the given build functions one after another in the background, at
# the lowest CPU priority, as the job `name`.
declare -A background_pid background_log
build_behind() {
  local name="$1"
  shift
  background_log[$name]="$(mktemp)"
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    # Each step in a shell of its own: a tree's environment (the
    # ThreadSanitizer libraries on LD_LIBRARY_PATH) stays with its tree.
    for step in "$@"; do ("$step"); done
  ) >"${background_log[$name]}" 2>&1 &
  background_pid[$name]=$!
}
await_build() {
  local name="$1" what="$2"
  if ! wait "${background_pid[$name]}"; then
    cat "${background_log[$name]}"
    echo "test.sh: building the $what tree failed" >&2
    exit 1
  fi
  rm -f "${background_log[$name]}"
}

"$root/scripts/install-deps.sh" test

if [ "${SANITIZERS:-1}" = 0 ]; then
  "$root/scripts/build.sh"
  took "the plain build"
  run_ctest "${BUILD_DIR:-$root/build}"
  took "the plain tests"
  exit 0
fi

# A failing run still lets the builds behind it finish before the script
# ends, so that nothing is left running.
status=0
build_behind instrumented build_tsan build_fuzz build_plain
(build_asan) || status=$?
took "the AddressSanitizer build"
if [ "$status" = 0 ]; then
  (asan_env && run_sanitized_ctest "$asan") || status=$?
  took "the tests under AddressSanitizer and UndefinedBehaviorSanitizer"
fi
await_build instrumented "ThreadSanitizer, fuzzing or plain"
took "the rest of the ThreadSanitizer, fuzzing and plain builds"
if [ "$status" = 0 ]; then
  # Test programs that were not built leave placeholders behind; the layout
  # check reads programs this tree does not build (the AddressSanitizer run
  # has it).
  (tsan_env "$("$root/scripts/caf-tsan.sh")" && run_sanitized_ctest "$tsan" -E '_NOT_BUILT$|^layout\.') || status=$?
  took "the tests under ThreadSanitizer"
fi
if [ "$status" = 0 ]; then
  (export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" && run_ctest "$fuzz" -L fuzz) || status=$?
  took "the fuzz targets"
fi
if [ "$status" = 0 ]; then
  run_ctest "${BUILD_DIR:-$root/build}" || status=$?
  took "the plain tests"
fi
exit "$status"
