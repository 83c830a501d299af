#!/usr/bin/env bash
# -DBUILD_TESTING=OFF: the project configures and builds without GoogleTest (a FindGTest module
# that fails when called stands in front of the real one), links nothing of it, builds no test
# and no helper of the tests, and the programs it builds run.
#   no_tests_build_test.sh SOURCE_DIR BUILD_DIR VERSION CXX_COMPILER GENERATOR SANITIZED
set -euo pipefail
src=$1 version=$3 cxx=$4 generator=$5 sanitized=$6
if [ "$sanitized" = 1 ]; then
  echo "the build without tests is checked once, by the plain build (not under the sanitizers)"
  exit 77
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir "$scratch/modules"
echo 'message(FATAL_ERROR "find_package(GTest) in a build without tests")' \
  >"$scratch/modules/FindGTest.cmake"
out="$scratch/build"
cmake -S "$src" -B "$out" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF \
  -DCATALOG_WERROR=ON -DCMAKE_MODULE_PATH="$scratch/modules" >"$scratch/log" 2>&1 &&
  cmake --build "$out" -j4 >>"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; fail "build"; }

for program in catalog/catalog purge/purge dbftool/dbftool; do
  [ "$("$out/$program" --version)" = "${program#*/} $version" ] || fail "$program --version"
done
[ ! -e "$out/CTestTestfile.cmake" ] || fail "tests registered"
made="$(find "$out" -type f -perm -u+x \( -name '*_tests' -o -name '*_demo' \) -print)"
[ -z "$made" ] || fail "tests built: $made"
[ -z "$(find "$out" -name '*test_support*' -o -name '*scripted_keyboard*')" ] || fail "helpers built"
linked="$(grep -rlE 'gtest|gmock' "$out" --include=link.txt --include=flags.make --include=build.ninja || true)"
[ -z "$linked" ] || fail "GoogleTest in $linked"
echo "build without tests: ok"
