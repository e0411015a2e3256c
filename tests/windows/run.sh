#!/usr/bin/env bash
# The Windows build and its tests under Wine, as ctest runs them from the Linux build:
#
#   run.sh build SOURCE BUILD [-D...]  cross-compiles the Windows tree SOURCE into BUILD
#   run.sh test BUILD EXE [ARGS...]    runs BUILD/EXE under Wine (a GoogleTest program)
#   run.sh smoke BUILD                 checks that BUILD/parcelscope.exe holds every resource of
#                                      parcelscope.rc, that both programs carry the icon in every
#                                      size and a version block with the usual fields, starts it on
#                                      an archive and checks that its window comes up titled for it
#                                      with the program's icons and answers Alt+A
#   run.sh manifest BUILD              checks that BUILD's three programs
#                                      hold the manifest (Common Controls 6, per-monitor DPI
#                                      awareness, the supported versions of Windows) and that the
#                                      Release programs have no debug sections
#   run.sh scenarios BUILD TEST [ARGS...]
#                                      runs TEST (windows_scenario_test, a Linux program) on a display
#                                      with the prefix, for every scenario table through
#                                      BUILD/parcelscope-script.exe
#   run.sh cli BUILD                   a few cases of BUILD/parcelscope-cli.exe: list, extract (a link
#                                      in the way and a name Windows would change refused), add of a
#                                      tree (a link inside not followed), delete, rename, new, help,
#                                      patterns, --json, extract -O and into a folder it makes, create
#                                      and its round trip, add -u, many renames, and the lock another
#                                      Parcelscope holds (probe.exe hold)
#   run.sh codepages BUILD             the names of an archive beyond ASCII (Windows-1252) and a file
#                                      name outside every such code page (Cyrillic), through the CLI
#                                      (extract, list, add, paths past MAX_PATH), Export All in the
#                                      window and the window's own list box, on a prefix in code page
#                                      1252 and on one in 1251
#   run.sh fill BUILD                  a directory of 10,000 files shown in the window's file list on
#                                      screen, timed against the fair reference of the same fill that
#                                      probe.exe makes in a list box of its own; fails past 4 times it
#   run.sh looks BUILD                 the window maximised, made small and grown again, and Preview
#                                      of a text and of a BMP, each time with a screenshot (in
#                                      BUILD/looks) and a look at every control: shown where it should
#                                      be, drawn, the text viewer in a fixed-pitch font
#   run.sh documents BUILD             parcelscope.exe started without an archive in its own folder
#                                      opens the Open dialog in the user's Documents; started in a
#                                      folder of the user's, in that folder
#   run.sh dragout BUILD               a real mouse drag of a file from the window's file list onto a
#                                      window that takes files through OLE as Explorer does, and the
#                                      file list's tooltip, for a name beyond ASCII
#   run.sh expect BUILD SCRIPT...      runs each Windows-only script through parcelscope-script.exe
#                                      and compares with SCRIPT's .expected file ($dir: the folder as
#                                      the folder list shows it), with drive D: mapped to the
#                                      folder's "drive"; each line "PATH BYTES" of SCRIPT's .files
#                                      names a file the run must leave (BYTES as printf %b reads them)
#
# Exit status 77 (ctest's "skipped") when the cross compiler or Wine is not installed; ./test
# installs both (tests/windows/install.sh).
set -euo pipefail

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

need_compiler() {
  command -v i686-w64-mingw32-g++ >/dev/null || skip "no i686-w64-mingw32-g++ (Debian: g++-mingw-w64-i686)"
}

need_wine() {
  command -v wine >/dev/null || skip "no wine (Debian: wine, wine32:i386)"
  command -v xvfb-run >/dev/null || skip "no xvfb-run (Debian: xvfb, xauth)"
  # The 32-bit half of Wine is what runs a PE32 program.
  [ -d /usr/lib/i386-linux-gnu/wine ] || skip "no 32-bit Wine (Debian: wine32:i386)"
}

# A Wine prefix of the build tree's own, never the user's ~/.wine; made once, on first use, for
# the HOME the tests have (the prefix's user folders link into it), and made again for another. The
# Mono and Gecko installers are switched off: they would ask a question nobody is there to answer,
# and so is the menu builder, which would put menu entries and icons into the desktop's folders. The
# windows live on a desktop of Wine's own inside the display: with no window manager on the display,
# every window that goes away would otherwise wait two seconds for the focus to come back.
use_prefix() {
  local build=$1
  export WINEPREFIX=$build/wineprefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINEARCH=win32
  if [ "$(cat "$WINEPREFIX/.parcelscope-ready" 2>/dev/null)" != "$HOME" ]; then
    rm -rf "$WINEPREFIX"
    echo "Making the Wine prefix $WINEPREFIX"
    xvfb-run -a wineboot --init >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 &&
      wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1 ||
      { echo "cannot configure the Wine prefix" >&2; exit 1; }
    wineserver --wait || true
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot did not make a prefix" >&2; exit 1; }
    printf '%s' "$HOME" >"$WINEPREFIX/.parcelscope-ready"
  fi
  # Wine makes the user's Documents, Desktop and the rest links to the Unix home; the tests' user
  # folders are folders of the prefix's own, so that nothing a test does reaches the real home.
  local folder
  for folder in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos,Templates}; do
    if [ -L "$folder" ]; then rm -f "$folder" && mkdir -p "$folder"; fi
  done
}

