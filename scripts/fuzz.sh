#!/usr/bin/env bash
# fuzz.sh SECONDS: builds the fuzz targets with clang++ (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each on a copy of fuzz/corpus/, half of
# SECONDS each: table_fuzz (the table engine) and dbftool_fuzz (dbftool's info, dump and check).
# Fails when a target crashes; the input that did it is written to fuzz/regressions/, which
# the tests replay (ctest -R 'Fuzz\.'): commit it with the fix, and it stays a test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: scripts/fuzz.sh SECONDS}"
"$root/scripts/install-deps.sh"

build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCATALOG_FUZZ=ON -DCATALOG_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" --target table_fuzz dbftool_fuzz -j"$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
regressions="$root/fuzz/regressions"
mkdir -p "$regressions"
each=$(((seconds + 1) / 2))
for target in table_fuzz dbftool_fuzz; do
  rm -rf "$work/corpus"
  cp -R "$root/fuzz/corpus" "$work/corpus"
  log="$build/$target.log"
  echo "== fuzzing with $target for $each s (log: build-fuzz/$target.log)"
  # -max_len: room for a dBASE 7 or Visual FoxPro header with many fields and a memo file.
  if ! TMPDIR="$work" LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0" \
    "$build/fuzz/$target" -max_total_time="$each" -max_len=16384 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$regressions/" \
    "$work/corpus" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz: $target failed; the input is in fuzz/regressions/ (replayed by ctest -R 'Fuzz\.')"
    echo "fuzz: 0 passed, 1 failed"
    exit 1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "$log" || true
done
echo "fuzz: 1 passed, 0 failed"
