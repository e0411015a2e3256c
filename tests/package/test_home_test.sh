#!/usr/bin/env bash
# test_home_test.sh BUILD: every test ctest knows in BUILD runs with HOME and the XDG folders in
# BUILD's test home, so none writes into the user's own (Qt's settings, the journals' state folder,
# what Wine or a desktop tool leaves). A folder of tests whose CMakeLists does not defer
# parcelscope_test_environment() shows here before anyone's home does.
set -euo pipefail
build=$(cd "$1" && pwd)
home=$build/test-home

listing=$(ctest --test-dir "$build" -N -V 2>/dev/null)
missing=$(awk -v home="$home" '
  /^ *Test +#[0-9]+: / { n = $2; sub(/^#/, "", n); sub(/:$/, "", n); name[n] = $3 }
  $1 ~ /^[0-9]+:$/ { n = $1; sub(/:$/, "", n)
    for (v in want) if (index($0, n ":  " v "=" want[v]) == 1) seen[n, v] = 1 }
  BEGIN { want["HOME"] = home; want["XDG_CONFIG_HOME"] = home "/.config"; want["XDG_DATA_HOME"] = home "/.local/share"
          want["XDG_CACHE_HOME"] = home "/.cache"; want["XDG_STATE_HOME"] = "" }
  END { for (n in name) for (v in want) if (!seen[n, v]) { print name[n] " (" v ")"; break } }' <<<"$listing" | sort)
count=$(grep -cE '^ *Test +#[0-9]+: ' <<<"$listing" || true)
((count > 0)) || { echo "FAIL: ctest lists no test in $build" >&2; exit 1; }
[ -z "$missing" ] || { echo "FAIL: tests whose home is not $home:" >&2; echo "$missing" >&2; exit 1; }
echo "every test of $build has its HOME and XDG folders under $home"
