#!/bin/sh
# check_pictures.sh SCREEN_PICTURES DIR: writes the pictures of the screens into a scratch
# directory and compares them, byte for byte and file for file, with those in DIR.
set -eu
program="$1"
pictures="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$program" "$scratch/now"
if ! diff -r -q "$pictures" "$scratch/now"; then
  diff -r -u "$pictures" "$scratch/now" | head -n 80 || true
  echo "The screens no longer look as doc/pictures/ shows them: run scripts/pictures.sh," \
    "look at the pictures it writes and check them in." >&2
  exit 1
fi
