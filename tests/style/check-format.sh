#!/usr/bin/env bash
# Fails when a C++ file of the source tree differs from what clang-format (with the tree's
# .clang-format) makes of it, naming every such file. The files are git's: tracked ones and new
# ones not ignored. check-format.sh [SOURCE_DIR] (default: the tree this script is in).
# Exits 77 (skipped) when clang-format or git is missing.
set -euo pipefail
source_dir=${1:-"$(dirname "$0")/../.."}
cd "$source_dir"
command -v clang-format >/dev/null || { echo "SKIP: no clang-format"; exit 77; }
command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1 \
    || { echo "SKIP: not a git work tree"; exit 77; }

# One clang-format per file, a few at a time: each unformatted file's name, once.
unformatted=$(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' | sort -zu |
    xargs -0 -r -n 1 -P "$(nproc)" sh -c \
        '[ ! -f "$1" ] || clang-format --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' -- |
    sort)

if [[ -n $unformatted ]]; then
    echo "not clang-format clean (run clang-format -i on them):"
    sed 's/^/  /' <<<"$unformatted"
    exit 1
fi
echo "every C++ file is clang-format clean"
