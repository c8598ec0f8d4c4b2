#!/usr/bin/env bash
# Fails, naming each place, when a C++ file of the tree differs from what clang-format (.clang-format)
# makes of it. Files git ignores (build folders) are left out; outside a git checkout, build* is.
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h'
else
    find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 -r clang-format --dry-run -Werror
