# Sourced by run.sh: what the tests need installed, the Wine prefix, the display each runs on, and
# the folder a script runs in.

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
# The start of a case on the built programs: the tools, each program named (in BUILD), and the
# Wine prefix of BUILD.
wine_case() {
  local build=$1 program
  shift
  need_compiler
  need_wine
  for program in "$@"; do need_built "$build/$program"; done
  use_prefix "$build"
}

# work: an empty folder of the case's own, made anew.
fresh_work() {
  work=$1
  rm -rf "$work" && mkdir -p "$work"
}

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
