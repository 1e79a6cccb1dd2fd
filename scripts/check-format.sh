#!/usr/bin/env bash
# Checks that every C++ file of the project matches its .clang-format; prints the files that do
# not, and how to mend them.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . \( -name 'build*' -o -name node_modules \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
format="$(command -v clang-format-14 || command -v clang-format)"
if ! "$format" --dry-run -Werror "${files[@]}" 2>/dev/null; then
  "$format" --dry-run "${files[@]}" 2>&1 | grep -oE '^[^: ]+\.(cpp|h):[0-9]+:' | cut -d: -f1 |
    sort -u | sed 's/^/  not formatted: /' >&2
  echo "run: clang-format -i FILE..." >&2
  exit 1
fi
echo "all ${#files[@]} C++ files match .clang-format"
