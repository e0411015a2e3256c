#!/usr/bin/env bash
# versions_test.sh SOURCE BUILD VERSION: every place a user reads the version agrees with the
# project's one version and with NEWS, whose newest release section is this version's:
#   - NEWS starts with "Unreleased", and then "VERSION (YYYY-MM-DD)";
#   - --version of parcelscope, parcelscope-script and parcelscope-cli says "Parcelscope VERSION";
#   - the version block holds VERSION as four numbers (1.1.0 is 1.1.0.0) and VERSION as the
#     product's;
#   - About says "Parcelscope MAJOR.MINOR", the credit and the date of the release, and the
#     scenario table that shows About says the same;
#   - the metainfo's newest release is VERSION on that date, and every man page carries VERSION and
#     the date.
# The Debian changelog and the packages' names are package.deb's.
set -euo pipefail
source_dir=$(cd "$1" && pwd) build=$(cd "$2" && pwd) version=$3

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The section headings of NEWS: the lines above a line of dashes.
mapfile -t headings < <(awk 'NR > 1 && /^---+$/ && previous != "" { print previous } { previous = $0 }' "$source_dir/NEWS")
[ "${headings[0]:-}" = Unreleased ] || fail "NEWS does not start with the Unreleased section: ${headings[0]:-nothing}"
newest=${headings[1]:-}
[[ "$newest" =~ ^([0-9][0-9.]*)\ \(([0-9]{4}-[0-9]{2}-[0-9]{2})\)$ ]] ||
  { echo "FAIL: NEWS's newest release is not \"VERSION (YYYY-MM-DD)\": $newest" >&2; exit 1; }
[ "${BASH_REMATCH[1]}" = "$version" ] ||
  fail "NEWS's newest release is ${BASH_REMATCH[1]}, the project's version $version"
date=${BASH_REMATCH[2]}
long_date=$(LC_ALL=C date -u -d "$date" '+%B %-d, %Y')
for heading in "${headings[@]:1}"; do
  [[ "$heading" =~ ^[0-9][0-9.]*\ \([0-9]{4}-[0-9]{2}-[0-9]{2}\)$ ]] || fail "a NEWS section that is no release: $heading"
done
# Releases newest first, each section grouped as New, Changed and Fixed.
previous=
for heading in "${headings[@]:1}"; do
  release=${heading%% *}
  if [ -n "$previous" ] && [ "$(printf '%s\n%s\n' "$release" "$previous" | sort -V | tail -n 1)" != "$previous" ]; then
    fail "NEWS lists $release after $previous"
  fi
  previous=$release
done
groups=$(grep -vE '^(New|Changed|Fixed):$' "$source_dir/NEWS" | grep -E '^[A-Z][a-z]+:$' || true)
[ -z "$groups" ] || fail "NEWS has groups other than New, Changed and Fixed: $groups"

for program in parcelscope parcelscope-script parcelscope-cli; do
  out=$(QT_QPA_PLATFORM=offscreen "$build/$program" --version 2>&1) || fail "$program --version: $out"
  [ "$(head -n 1 <<<"$out")" = "Parcelscope $version" ] || fail "$program --version says: $out"
done

IFS=. read -r major minor patch tweak <<<"$version"
four=$major.$minor.${patch:-0}.${tweak:-0}
"$build/parcelscope-rc" "$scratch/parcelscope.rc" "$scratch/parcelscope.ico"
for line in "FILEVERSION ${four//./,}" "PRODUCTVERSION ${four//./,}" "VALUE \"FileVersion\", \"$four\"" \
  "VALUE \"ProductVersion\", \"$version\""; do
  grep -qF "$line" "$scratch/parcelscope.rc" || fail "the version block has no $line: $(grep -i version "$scratch/parcelscope.rc")"
done

about="box \"About Parcelscope\" none ok \"Parcelscope $major.$minor\\nWritten by the Parcelscope developers\\n$long_date\""
out=$(printf 'start\nmenu 40005\n' | "$build/parcelscope-script" 2>&1) || fail "parcelscope-script on Help > About: $out"
grep -qxF "$about" <<<"$out" || fail "About says: $(grep '^box' <<<"$out"), not $about"
grep -qxF "$about" "$source_dir/tests/scenarios/main_window.scn" ||
  fail "tests/scenarios/main_window.scn shows About otherwise than $about"

metainfo=$(ls "$build"/desktop/*.metainfo.xml)
first=$(grep -m 1 -o '<release [^>]*>' "$metainfo")
[ "$first" = "<release version=\"$version\" date=\"$date\">" ] || fail "the metainfo's newest release: $first"

for page in "$build"/desktop/*.1; do
  th=$(head -n 1 "$page")
  [ "$th" = ".TH $(basename "$page" .1 | tr a-z A-Z) 1 \"$date\" \"Parcelscope $version\" \"User Commands\"" ] ||
    fail "$(basename "$page"): $th"
done

((failures == 0)) || exit 1
echo "Parcelscope $version of $date, as NEWS has it: --version, the version block ($four), About, the scenario table, the metainfo and the man pages"
