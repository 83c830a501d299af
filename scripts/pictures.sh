#!/usr/bin/env bash
# pictures.sh [BUILD_DIR]: builds the picture program (in BUILD_DIR, default ./build) and writes
# the pictures of the screens anew into doc/pictures/, which the README shows and a test compares
# with the screens. Run it after a change to a screen, look at the pictures, and check them in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
"$root/scripts/install-deps.sh"
[[ -f "$build/CMakeCache.txt" ]] || cmake -S "$root" -B "$build" -DCATALOG_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target screen_pictures
rm -f "$root"/doc/pictures/*.svg
"$build/tools/screenshots/screen_pictures" "$root/doc/pictures"
echo "pictures written to doc/pictures/:"
ls "$root/doc/pictures"
