#!/usr/bin/env bash
# fuzz.sh SECONDS: builds the table fuzz target with clang++ (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs it for SECONDS on a copy of fuzz/corpus/.
# Fails when the target crashes; the input that did it is written to fuzz/regressions/, which
# the tests replay (ctest -R Fuzz.TableCorpus): commit it with the fix, and it stays a test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: scripts/fuzz.sh SECONDS}"
"$root/scripts/install-deps.sh"

build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCATALOG_FUZZ=ON -DCATALOG_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" --target table_fuzz -j"$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -R "$root/fuzz/corpus" "$work/corpus"
regressions="$root/fuzz/regressions"
mkdir -p "$regressions"
echo "== fuzzing the table engine for $seconds s (log: build-fuzz/fuzz.log)"
if ! TMPDIR="$work" LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0" \
  "$build/fuzz/table_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$regressions/" \
  "$work/corpus" >"$build/fuzz.log" 2>&1; then
  tail -n 80 "$build/fuzz.log"
  echo "fuzz: the target failed; the input is in fuzz/regressions/ (replayed by ctest -R Fuzz.TableCorpus)"
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "$build/fuzz.log" || true
echo "fuzz: 1 passed, 0 failed"
