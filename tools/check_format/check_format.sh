#!/usr/bin/env bash
# Every tracked C++ source and header as the repository's .clang-format lays it out. Prints each
# file that differs, with the lines clang-format would change, and exits 1 when any does.
# Usage: check_format.sh [CLANG_FORMAT]   (default: clang-format on PATH)
set -u
cd "$(dirname "$0")/../.."
format=${1:-clang-format}
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check_format: $format is not installed" >&2
  exit 2
fi
bad=0
while IFS= read -r -d '' f; do
  if ! "$format" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - >/tmp/check_format.$$ 2>&1; then
    echo "not formatted: $f"
    head -n 20 /tmp/check_format.$$
    bad=1
  fi
done < <(git ls-files -z -- '*.cpp' '*.h' '*.cc' '*.hpp')
rm -f /tmp/check_format.$$
if [ $bad = 0 ]; then echo "format: every C++ file as .clang-format lays it out"; fi
exit $bad
