#!/usr/bin/env bash
# cmake --install into a scratch prefix: the three programs in bin/ (each answers --version with
# the project's version), their man pages in share/man/man1/, the engine's headers (each one
# compiles alone) and package configuration, none of them asking for ncurses; then examples/ is
# configured against the prefix alone, built with find_package(catalog_engine) with no ncurses on
# its link line, and run, and dbftool reads what it wrote.
#   install_test.sh SOURCE_DIR BUILD_DIR VERSION CXX_COMPILER GENERATOR
set -euo pipefail
src=$1 build=$2 version=$3 cxx=$4 generator=$5
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
run_logged() {  # run_logged LOG COMMAND...: the command's output is shown only when it fails
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

prefix="$scratch/prefix"
run_logged "$scratch/install.log" cmake --install "$build" --prefix "$prefix"

for program in catalog purge dbftool; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing or not executable"
  answer="$("$prefix/bin/$program" --version)"
  [ "$answer" = "$program $version" ] || fail "$program --version answers '$answer'"
  page="$prefix/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "share/man/man1/$program.1.gz is missing"
  gzip -dc "$page" | cmp -s - "$src/man/$program.1" || fail "$page is not man/$program.1"
  if command -v man >/dev/null; then
    [ "$(man -M "$prefix/share/man" -w "$program")" = "$page" ] || fail "man does not find $page"
  fi
done
"$prefix/bin/catalog" --help | grep '^Usage: catalog \[DIRECTORY\]$' >/dev/null || fail "catalog --help"

# The engine: static libraries, headers below include/catalog/ (engine/ and platform/ only, no
# helper of the tests), the package configuration.
config_dir="$(dirname "$(find "$prefix" -name catalog_engineConfig.cmake)")"
for file in catalog_engineConfig.cmake catalog_engineConfigVersion.cmake catalog_engineTargets.cmake; do
  [ -f "$config_dir/$file" ] || fail "$file is missing beside the package configuration"
done
case "$config_dir" in "$prefix"/lib*/cmake/catalog_engine) ;; *) fail "configuration in $config_dir" ;; esac
libdir="$(dirname "$(dirname "$config_dir")")"
for layer in platform engine_convert engine_base engine_memo engine_table engine_commands; do
  [ -f "$libdir/libcatalog_$layer.a" ] || fail "libcatalog_$layer.a"
done
# No terminal in the engine: no console library, no ncurses asked for by the package, and no
# symbol of ncurses (or of its terminfo library) that a layer would need at link time.
[ "$(find "$libdir" -name 'libcatalog_*.a' | wc -l)" = 6 ] ||
  fail "libraries installed: $(find "$libdir" -name 'libcatalog_*.a')"
if grep -il 'curses' "$config_dir"/*.cmake; then fail "the package configuration asks for ncurses"; fi
for archive in "$libdir"/libcatalog_*.a; do
  wanted="$(nm -u "$archive" | grep -E ' _?(initscr|newterm|endwin|wrefresh|wgetch|setupterm|tigetstr|curs_set|beep|stdscr)$' || true)"
  [ -z "$wanted" ] || fail "$(basename "$archive") needs ncurses: $wanted"
done
include="$prefix/include/catalog"
for header in platform/files.h platform/runtime.h engine/convert/strings.h engine/base/disk_file.h \
  engine/memo/memo_file.h engine/table/dbf_table.h engine/table/dbf_creator.h \
  engine/commands/commands.h; do
  [ -f "$include/$header" ] || fail "include/catalog/$header is missing"
done
[ "$(ls "$include")" = "$(printf 'engine\nplatform')" ] || fail "include/catalog holds $(ls "$include")"
for header in platform/screen.h platform/key_sequences.h; do
  [ ! -e "$include/$header" ] || fail "the console's include/catalog/$header is installed with the engine"
done
[ -z "$(find "$include" -name '*test*')" ] || fail "tests' headers installed: $(find "$include" -name '*test*')"
[ -z "$(find "$prefix" -name '*screen_*' -o -name '*catalog_program*' -o -name '*dbftool_*')" ] ||
  fail "more than the engine installed"
while IFS= read -r header; do
  relative="${header#"$include"/}"
  echo "#include \"$relative\"" | "$cxx" -std=c++20 -fsyntax-only -I"$include" -x c++ - ||
    fail "$relative does not compile on its own with the installed headers"
done < <(find "$include" -name '*.h')

# The example, from a copy of examples/, finding the engine in the prefix only.
cp -r "$src/examples" "$scratch/example"
run_logged "$scratch/configure.log" cmake -S "$scratch/example" -B "$scratch/example-build" \
  -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_TYPE=Debug
grep -qx "catalog_engine_DIR:PATH=$config_dir" "$scratch/example-build/CMakeCache.txt" ||
  fail "the example found the engine elsewhere: $(grep catalog_engine_DIR "$scratch/example-build/CMakeCache.txt")"
run_logged "$scratch/build.log" cmake --build "$scratch/example-build" -j4 --verbose
# The example's link line (the command that writes the program) names no ncurses library.
link="$(grep -E -- '-o [^ ]*table_example( |$)' "$scratch/build.log" || true)"
[ -n "$link" ] || fail "no link line of table_example in the verbose build: $(cat "$scratch/build.log")"
if echo "$link" | grep -Eq 'curses|tinfo'; then fail "the example links ncurses: $link"; fi
mkdir "$scratch/tables"
printf '1 Ada 12 T\n2 Blaise 3 F\n' >"$scratch/expected"
"$scratch/example-build/table_example" "$scratch/tables" >"$scratch/out" || fail "table_example ended with $?"
diff -u "$scratch/expected" "$scratch/out" || fail "table_example printed something else"
"$prefix/bin/dbftool" dump "$scratch/tables/PEOPLE" >"$scratch/dump"
printf '%s\n' '{"recno":1,"deleted":false,"fields":{"NAME":"Ada                 ","BOOKS":"   12","ACTIVE":"T"},"memos":{}}' \
  '{"recno":2,"deleted":false,"fields":{"NAME":"Blaise              ","BOOKS":"    3","ACTIVE":"F"},"memos":{}}' \
  >"$scratch/expected-dump"
diff -u "$scratch/expected-dump" "$scratch/dump" || fail "dbftool dump of the example's table"
echo "installed tree and example: ok"