need_built() {
  [ -f "$1" ] || { echo "$1 was not built; see the windows.build test" >&2; exit 1; }
}

# Runs a command on a display of its own; the prefix's Wine server goes with it, so the next test
# starts from nothing that this one left running.
on_display() {
  local status=0
  wineserver --kill 2>/dev/null || true
  xvfb-run -a -s "-screen 0 1024x768x24" "$@" || status=$?
  wineserver --kill 2>/dev/null || true
  return "$status"
}

# The folder a script runs in: demo.gob (readme.txt "hello\n", sounds\click.wav "click"), a file
# that is no archive, a file to import and an empty folder.
make_fixture() {
  rm -rf "$1" && mkdir -p "$1/out"
  {
    printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x02\x00\x00\x00'
    printf '\x20\x01\x00\x00\x06\x00\x00\x00readme.txt'
    head -c 118 /dev/zero
    printf '\x26\x01\x00\x00\x05\x00\x00\x00sounds\\click.wav'
    head -c 112 /dev/zero
    printf 'hello\nclick'
  } >"$1/demo.gob"
  # An archive another tool made, with a name no Parcelscope on Windows stores.
  {
    printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x01\x00\x00\x00'
    printf '\x98\x00\x00\x00\x09\x00\x00\x00con\\new.txt'
    head -c 117 /dev/zero
    printf 'imported\n'
  } >"$1/devices.gob"
  printf 'imported\n' >"$1/new.txt"
  printf 'not an archive' >"$1/notgob.gob"
}

