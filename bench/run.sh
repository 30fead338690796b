#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all, printing their figures.
#
#   bash bench/run.sh
#
# BENCH_BUILD_DIR  build directory (default: build-bench at the top)
# BENCH_RUNS       how many times each benchmark runs (default 1)
# BENCH_SECONDS    window of each idle-cost measurement (default 60)
# BENCH_MEMORY_SECONDS  window of the desktop's memory growth (default 300)
#
# Each run ends with a summary: the TCP echo and the get-key-actor, get-info
# and get-otp round trips (each median against the echo and get-key-actor)
# beside the CPU share and context switches per second of velkaris with no
# client and of velkaris and TrivondM7 with the OTP page open, and their
# resident memory; TrivondM7 as built and with Qt's GLX integration; and
# TrivondM7's memory growth per hour, as built and with every request's
# monitor left on the key actor, as its requests left them before.
#
# Every benchmark starts velkaris on 127.0.0.1:12900. As root, they run in a
# private network namespace of their own, so that nothing else on the
# machine meets their port (or disturbs the figures through it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
runs="${BENCH_RUNS:-1}"
seconds="${BENCH_SECONDS:-60}"
memory_seconds="${BENCH_MEMORY_SECONDS:-300}"
benchmarks=(bench_request_round_trip bench_concurrent_clients bench_first_code
            bench_desktop_idle bench_announced_payloads bench_peer_state)

if [ "${BENCH_IN_NAMESPACE:-}" != 1 ]; then
  # CMake's own lines show the build's progress; the first build takes
  # minutes, later ones build what changed.
  echo "bench: building the benchmarks and the programs they start (Release) into $build"
  BUILD_DIR="$build" BUILD_TYPE=Release "$root/scripts/build.sh" benchmarks
  if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
    exec env BENCH_IN_NAMESPACE=1 BENCH_BUILD_DIR="$build" \
      unshare -n sh -c 'ip link set lo up && exec bash "$0"' "$0"
  fi
fi

bin="$build/bin"
# The benchmarks add their main figures to this file; each run ends with
# them side by side.
summary="$(mktemp)"
trap 'rm -f "$summary"' EXIT
export BENCH_SUMMARY="$summary"
for run in $(seq 1 "$runs"); do
  echo "=== run $run of $runs ($(date -u '+%Y-%m-%d %H:%M:%S UTC'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg))"
  : >"$summary"
  for bench in "${benchmarks[@]}"; do
    echo
    echo "--- $bench"
    if [ "$bench" = bench_desktop_idle ]; then
      "$bin/$bench" "$seconds" "$memory_seconds"
    else
      "$bin/$bench"
    fi
  done
  echo
  echo "--- summary of run $run: round trips beside the cost of waiting"
  cat "$summary"
  echo
done
