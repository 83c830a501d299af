#!/usr/bin/env bash
# build.sh DIR [cmake options...] [-- build options...]: configures and builds the project in DIR,
# showing CMake's own progress (each configure step, then a line per file built). The build
# options go to `cmake --build` (`-- --target purge` builds one target).
#
# A DIR made for another checkout (this tree copied or moved with its build directory: the
# CMakeCache.txt there names another source or build directory, which CMake refuses) is started
# anew: its contents are removed and it is configured again for this checkout.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"
shift
configure=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  configure+=("$1")
  shift
done
[ $# -gt 0 ] && shift # the "--"

# The physical path of a directory, or the text itself when it does not exist (any more).
physical() { (cd "$1" 2>/dev/null && pwd -P) || printf '%s\n' "$1"; }

cache="$dir/CMakeCache.txt"
if [ -f "$cache" ]; then
  home="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")"
  made="$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")"
  if [ "$(physical "$home")" != "$(physical "$root")" ] ||
    [ "$(physical "$made")" != "$(physical "$dir")" ]; then
    echo "build.sh: $dir was made for the checkout in $home (build directory $made):" \
      "starting it anew for $root"
    # Only what a build directory holds: never the checkout itself.
    [ "$(physical "$dir")" != "$(physical "$root")" ] && [ "$(physical "$dir")" != / ] || {
      echo "build.sh: $dir is no build directory of its own: remove its CMakeCache.txt" >&2
      exit 1
    }
    find "$dir" -mindepth 1 -delete
  fi
fi
cmake -S "$root" -B "$dir" -DCATALOG_WERROR=ON "${configure[@]}"
cmake --build "$dir" -j"$(nproc)" "$@"
