#!/usr/bin/env bash
# cpack -G DEB on this build: the package catalog (the programs and their man pages, with the
# shared libraries they need declared, ncursesw among them) and catalog-dev (the engine, which
# depends on no ncurses). Both are unpacked into a scratch root (dpkg -x): the unpacked programs
# run, and the example program builds against the unpacked engine without ncurses.
#   deb_test.sh SOURCE_DIR BUILD_DIR VERSION CXX_COMPILER GENERATOR
set -euo pipefail
src=$1 build=$2 version=$3 cxx=$4 generator=$5
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || {
    echo "$tool is not installed (dpkg-dev): no Debian package built"
    exit 77
  }
done
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
arch="$(dpkg --print-architecture)"
deb="$scratch/out/catalog_${version}_$arch.deb"
dev="$scratch/out/catalog-dev_${version}_$arch.deb"
[ -f "$deb" ] && [ -f "$dev" ] || fail "packages made: $(ls "$scratch/out")"

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$deb" Package)" = catalog ] || fail "Package: $(field "$deb" Package)"
[ "$(field "$deb" Version)" = "$version" ] || fail "Version: $(field "$deb" Version)"
[ "$(field "$deb" Section)" = utils ] || fail "Section: $(field "$deb" Section)"
[ "$(field "$deb" Architecture)" = "$arch" ] || fail "Architecture: $(field "$deb" Architecture)"
field "$deb" Maintainer | grep '<.*@.*>' >/dev/null || fail "Maintainer: $(field "$deb" Maintainer)"
field "$deb" Description | grep 'dBASE table' >/dev/null || fail "Description: $(field "$deb" Description)"
depends="$(field "$deb" Depends)"
declared="$(echo "$depends" | tr ',' '\n' | awk '{print $1}')"  # the package names alone
for library in libncursesw6 libtinfo6 libc6 libstdc++6; do
  echo "$declared" | grep -Fqx "$library" || fail "Depends lacks $library: $depends"
done
# Through a file: grep -q ends at its first match, and the writer's SIGPIPE would fail the pipe.
dpkg-deb -I "$deb" >"$scratch/info"
grep -q '^ Depends: .*libncursesw6' "$scratch/info" || fail "dpkg-deb -I: no ncursesw"
[ "$(field "$dev" Package)" = catalog-dev ] || fail "Package: $(field "$dev" Package)"
# The engine's static libraries need no ncurses: catalog-dev depends on no ncurses package.
if field "$dev" Depends | grep 'curses' >/dev/null; then fail "catalog-dev Depends: $(field "$dev" Depends)"; fi

root="$scratch/root"
dpkg -x "$deb" "$root"
for program in catalog purge dbftool; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not in the package"
  gzip -dc "$root/usr/share/man/man1/$program.1.gz" | cmp -s - "$src/man/$program.1" ||
    fail "usr/share/man/man1/$program.1.gz is not man/$program.1"
done
[ -f "$root/usr/share/doc/catalog/README.md" ] || fail "no usr/share/doc/catalog/README.md"

# The copyright file, in Debian's machine-readable format (DEP-5): its header paragraph, a Files
# paragraph for the whole source with the project's copyright, and the licence's text, which is
# the one of LICENSE (continuation lines indented by one blank, an empty line written " .").
# check_copyright FILE
check_copyright() {
  local file=$1
  [ -f "$file" ] || fail "no $file"
  head -1 "$file" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$file: the first line is no DEP-5 Format: $(head -1 "$file")"
  # Paragraphs are separated by empty lines; every other line is a field or a continuation.
  awk 'NF == 0 { next } /^ / { next } /^[A-Za-z-]+:/ { next } { bad = 1; print "bad line: " $0 }
       END { exit bad }' "$file" >&2 || fail "$file: a line that is neither a field nor a continuation"
  local files
  files="$(awk -v RS= '/(^|\n)Files: \*(\n|$)/' "$file")"
  echo "$files" | grep -qx 'Copyright: 2026 The catalog authors' || fail "$file: no Files: * with its Copyright: $files"
  echo "$files" | grep -qx 'License: Expat' || fail "$file: Files: * names no License: Expat"
  awk -v RS= '/^License: Expat\n/' "$file" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$scratch/licence"
  sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE" | cmp -s - "$scratch/licence" ||
    fail "$file: the text of License: Expat is not that of LICENSE: $(diff "$scratch/licence" <(sed -n '/^Permission/,$p' "$src/LICENSE"))"
  grep -qx 'Copyright (c) 2026 The catalog authors' "$src/LICENSE" || fail "LICENSE: no copyright line"
}
check_copyright "$root/usr/share/doc/catalog/copyright"
[ -z "$(find "$root" -name '*.h' -o -name '*.a')" ] || fail "the engine is in the programs' package"
answer="$("$root/usr/bin/dbftool" --version)"
[ "$answer" = "dbftool $version" ] || fail "unpacked dbftool --version answers '$answer'"
# catalog --help in a directory without DISK.CFG: it answers before it looks for one.
mkdir "$scratch/empty"
(cd "$scratch/empty" && "$root/usr/bin/catalog" --help) >"$scratch/help" || fail "catalog --help: $?"
head -1 "$scratch/help" | grep -x 'Usage: catalog \[DIRECTORY\]' >/dev/null || fail "catalog --help: $(cat "$scratch/help")"
[ "$("$root/usr/bin/purge" --version)" = "purge $version" ] || fail "unpacked purge --version"

# The engine's package, relocated into the scratch root, serves the example program.
dpkg -x "$dev" "$root"
check_copyright "$root/usr/share/doc/catalog-dev/copyright"
[ -f "$root/usr/include/catalog/engine/table/dbf_table.h" ] || fail "catalog-dev has no headers"
cp -r "$src/examples" "$scratch/example"
cmake -S "$scratch/example" -B "$scratch/example-build" -G "$generator" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  >"$scratch/example.log" 2>&1 &&
  cmake --build "$scratch/example-build" -j4 --verbose >>"$scratch/example.log" 2>&1 ||
  { cat "$scratch/example.log" >&2; fail "the example against catalog-dev"; }
link="$(grep -E -- '-o [^ ]*table_example( |$)' "$scratch/example.log" || true)"
[ -n "$link" ] || fail "no link line of table_example in the verbose build"
if echo "$link" | grep -Eq 'curses|tinfo'; then fail "the example against catalog-dev links ncurses: $link"; fi
mkdir "$scratch/tables"
"$scratch/example-build/table_example" "$scratch/tables" | grep -x '2 Blaise 3 F' >/dev/null ||
  fail "table_example against catalog-dev"
echo "Debian packages: ok"