command=${1:-}
shift || true
case "$command" in
  build)
    source_dir=$1 build=$2
    shift 2
    need_compiler
    cmake --toolchain "$source_dir/cmake/mingw-i686.cmake" -S "$source_dir" -B "$build" -G Ninja \
      -DCMAKE_BUILD_TYPE=Release -DPARCELSCOPE_TESTS=ON "$@" >/dev/null
    cmake --build "$build" -j4
    ;;
  test)
    build=$1 exe=$2
    shift 2
    need_compiler
    need_wine
    need_built "$build/$exe"
    use_prefix "$build"
    on_display wine "$build/$exe" "$@"
    ;;
  smoke)
    build=$1
    need_compiler
    need_wine
    need_built "$build/parcelscope.exe"
    need_built "$build/probe.exe"
    use_prefix "$build"
    work=$build/smoke
    rm -rf "$work" && mkdir -p "$work"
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
    ;;
  manifest)
    build=$1
    need_compiler
    need_wine
    need_built "$build/parcelscope.exe"
    need_built "$build/probe.exe"
    use_prefix "$build"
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
    ;;
  scenarios)
    build=$1 runner=$2
    shift 2
    need_compiler
    need_wine
    need_built "$build/parcelscope-script.exe"
    need_built "$build/probe.exe"
    use_prefix "$build"
    [ "$(readlink -f "$WINEPREFIX/dosdevices/z:")" = / ] || { echo "drive Z: of $WINEPREFIX is not /" >&2; exit 1; }
    on_display "$runner" "$@"
    ;;
  cli)
    build=$1
    need_compiler
    need_wine
    need_built "$build/parcelscope-cli.exe"
    need_built "$build/probe.exe"
    use_prefix "$build"
    wineserver --kill 2>/dev/null || true
    # One Wine server for every command of this case, gone with it: a server that lingers after one
    # command and then goes was once met half-gone by the next ("recvmsg: Connection reset by peer").
    wineserver -p
    trap 'wineserver --kill 2>/dev/null || true' EXIT
    # Not $build/cli: that is the build tree of cli/, whose install rules the package target runs.
    work=$build/cli-test
    make_fixture "$work"
    cd "$work"
    cli="$build/parcelscope-cli.exe"
    failed=0
    # check NAME STATUS OUT ERR COMMAND...: the tool's exit status and its output, its lines ending
    # in CR LF as a Windows console program's text does.
    check() {
      local name=$1 status=$2 out=$3 err=$4 got=0
      shift 4
      wine "$cli" "$@" >"$work.out" 2>"$work.err" || got=$?
      if [ "$got" = "$status" ] && [ "$(cat "$work.out")" = "$(printf "$out")" ] &&
        [ "$(cat "$work.err")" = "$(printf "$err")" ]; then
        echo "parcelscope-cli.exe $*: as expected ($name)"
      else
        echo "parcelscope-cli.exe $*: $name: exit $got, wanted $status; output and errors:" >&2
        cat -A "$work.out" "$work.err" >&2
        failed=1
      fi
    }
    nl='\r\n'
    check "list" 0 "6 288 readme.txt${nl}5 294 sounds\\\\click.wav${nl}" "" list -l demo.gob
    # A Unix link to a folder in the way is a reparse point to Windows, and never written through.
    mkdir -p elsewhere && ln -s "$work/elsewhere" out/sounds
    check "a link in the way" 2 "" "parcelscope-cli: demo.gob: sounds\\\\click.wav: not extracted: cannot create the folder out\\\\sounds: something else is in its place${nl}" \
      extract demo.gob -C out sounds
    [ -z "$(ls elsewhere)" ] || { echo "extract wrote through out/sounds" >&2; failed=1; }
    rm out/sounds
    check "extract" 0 "" "" extract demo.gob -C out
    cmp -s out/readme.txt <(printf 'hello\n') && cmp -s out/sounds/click.wav <(printf click) ||
      { echo "extract did not write readme.txt and sounds/click.wav" >&2; failed=1; }
    mkdir -p tree/sub && printf one >tree/a.txt && printf two >tree/sub/b.txt && ln -s "$work/elsewhere" tree/link
    check "add a tree" 1 "" "parcelscope-cli: not added: tree\\\\link is a link (a reparse point)${nl}" add demo.gob -d new tree
    check "the tree added" 0 "readme.txt${nl}sounds\\\\click.wav${nl}new\\\\tree\\\\a.txt${nl}new\\\\tree\\\\sub\\\\b.txt${nl}" "" list demo.gob
    # Windows drops a trailing dot and takes CON for the console: such a name is not extracted, nor
    # stored by the tool in the first place.
    check "add as con" 2 "" "parcelscope-cli: The name 'con\\\\new.txt' cannot be kept on Windows: con is the name of a device. Nothing has been changed.${nl}" \
      add demo.gob -d con new.txt
    mkdir -p out2
    check "a device name" 2 "" "parcelscope-cli: devices.gob: con\\\\new.txt: not extracted: cannot be a file inside out2: con is the name of a device${nl}" \
      extract devices.gob -C out2 con
    # Names that leave no folder but that Windows will not keep: check says why, in Windows's terms.
    {
      printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x03\x00\x00\x00'
      printf '\xa8\x01\x00\x00\x01\x00\x00\x00aux.txt' && head -c 121 /dev/zero
      printf '\xa9\x01\x00\x00\x01\x00\x00\x00what?.txt' && head -c 119 /dev/zero
      printf '\xaa\x01\x00\x00\x01\x00\x00\x00trail.' && head -c 122 /dev/zero
      printf 'abc'
    } >windows-names.gob
    check "names Windows will not keep" 1 "entry 0 (aux.txt): the name cannot be kept on Windows: aux is the name of a device${nl}entry 1 (what?.txt): the name cannot be kept on Windows: a name cannot hold < > : \" \\\\ | ? * or a control character${nl}entry 2 (trail.): the name cannot be kept on Windows: Windows drops a dot or a blank at the end of a name${nl}" "" \
      check windows-names.gob
    check "delete" 0 "" "" delete demo.gob new/tree/a.txt new/tree/sub/b.txt
    check "rename" 0 "" "" rename demo.gob sounds/click.wav sounds/clack.wav
    check "after delete and rename" 0 "readme.txt${nl}sounds\\\\clack.wav${nl}" "" list demo.gob
    check "new" 0 "" "" new fresh.gob
    check "new over a file" 2 "" "parcelscope-cli: fresh.gob: not written: it exists; give -f to replace it${nl}" new fresh.gob
    # The command line of tar and zip: help everywhere, patterns, trees, standard output.
    for words in "help list" "list -h" "list --help"; do
      # shellcheck disable=SC2086
      wine "$cli" $words >"$work.out" 2>&1 || true
      [ "$(head -1 "$work.out" | tr -d '\r')" = "Usage: parcelscope-cli list ARCHIVE [-l] [-r] [--no-recursion] [--json] [-T FILE] [--null] [--literal] [NAME|DIR|PATTERN ...]" ] ||
        { echo "parcelscope-cli.exe $words is not list's help" >&2; failed=1; }
    done
    check "a pattern" 0 "sounds\\\\clack.wav${nl}" "" list demo.gob '*.WAV'
    check "a pattern that matches nothing" 2 "" "parcelscope-cli: demo.gob: *.mp3: no name matches it${nl}" list demo.gob '*.mp3'
    check "--json" 0 "[${nl}{\"name\": \"readme.txt\", \"length\": 6, \"offset\": 288}${nl}]${nl}" "" list --json --no-recursion demo.gob '<root>'
    check "no such archive" 2 "" "parcelscope-cli: none.gob: cannot open: No such file or directory${nl}" list none.gob
    # The bytes as they are: no line feed becomes CR LF on the way out.
    wine "$cli" extract -O demo.gob readme.txt sounds/clack.wav >"$work.bytes" 2>"$work.err" &&
      cmp -s "$work.bytes" <(printf 'hello\nclick') && [ ! -s "$work.err" ] ||
      { echo "extract -O did not give the entries' bytes alone:" >&2; cat -A "$work.bytes" "$work.err" >&2; failed=1; }
    check "a folder made with its parents" 0 "" "" extract demo.gob -C made/deeper sounds
    cmp -s made/deeper/sounds/clack.wav <(printf click) || { echo "extract -C did not make made\\deeper" >&2; failed=1; }
    mkdir -p tree2/a tree2/b tree2/.dot && printf one >tree2/a/same && printf two >tree2/b/same && printf d >tree2/.dot/f
    check "create" 0 ".dot\\\\f${nl}a\\\\same${nl}b\\\\same${nl}" "" create -v tree.gob -C tree2
    check "a flat extract of one file name twice" 1 "" \
      "parcelscope-cli: tree.gob: b\\\\same: not extracted: flat\\\\same already holds a\\\\same; give --overwrite to replace it${nl}" \
      extract -j tree.gob -C flat '*same'
    check "extract of create" 0 "" "" extract tree.gob -C tree3
    check "create of the extracted tree" 0 "" "" create tree4.gob -C tree3
    cmp -s tree.gob tree4.gob && diff -r tree2 tree3 >/dev/null ||
      { echo "create and extract do not give each other back" >&2; failed=1; }
    printf 'ONE' >tree3/a/SAME && printf new >tree3/n
    check "add -u" 0 "a\\\\same${nl}n${nl}" "" add -uv tree.gob -C tree3 a/SAME n
    check "replaced in its place, its bytes too" 0 "1 560 .dot\\\\f${nl}3 561 a\\\\same${nl}3 564 b\\\\same${nl}3 567 n${nl}" "" list -l tree.gob
    printf 'a/same\tc/one\r\nb/same\tc/two\r\n' >pairs.txt
    check "rename of many pairs" 0 "a\\\\same -> c\\\\one${nl}b\\\\same -> c\\\\two${nl}" "" rename -v tree.gob --from pairs.txt
    check "delete -r" 0 "c\\\\one${nl}c\\\\two${nl}" "" delete -rv tree.gob c
    # The read-only attribute keeps the archive as it is, as a file without write permission on
    # Linux; a program that reads the archive without letting it be replaced makes it in use.
    cp demo.gob readonly.gob
    wine attrib +r readonly.gob >/dev/null 2>&1 || chmod a-w readonly.gob
    cp readonly.gob readonly.before
    check "a read-only archive" 2 "" "parcelscope-cli: readonly.gob: not changed: cannot replace it: Permission denied${nl}" \
      add readonly.gob new.txt
    check "a read-only archive's delete" 2 "" "parcelscope-cli: readonly.gob: not changed: cannot replace it: Permission denied${nl}" \
      delete readonly.gob readme.txt
    cmp -s readonly.gob readonly.before || { echo "the read-only archive was changed" >&2; failed=1; }
    cp demo.gob shared.gob
    exec 4> >(wine "$build/probe.exe" share shared.gob >"$work.share")
    sharer=$!
    for _ in $(seq 300); do grep -q open "$work.share" 2>/dev/null && break; sleep 0.05; done
    check "a reader in the way" 2 "" "parcelscope-cli: shared.gob: not changed: in use by another program${nl}" add shared.gob new.txt
    exec 4>&-
    wait "$sharer" 2>/dev/null || true
    check "the reader gone" 0 "" "" add shared.gob new.txt
    # Another Parcelscope holding the writer's lock: the tool waits for it, then gives up.
    exec 3> >(wine "$build/probe.exe" hold demo.gob >"$work.lock")
    holder=$!
    for _ in $(seq 300); do grep -q locked "$work.lock" 2>/dev/null && break; sleep 0.05; done
    check "the lock held" 2 "" "parcelscope-cli: demo.gob: waiting: another program is changing it (--wait SECONDS to give up sooner)${nl}parcelscope-cli: demo.gob: not changed: in use by another program, which is changing it${nl}" delete demo.gob readme.txt
    # The holder lets go once its input ends; the server stays, so it is the holder that is waited for.
    exec 3>&-
    wait "$holder" 2>/dev/null || true
    check "the lock given up" 0 "" "" delete demo.gob readme.txt
    exit "$failed"
    ;;
  codepages)
    build=$1
    need_compiler
    need_wine
    need_built "$build/parcelscope-cli.exe"
    need_built "$build/parcelscope.exe"
    need_built "$build/parcelscope-script.exe"
    need_built "$build/probe.exe"
    use_prefix "$build"
    command -v localedef >/dev/null || skip "no localedef (Debian: locales)"
    # Wine takes the system's code page from the Unix locale: a Russian one of the test's own makes
    # the prefix a Windows in code page 1251 (and the OEM code page 866).
    locales=$build/locales
    [ -d "$locales/ru_RU.UTF-8" ] || { mkdir -p "$locales" && localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8" 2>/dev/null; } ||
      [ -d "$locales/ru_RU.UTF-8" ] || skip "localedef could not make ru_RU.UTF-8"
    failed=0
    for cp in 1252 1251; do
      work=$build/codepages/$cp
      rm -rf "$work" && mkdir -p "$work/exported"
      # Three names of the root and one of a directory, in Windows-1252 as Windows tools store them.
      {
        printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x04\x00\x00\x00'
        printf '\x30\x02\x00\x00\x05\x00\x00\x00\xfcber.txt' && head -c 120 /dev/zero
        printf '\x35\x02\x00\x00\x05\x00\x00\x00caf\xe9.txt' && head -c 120 /dev/zero
        printf '\x3a\x02\x00\x00\x05\x00\x00\x00\x80uro.txt' && head -c 120 /dev/zero
        printf '\x3f\x02\x00\x00\x06\x00\x00\x00Docs\\Caf\xe9 notes.txt' && head -c 109 /dev/zero
        printf 'uber\ncafe\neuro\nnotes\n'
      } >"$work/intl.gob"
      printf 'privet\n' >"$work/привет.txt"
      (
        cd "$work"
        # (bash itself has no such locale and would say so.)
        if [ "$cp" = 1251 ]; then export LOCPATH=$locales && { export LC_ALL=ru_RU.UTF-8; } 2>/dev/null; fi
        wineserver --kill 2>/dev/null || true
        cli="$build/parcelscope-cli.exe"
        bad=0
        pages=$(wine "$build/probe.exe" codepage | tr -d '\r')
        [ "${pages%% *}" = "$cp" ] || { echo "the prefix runs in code pages $pages, not $cp" >&2; exit 1; }
        wine "$cli" list intl.gob >list.out 2>list.err || bad=1
        [ "$(tr -d '\r' <list.out)" = "$(printf '%s\n' über.txt café.txt €uro.txt 'Docs\Café notes.txt')" ] ||
          { echo "code page $cp: list gives:" >&2; cat -A list.out list.err >&2; bad=1; }
        wine "$cli" extract intl.gob -C out >extract.out 2>&1 || { echo "code page $cp: extract failed:" >&2; cat extract.out >&2; bad=1; }
        for pair in "über.txt uber" "café.txt cafe" "€uro.txt euro" "Docs/Café notes.txt notes"; do
          cmp -s "out/${pair% *}" <(printf '%s\n' "${pair##* }") || { echo "code page $cp: extract did not write out/${pair% *}" >&2; bad=1; }
        done
        echo "code page $cp, extracted: $(cd out && find . -type f | sort | tr '\n' ' ')"
        cp intl.gob added.gob
        wine "$cli" add added.gob 'привет.txt' >add.out 2>&1 || { echo "code page $cp: add привет.txt failed:" >&2; cat add.out >&2; bad=1; }
        wine "$cli" extract added.gob -C out2 'привет.txt' >extract2.out 2>&1 && cmp -s out2/привет.txt привет.txt ||
          { echo "code page $cp: привет.txt did not come back out:" >&2; cat extract2.out >&2; bad=1; }
        # A folder past MAX_PATH: extracted into, and an archive there added to and listed.
        long=$(printf 'a%.0s' $(seq 120))
        deep="deep/$long/$long/$long"
        mkdir -p "$deep" && cp intl.gob "$deep/x.gob"
        wine "$cli" extract intl.gob -C "$deep/out" >long.out 2>&1 && cmp -s "$deep/out/café.txt" <(printf 'cafe\n') ||
          { echo "code page $cp: extract into a folder past MAX_PATH:" >&2; cat long.out >&2; bad=1; }
        wine "$cli" add "$deep/x.gob" 'привет.txt' >long.out 2>&1 && [ "$(wine "$cli" list "$deep/x.gob" | tr -d '\r' | tail -1)" = привет.txt ] ||
          { echo "code page $cp: add to an archive past MAX_PATH:" >&2; cat long.out >&2; bad=1; }
        # Export All in the window, into the folder "exported".
        printf 'start intl.gob\nclick 1004\ndblclick 1000 "[exported]"\nclick 1\nkey escape\n' >export.script
        on_display wine "$build/parcelscope-script.exe" export.script >export.out 2>&1 || { echo "code page $cp: Export All:" >&2; cat export.out >&2; bad=1; }
        [ "$(cd exported && ls | sort | tr '\n' ' ')" = "$(printf '%s\n' café.txt über.txt €uro.txt | sort | tr '\n' ' ')" ] ||
          { echo "code page $cp: Export All wrote: $(ls exported)" >&2; bad=1; }
        # File > Extract Archive in the window, into the folder "extracted".
        mkdir -p extracted
        printf 'start intl.gob\nmenu 40031\ndblclick 1000 "[extracted]"\nclick 1\n' >extract.script
        on_display wine "$build/parcelscope-script.exe" extract.script >extract-archive.out 2>&1 || true
        cmp -s 'extracted/Docs/Café notes.txt' <(printf 'notes\n') && cmp -s extracted/€uro.txt <(printf 'euro\n') ||
          { echo "code page $cp: Extract Archive wrote: $(cd extracted && find . -type f | tr '\n' ' ')" >&2; cat extract-archive.out >&2; bad=1; }
        # A drop of привет.txt in the window, and an archive in a folder named in Cyrillic opened
        # from the command line.
        mkdir -p 'Игры' && cp intl.gob 'Игры/dropped.gob'
        printf 'start Игры\\dropped.gob\ndrop привет.txt\nshow\n' >drop.script
        on_display wine "$build/parcelscope-script.exe" drop.script >drop.out 2>&1 || true
        grep -q '^title 102 "Parcelscope - dropped.gob"' drop.out && [ "$(wine "$cli" list 'Игры/dropped.gob' | tr -d '\r' | tail -1)" = привет.txt ] ||
          { echo "code page $cp: the drop of привет.txt on Игры\\dropped.gob:" >&2; cat drop.out >&2; bad=1; }
        # The window's own list box, as a person sees it.
        on_display bash -c '
          wine "$1/parcelscope.exe" intl.gob &
          wine "$1/probe.exe" items "Parcelscope - intl.gob" 1001 | tr -d "\r" >items.out
        ' items "$build"
        [ "$(sort items.out | tr '\n' ' ')" = "$(printf '%s\n' café.txt über.txt €uro.txt | sort | tr '\n' ' ')" ] ||
          { echo "code page $cp: the file list shows: $(cat items.out)" >&2; bad=1; }
        ((bad)) || echo "code page $cp: list, extract, add of привет.txt, paths past MAX_PATH, Export All, Extract Archive, a drop, a Cyrillic folder and the file list all name the files rightly"
        exit "$bad"
      ) || failed=1
    done
    exit "$failed"
    ;;
  fill)
    build=$1
    need_compiler
    need_wine
    need_built "$build/parcelscope.exe"
    need_built "$build/probe.exe"
    use_prefix "$build"
    work=$build/fill
    rm -rf "$work" && mkdir -p "$work"
    # Docs\file00000.txt to Docs\file09999.txt, one byte each, and readme.txt in the root.
    count=10000
    {
      printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00'
      printf "$(printf '\\x%02x' $(((count + 1) & 255)) $((((count + 1) >> 8) & 255)) 0 0)"
      data=$((16 + 136 * (count + 1)))
      for ((i = 0; i <= count; i++)); do
        at=$((data + i))
        printf "$(printf '\\x%02x' $((at & 255)) $(((at >> 8) & 255)) $(((at >> 16) & 255)) 0)\\x01\\x00\\x00\\x00"
        if ((i < count)); then name=$(printf 'Docs\\file%05d.txt' "$i"); else name=readme.txt; fi
        printf '%s' "$name"
        head -c $((128 - ${#name})) /dev/zero
      done
      head -c $((count + 1)) /dev/zero | tr '\0' x
    } >"$work/big.gob"
    cd "$work"
    on_display bash -c '
      wine "$1/parcelscope.exe" big.gob &
      wine "$1/probe.exe" wait "Parcelscope - big.gob" 60 >/dev/null || exit 1
      wine "$1/probe.exe" select "Parcelscope - big.gob" 1000 Docs 1001 | tr -d "\r" >shown.txt
      wine "$1/probe.exe" reference '"$count"' | tr -d "\r" >reference.txt
    ' fill "$build" 2>&1 | grep -v '^X connection' || true
    shown=$(cat shown.txt) reference=$(cat reference.txt)
    echo "the window showed Docs: $shown; the reference fill of $count names: $reference"
    [ "${shown#* ms, }" = "$count items" ] || { echo "the file list does not hold $count items" >&2; exit 1; }
    ms=${shown%% ms*} ref=${reference%% ms*}
    ((ms <= 4 * (ref > 25 ? ref : 25))) || { echo "the fill took more than 4 times the reference" >&2; exit 1; }
    ;;
  looks)
    build=$1
    need_compiler
    need_wine
    need_built "$build/parcelscope.exe"
    need_built "$build/probe.exe"
    use_prefix "$build"
    work=$build/looks
    rm -rf "$work" && mkdir -p "$work"
    # readme.txt, and pic.bmp: 32 by 32 pixels, red with a blue band, 24 bits.
    {
      printf 'BM\x36\x0c\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x20\x00\x00\x00\x20\x00\x00\x00'
      printf '\x01\x00\x18\x00\x00\x00\x00\x00\x00\x0c\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
      for ((y = 0; y < 32; y++)); do
        for ((x = 0; x < 32; x++)); do if ((y >= 12 && y < 20)); then printf '\xff\x00\x00'; else printf '\x00\x00\xff'; fi; done
      done
    } >"$work/pic.bmp"
    # "Wi": a wide letter and a narrow one, which take the same room only in a fixed-pitch font.
    printf 'Willow\nworld\n' >"$work/readme.txt"
    bmp=$(stat -c %s "$work/pic.bmp")
    {
      printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x02\x00\x00\x00'
      printf '\x20\x01\x00\x00\x0d\x00\x00\x00readme.txt' && head -c 118 /dev/zero
      printf "\\x2d\\x01\\x00\\x00$(printf '\\x%02x' $((bmp & 255)) $(((bmp >> 8) & 255)))\\x00\\x00pic.bmp" && head -c 121 /dev/zero
      cat "$work/readme.txt" "$work/pic.bmp"
    } >"$work/looks.gob"
    cd "$work"
    on_display bash -c '
      probe() { wine "$1/probe.exe" "${@:2}" | tr -d "\r"; }
      main="Parcelscope - looks.gob"
      wine "$1/parcelscope.exe" looks.gob &
      probe "$1" wait "$main" 60 >/dev/null || exit 1
      probe "$1" size "$main" max 0 && probe "$1" controls "$main" maximised.bmp >maximised.txt
      probe "$1" size "$main" 500 300 && probe "$1" size "$main" 900 650 && probe "$1" controls "$main" grown.bmp >grown.txt
      probe "$1" select "$main" 1001 readme.txt 1001 >/dev/null
      probe "$1" command "$main" 40002
      probe "$1" wait "Preview - readme.txt" 20 >/dev/null || exit 1
      probe "$1" size "Preview - readme.txt" 700 500 && probe "$1" controls "Preview - readme.txt" text.bmp >text.txt
      probe "$1" command "Preview - readme.txt" 1
      probe "$1" select "$main" 1001 pic.bmp 1001 >/dev/null
      probe "$1" command "$main" 40002
      probe "$1" wait "Preview - pic.bmp" 20 >/dev/null || exit 1
      probe "$1" size "Preview - pic.bmp" 600 450 && probe "$1" controls "Preview - pic.bmp" picture.bmp >picture.txt
      probe "$1" command "Preview - pic.bmp" 1
    ' looks "$build" 2>&1 | grep -v -e '^X connection' -e '^XIO:' -e 'after .* requests' || true
    failed=0
    # want FILE LINE...: each control line is in what probe saw
    want() {
      local file=$1
      shift
      for line in "$@"; do
        grep -q -- "^$line at " "$file" 2>/dev/null || { echo "$file: no \"$line\" in:" >&2; cat "$file" >&2; failed=1; }
      done
      if grep -q ' blank' "$file" 2>/dev/null; then echo "$file: a control is shown but not drawn:" >&2; cat "$file" >&2; failed=1; fi
    }
    for shot in maximised grown; do
      # The two lists, the five buttons and the status line.
      want $shot.txt "1000 ListBox shown drawn" "1001 ListBox shown drawn" "1002 Button shown drawn" "1003 Button shown drawn" \
        "1004 Button shown drawn" "1016 Button shown drawn" "1017 Button shown drawn" \
        "1015 Static shown drawn"
    done
    want text.txt "1100 Edit shown drawn fixed" "1104 Static hidden -"
    want picture.txt "1104 Static shown drawn" "1100 Edit hidden - fixed"
    ((failed)) || echo "maximised, grown again, Preview of a text and of a BMP: every control shown where it should be and drawn (screenshots in $work)"
    exit "$failed"
    ;;
  documents)
    build=$1
    need_compiler
    need_wine
    need_built "$build/parcelscope.exe"
    need_built "$build/probe.exe"
    use_prefix "$build"
    documents=$(winepath -u "$(wine cmd /c echo "%USERPROFILE%" 2>/dev/null | tr -d '\r')\\Documents" 2>/dev/null)
    [ -d "$documents" ] || { echo "no Documents folder in the prefix ($documents)" >&2; exit 1; }
    work=$build/documents
    rm -rf "$work" && mkdir -p "$work"
    # An archive of one entry, in Documents and in a folder of the user's, with names of their own.
    gob() {
      printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x01\x00\x00\x00'
      printf '\x98\x00\x00\x00\x06\x00\x00\x00readme.txt' && head -c 118 /dev/zero
      printf 'hello\n'
    }
    gob >"$documents/in-documents.gob"
    gob >"$work/in-work.gob"
    # opens FOLDER NAME: started without an archive in FOLDER, File > Open, NAME typed, Open: the
    # title that came, or nothing.
    opens() {
      # The dialog starts where this program's last one was left, whatever it is told: that is
      # forgotten first, as on a first run.
      wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\ComDlg32\LastVisitedMRU' /f >/dev/null 2>&1 || true
      # And the folder the program itself remembers for its Open dialog.
      wine reg delete 'HKCU\Software\Parcelscope\Folders' /f >/dev/null 2>&1 || true
      (cd "$1" && on_display bash -c '
        wine "$1/parcelscope.exe" &
        wine "$1/probe.exe" wait Parcelscope 60 >/dev/null || exit 1
        wine "$1/probe.exe" command Parcelscope 57601
        wine "$1/probe.exe" wait "Open GOB File" 20 >/dev/null || exit 1
        wine "$1/probe.exe" type "Open GOB File" 1148 "$2"
        wine "$1/probe.exe" command "Open GOB File" 1
        wine "$1/probe.exe" wait "Parcelscope - $2" 10 >/dev/null && echo "Parcelscope - $2"
      ' documents "$build" "$2" 2>/dev/null | tr -d '\r' | grep -v '^X connection' || true)
    }
    failed=0
    [ "$(opens "$build" in-documents.gob)" = "Parcelscope - in-documents.gob" ] ||
      { echo "started in its own folder, the Open dialog did not open in Documents" >&2; failed=1; }
    [ "$(opens "$work" in-work.gob)" = "Parcelscope - in-work.gob" ] ||
      { echo "started in a folder of the user's, the Open dialog did not open there" >&2; failed=1; }
    rm -f "$documents/in-documents.gob"
    ((failed)) || echo "the Open dialog opens in Documents when started in the program's folder, else in the current one"
    exit "$failed"
    ;;
  dragout)
    build=$1
    need_compiler
    need_wine
    need_built "$build/parcelscope.exe"
    need_built "$build/probe.exe"
    use_prefix "$build"
    work=$build/dragout
    rm -rf "$work" && mkdir -p "$work"
    # café.txt and €uro.txt, their names in Windows-1252.
    {
      printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x02\x00\x00\x00'
      printf '\x20\x01\x00\x00\x05\x00\x00\x00caf\xe9.txt' && head -c 120 /dev/zero
      printf '\x25\x01\x00\x00\x05\x00\x00\x00\x80uro.txt' && head -c 120 /dev/zero
      printf 'cafe\neuro\n'
    } >"$work/intl.gob"
    cd "$work"
    on_display bash -c '
      main="Parcelscope - intl.gob"
      wine "$1/parcelscope.exe" intl.gob &
      wine "$1/probe.exe" wait "$main" 60 >/dev/null || exit 1
      wine "$1/probe.exe" tip "$main" 1001 €uro.txt | tr -d "\r" >tip.txt
      wine "$1/probe.exe" catch 30 | tr -d "\r" >caught.txt &
      wine "$1/probe.exe" wait "Probe Drop" 20 >/dev/null || exit 1
      wine "$1/probe.exe" drag "$main" 1001 café.txt "Probe Drop"
      wait $!
    ' dragout "$build" 2>&1 | grep -av -e '^X connection' || true
    failed=0
    [ "$(cat caught.txt)" = "café.txt: cafe" ] || { echo "the drop took: $(cat caught.txt)" >&2; failed=1; }
    [ "$(cat tip.txt)" = "€uro.txt, 5 bytes" ] || { echo "the tooltip says: $(cat tip.txt)" >&2; failed=1; }
    ((failed)) || echo "café.txt dragged out with the mouse came as a file with its bytes; the tooltip of €uro.txt names it and its size"
    exit "$failed"
    ;;
  expect)
    build=$1
    need_compiler
    need_wine
    need_built "$build/parcelscope-script.exe"
    use_prefix "$build"
    on_display "$0" expect-here "$@"
    ;;
  expect-here)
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
    ;;
  *)
    echo "usage: run.sh build SOURCE BUILD [-D...] | test BUILD EXE [ARGS...] | smoke BUILD | manifest BUILD | scenarios BUILD TEST [ARGS...] | cli BUILD | expect BUILD SCRIPT..." >&2
    exit 2
    ;;
esac
