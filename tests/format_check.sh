#!/usr/bin/env bash
# Lists the C++ files whose layout differs from what .clang-format asks for, one a line, with how
# many of their lines clang-format would change; exits 1 when there is any, 0 when there is none,
# and 77 (skipped) without clang-format or outside a checkout.
# It changes no file. CLANG_FORMAT names the program (clang-format-14, else clang-format);
# arguments name the files to look at instead of every *.cpp and *.h the repository holds.
set -euo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-}
if [ -z "$format" ]; then
  if command -v clang-format-14 >/dev/null; then format=clang-format-14; else format=clang-format; fi
fi
if ! command -v "$format" >/dev/null; then
  echo "format_check: $format is not installed (apt-get install clang-format); skipped" >&2
  exit 77
fi
# The files are the repository's: outside a checkout (an unpacked source tarball) there is no list.
if (($# == 0)) && ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format_check: not in a git checkout; skipped" >&2
  exit 77
fi

if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi

differ=0
lines=0
for f in "${files[@]}"; do
  # The lines of the file that the formatted text does not keep as they are.
  changed=$("$format" --style=file "$f" | diff -- "$f" - | grep -c '^<' || true)
  if [ "$changed" -gt 0 ]; then
    echo "$f: $changed lines"
    differ=$((differ + 1))
    lines=$((lines + changed))
  fi
done
if ((differ)); then
  echo "format_check: $differ of ${#files[@]} files differ ($lines lines)" >&2
  exit 1
fi
