#!/usr/bin/env bash
# script_ids_test.sh SOURCE MAN-PAGE: parcelscope-script(1) lists every window, command and control
# id that resources/resources.h defines, and OK and Cancel, so that a script's writer needs no
# source. The menu resource, the icon and the accelerator table are no ids a script names.
set -euo pipefail
source_dir=$1 page=$2

ids=$(sed -n 's/^constexpr int \(ID[CDM]_[A-Z_]*\) = \([0-9]*\);.*/\1 \2/p' "$source_dir/resources/resources.h" |
  grep -v '^IDM_MAIN ')
ids+=$'\n'$(sed -n 's/^constexpr int \(IDOK\|IDCANCEL\) = \([0-9]*\);.*/\1 \2/p' "$source_dir/platform/win.h")
[ "$(wc -l <<<"$ids")" -gt 20 ] || { echo "FAIL: found too few ids in resources.h: $ids" >&2; exit 1; }

# The numbers the page gives under IDS, each at the start of an entry.
listed=$(sed -n '/^\.SH IDS/,/^\.SH /p' "$page" | sed -n 's/^\.B \([0-9 ]*\)$/\1/p' | tr ' ' '\n' | sort -u)
failures=0
while read -r name number; do
  grep -qx "$number" <<<"$listed" || { echo "FAIL: $name ($number) is not under IDS in $page" >&2; failures=1; }
done <<<"$ids"
((failures == 0)) || exit 1
echo "every id of resources.h is in $(basename "$page")"
