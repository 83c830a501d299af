#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing the project needs and is missing.
set -euo pipefail

packages=(build-essential cmake libgtest-dev libgmock-dev libncurses-dev tmux
  libcli11-dev nlohmann-json3-dev python3-dbf python3-dbfread shapelib libshp-dev libdbd-xbase-perl
  gdal-bin
  clang clang-tidy libclang-rt-14-dev dpkg-dev
  man-db groff-base)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
