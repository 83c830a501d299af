#!/usr/bin/env bash
# Builds in Release and runs every comparison of the benchmark suite (bench/compare.py): the
# engine and the programs against the floors by direct system calls and against the peers
# (shapelib, dbfdump, python3-dbfread), printing a table of ratios (see bench/README.md).
#
#   bench-compare.sh [--quick] [--build DIR] [--scratch DIR] [compare.py options...]
#
# --quick uses small sizes (a run of a minute or two); without it the sizes are the full ones
# (1M records, a tree of 100k files, one 5,000 deep, one directory of 200k files). The scratch
# directory (default: a fresh one under /tmp) is emptied first; its file system is the one measured.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
scratch=""
sizes=()
args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick)
      sizes=(--records 100000 --read-records 1000000 --files 20000 --depth 1000 --flat 20000
        --purge-files 20000)
      shift ;;
    --build) build="$2"; shift 2 ;;
    --scratch) scratch="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
"$root/scripts/install-deps.sh"
dpkg -s libbenchmark-dev >/dev/null 2>&1 || {
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq && $sudo apt-get install -y -qq libbenchmark-dev
}
# Without -Werror: GCC 12's -O3 reports a -Wrestrict false positive inside std::string.
cmake -S "$root" -B "$build" -DCATALOG_WERROR=OFF -DCMAKE_BUILD_TYPE=Release -DCATALOG_BENCH=ON \
  >/dev/null
cmake --build "$build" -j"$(($(nproc) < 8 ? $(nproc) : 8))" \
  --target catalog purge dbftool floors engine_sides shapelib_peer >/dev/null
if [[ -z "$scratch" ]]; then
  scratch="$(mktemp -d /tmp/bench-compare.XXXXXX)"
  trap 'rm -rf "$scratch"' EXIT
fi
mkdir -p "$scratch"
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //') ($(grep -m1 -E 'cpu family' /proc/cpuinfo | cut -d: -f2- | tr -d ' ') family)," \
  "kernel $(uname -r), scratch on $(stat -f -c %T "$scratch")"
/usr/bin/python3 "$root/bench/compare.py" --build "$build" --scratch "$scratch" \
  ${sizes[@]+"${sizes[@]}"} ${args[@]+"${args[@]}"}
