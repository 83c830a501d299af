#!/usr/bin/env bash
# Makes the reproducible trees of the benchmarks in DEST: make-trees.sh DEST [--files N]
# [--levels N] [--depth N] [--flat N] [--seed N] [--only wide|deep|flat] (see bench/make_trees.py).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec /usr/bin/python3 "$root/bench/make_trees.py" "$@"
