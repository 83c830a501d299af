#!/usr/bin/env bash
# tidy.sh [BUILD_DIR]: clang-tidy with the checks of .clang-tidy (a few that find bugs: use after
# move, dangling handles, narrowing, memory manipulation of objects, ...) over every source file of
# the project that the build in BUILD_DIR (default: build/) compiles, as its
# compile_commands.json lists them, in parallel on every core. Any finding fails (exit status 1)
# and is shown; a clean tree says so in one line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
[ -f "$build/compile_commands.json" ] || {
  echo "tidy.sh: $build/compile_commands.json is missing: configure that build first" >&2
  exit 2
}
runner="$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)"
[ -n "$runner" ] || {
  echo "tidy.sh: run-clang-tidy is not installed (clang-tidy; scripts/install-deps.sh)" >&2
  exit 2
}
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
folders="platform|engine|screen|catalog|purge|dbftool|testsupport|tools|fuzz|bench|examples|man"
if "$runner" -p "$build" -j "$(nproc)" -quiet "^$root/($folders)/" >"$log" 2>&1; then
  echo "clang-tidy: no finding"
else
  # The findings and their context, without the runner's lines about what it runs.
  grep -v -e '^clang-tidy' -e '^Running clang-tidy' -e 'warnings generated' -e '^Suppressed' \
    -e '^Use -header-filter' "$log" >&2 || true
  echo "clang-tidy: findings above (.clang-tidy lists the checks)" >&2
  exit 1
fi
