#!/usr/bin/env bash
# scripts/build.sh on a checkout whose build directory was made for another one: the tree moved
# (its old place gone) and the tree copied (the old one still there). CMake itself refuses such a
# build directory; build.sh starts it anew, says so, and shows CMake's progress. Cheap: the
# sources as git knows them, a build without the tests, one small target.
#   moved_checkout_test.sh SOURCE_DIR BUILD_DIR VERSION CXX_COMPILER GENERATOR SANITIZED
set -euo pipefail
src=$1 cxx=$4 generator=$5 sanitized=$6
if [ "$sanitized" = 1 ]; then
  echo "the build script is checked once, by the plain build"
  exit 77
fi
command -v git >/dev/null && git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || {
  echo "no git checkout in $src: its files are not known"
  exit 77
}
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The checkout's files (committed or not, as git lists them), without any build directory.
mkdir "$scratch/first"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 cp --parents -t "$scratch/first" 2>/dev/null) || true
[ -x "$scratch/first/scripts/build.sh" ] || fail "the copy has no scripts/build.sh"
options=(-G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF)

# build.sh CHECKOUT: the build of one small target in CHECKOUT/build, its output in CHECKOUT.log.
build() {
  "$scratch/$1/scripts/build.sh" "$scratch/$1/build" "${options[@]}" -- --target man_pages \
    >"$scratch/$1.log" 2>&1 || { cat "$scratch/$1.log" >&2; fail "build.sh in $1"; }
}
# The build directory of CHECKOUT is its own now, and the output said so and showed progress.
expect_anew() {
  local cache="$scratch/$1/build/CMakeCache.txt"
  grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$scratch/$1" "$cache" ||
    fail "$1: $(grep CMAKE_HOME_DIRECTORY "$cache")"
  grep -q "^build.sh: $scratch/$1/build was made for the checkout in $scratch/$2 .*: starting it anew" \
    "$scratch/$1.log" || fail "$1: no word of the new start: $(cat "$scratch/$1.log")"
  grep -q '^-- Configuring done' "$scratch/$1.log" || fail "$1: no configure progress shown"
  grep -q 'Built target man_pages' "$scratch/$1.log" || fail "$1: no build progress shown"
  [ -f "$scratch/$1/build/man/purge.1.gz" ] || fail "$1: the target was not built"
  [ ! -e "$scratch/$1/build/stale" ] || fail "$1: the old build directory's files are left"
}

build first
grep -q 'starting it anew' "$scratch/first.log" && fail "a new build directory was started anew"
touch "$scratch/first/build/stale"

# Moved: the old place is gone. CMake alone refuses the build directory.
mv "$scratch/first" "$scratch/moved"
if cmake -S "$scratch/moved" -B "$scratch/moved/build" >"$scratch/plain.log" 2>&1; then
  fail "CMake took a build directory made for another checkout: the case is not the one meant"
fi
build moved
expect_anew moved first

# Copied: the old tree is still there, with its own build directory that stays as it is.
touch "$scratch/moved/build/stale"
cp -a "$scratch/moved" "$scratch/copied"
build copied
expect_anew copied moved
[ -e "$scratch/moved/build/stale" ] || fail "the original's build directory was touched"

# Its own build directory again: configured as it is, not started anew.
build copied
grep -q 'starting it anew' "$scratch/copied.log" && fail "its own build directory was started anew"
echo "build.sh on moved and copied checkouts: ok"
