#!/usr/bin/env bash
# Builds catalog and runs it on a directory (default: this project's own tree). It starts in the
# scratch directory ./scratch, whose DISK.CFG names that directory, so the catalogue table
# tempo.dbf lands there.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
target="$(cd "${1:-$root}" && pwd)"
"$root/scripts/install-deps.sh"
echo "== building catalog in $root/build (CMake's progress; the first build takes a few minutes)"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- --target catalog
mkdir -p "$root/scratch"
cd "$root/scratch"
printf '%s/\n' "$root/scratch" > DISK.CFG
exec "$root/build/catalog/catalog" "$target"
