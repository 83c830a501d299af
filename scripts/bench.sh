#!/usr/bin/env bash
# Builds and runs the benchmarks (bench/) in an optimised build: bench.sh [BUILD_DIR] [-- ARGS...],
# the arguments going to the benchmark program (for example --benchmark_filter=Append).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
[[ $# -gt 0 ]] && shift
[[ "${1:-}" == "--" ]] && shift
if ! dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "ok installed"; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update
  $sudo apt-get install -y libbenchmark-dev
fi
# Without -Werror: GCC 12's -O3 reports a -Wrestrict false positive inside std::string.
cmake -S "$root" -B "$build" -DCATALOG_WERROR=OFF -DCMAKE_BUILD_TYPE=Release -DCATALOG_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target engine_bench
"$build/bench/engine_bench" "$@"
