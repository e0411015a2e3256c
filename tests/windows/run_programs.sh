# Sourced by run.sh: the Windows tree cross-compiled, its GoogleTest programs under Wine, the
# programs' resources, icons, version block and manifest, and the scenario tables and the
# Windows-only scripts through parcelscope-script.exe.

run_build() {
  source_dir=$1 build=$2
  shift 2
  need_compiler
  cmake --toolchain "$source_dir/cmake/mingw-i686.cmake" -S "$source_dir" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DPARCELSCOPE_TESTS=ON "$@" >/dev/null
  cmake --build "$build" -j4
}

run_test() {
  build=$1 exe=$2
  shift 2
  wine_case "$build" "$exe"
  on_display wine "$build/$exe" "$@"
}

run_smoke() {
  build=$1
  wine_case "$build" parcelscope.exe probe.exe
  fresh_work "$build/smoke"
  # An archive of one entry, readme.txt: the header, one index record (its data at 152, 6 bytes,
  # the name padded to 128 bytes) and the data.
  {
    printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x01\x00\x00\x00'
    printf '\x98\x00\x00\x00\x06\x00\x00\x00readme.txt'
    head -c 118 /dev/zero
    printf 'hello\n'
  } >"$work/x.gob"
  # Every resource of the generated script is in the program, as windres compiled it.
  ids() { sed -n "s/^\([0-9][0-9]*\) $1\b.*/\1/p" "$build/parcelscope.rc" | sort -n | tr '\n' ' ' | sed 's/ $//'; }
  version=$(sed -n 's/.*VALUE "FileVersion", "\(.*\)"/\1/p' "$build/parcelscope.rc")
  # Icon group 1, the program's own icon in every size, comes first; then the templates' own.
  expected="dialogs $(ids DIALOG); menus $(ids MENUEX); icons 1 $(ids ICON); version $version"
  fields="CompanyName=The Parcelscope authors; LegalCopyright=Copyright (c) 2026 The Parcelscope authors, MIT licence"
  sizes="icon 1: 16x32 24x32 32x32 48x32 64x32 128x32 256x32"
  for exe in parcelscope.exe parcelscope-cli.exe; do
    found=$(wine "$build/probe.exe" resources "$(winepath -w "$build/$exe" 2>/dev/null)" | tr -d '\r')
    if [ "$exe" = parcelscope.exe ] && [ "$(head -n 1 <<<"$found")" != "$expected" ]; then
      echo "parcelscope.exe holds \"$found\"; parcelscope.rc has \"$expected\"" >&2
      exit 1
    fi
    [ "$exe" != parcelscope-cli.exe ] || grep -q "; version $version\$" <<<"$found" ||
      { echo "parcelscope-cli.exe has no version $version: $found" >&2; exit 1; }
    grep -qF "$fields; OriginalFilename=$exe; ProductName=Parcelscope" <<<"$found" ||
      { echo "$exe: its version block lacks the usual fields: $found" >&2; exit 1; }
    grep -qxF "$sizes" <<<"$found" || { echo "$exe: its icon is not \"$sizes\": $found" >&2; exit 1; }
    echo "$exe: $(tr '\n' ' ' <<<"$found")"
  done
  wineserver --kill 2>/dev/null || true
  cd "$work"
  on_display bash -c '
    set -u
    wine "$1/parcelscope.exe" x.gob &
    wine "$1/probe.exe" wait "Parcelscope - x.gob" 60 || exit 1
    icon=$(wine "$1/probe.exe" titleicon "Parcelscope - x.gob" "$(winepath -w "$1/parcelscope.exe" 2>/dev/null)" | tr -d "\r")
    [ "$icon" = "own icon" ] || { echo "the title bar does not show the program'"'"'s icon: $icon" >&2; exit 1; }
    wine "$1/probe.exe" alt "Parcelscope - x.gob" A || exit 1
    wine "$1/probe.exe" wait "Choose Directory" 20 || exit 1
    echo "parcelscope.exe x.gob: \"Parcelscope - x.gob\" with the program'"'"'s icon, and Alt+A opened \"Choose Directory\""
  ' smoke "$build"
}

run_manifest() {
  build=$1
  wine_case "$build" parcelscope.exe probe.exe
  failed=0
  for exe in parcelscope.exe parcelscope-script.exe parcelscope-cli.exe; do
    manifest=$(wine "$build/probe.exe" manifest "$(winepath -w "$build/$exe" 2>/dev/null)" | tr -d '\r')
    for wanted in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
      '>PerMonitorV2, PerMonitor</dpiAwareness>' '>true/pm</dpiAware>' \
      '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
      'level="asInvoker"'; do
      if ! grep -qF -- "$wanted" <<<"$manifest"; then
        echo "$exe: its manifest lacks $wanted; it holds: $manifest" >&2
        failed=1
      fi
    done
  done
  wineserver --kill 2>/dev/null || true
  for exe in parcelscope.exe parcelscope-cli.exe; do
    sections=$(i686-w64-mingw32-objdump -h "$build/$exe" | awk '$2 ~ /^\.debug/ {print $2}')
    if [ -n "$sections" ]; then
      echo "$exe carries debug sections:" $sections >&2
      failed=1
    fi
  done
  ((failed)) || echo "the programs hold the manifest; parcelscope.exe and parcelscope-cli.exe have no debug sections ($(stat -c %s "$build/parcelscope.exe") and $(stat -c %s "$build/parcelscope-cli.exe") bytes)"
  exit "$failed"
}

run_scenarios() {
  build=$1 runner=$2
  shift 2
  wine_case "$build" parcelscope-script.exe probe.exe
  [ "$(readlink -f "$WINEPREFIX/dosdevices/z:")" = / ] || { echo "drive Z: of $WINEPREFIX is not /" >&2; exit 1; }
  on_display "$runner" "$@"
}

run_expect() {
  build=$1
  wine_case "$build" parcelscope-script.exe
  on_display "$0" expect-here "$@"
}

run_expect_here() {
  build=$1
  shift
  use_prefix "$build"
  failed=0
  for script in "$@"; do
    name=$(basename "$script" .script)
    work=$build/expect/$name
    mkdir -p "$build/expect"
    make_fixture "$work"
    mkdir -p "$work/drive/games"
    # Wine's drives are the links in the prefix's dosdevices folder.
    ln -sfn "$work/drive" "$WINEPREFIX/dosdevices/d:"
    shown_dir=$(winepath -w "$work" 2>/dev/null | tr 'A-Z' 'a-z')
    status=0
    (cd "$work" && wine "$build/parcelscope-script.exe" "$(winepath -w "$script" 2>/dev/null)") \
      >"$build/expect/$name.out" 2>"$build/expect/$name.err" || status=$?
    rm -f "$WINEPREFIX/dosdevices/d:"
    echo "exit $status" >>"$build/expect/$name.out"
    sed "s#\$dir#$(printf '%s' "$shown_dir" | sed 's/[\\&#]/\\&/g')#g" "${script%.script}.expected" \
      >"$build/expect/$name.expected"
    files_ok=1
    if [ -f "${script%.script}.files" ]; then
      while read -r path bytes; do
        if ! cmp -s <(printf '%b' "$bytes") "$work/$path"; then
          echo "$name: $path does not hold \"$bytes\""
          files_ok=0
        fi
      done <"${script%.script}.files"
    fi
    if diff -u "$build/expect/$name.expected" "$build/expect/$name.out" &&
      ! grep -v '^X connection to .* broken' "$build/expect/$name.err" && ((files_ok)); then
      echo "$name: the expected transcript ($(($(wc -l <"$build/expect/$name.out") - 1)) lines)"
    else
      echo "$name: the transcript differs from ${script%.script}.expected"
      failed=1
    fi
  done
  exit "$failed"
}
