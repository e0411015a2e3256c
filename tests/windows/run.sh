#!/usr/bin/env bash
# The Windows build and its tests under Wine, as ctest runs them from the Linux build:
#
#   run.sh build SOURCE BUILD [-D...]  cross-compiles the Windows tree SOURCE into BUILD
#   run.sh test BUILD EXE [ARGS...]    runs BUILD/EXE under Wine (a GoogleTest program)
#   run.sh smoke BUILD                 starts BUILD/parcelscope.exe on an archive and checks that its
#                                      window comes up titled for it and answers Alt+A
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

# A Wine prefix of the build tree's own, never the user's ~/.wine; made once, on first use. The Mono
# and Gecko installers are switched off: they would ask a question nobody is there to answer.
use_prefix() {
  local build=$1
  export WINEPREFIX=$build/wineprefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win32
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    echo "Making the Wine prefix $WINEPREFIX"
    xvfb-run -a wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot did not make a prefix" >&2; exit 1; }
  fi
}

need_built() {
  [ -f "$1" ] || { echo "$1 was not built; see the windows.build test" >&2; exit 1; }
}

# Runs a command on a display of its own; the prefix's Wine server goes with it, so the next test
# starts from nothing that this one left running.
on_display() {
  local status=0
  xvfb-run -a -s "-screen 0 1024x768x24" "$@" || status=$?
  wineserver --kill 2>/dev/null || true
  return "$status"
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
    cmake --build "$build"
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
    cd "$work"
    on_display bash -c '
      set -u
      wine "$1/parcelscope.exe" x.gob &
      wine "$1/probe.exe" wait "Parcelscope - x.gob" 60 || exit 1
      wine "$1/probe.exe" alt "Parcelscope - x.gob" A || exit 1
      wine "$1/probe.exe" wait "Choose Directory" 20 || exit 1
      echo "parcelscope.exe x.gob: \"Parcelscope - x.gob\", and Alt+A opened \"Choose Directory\""
    ' smoke "$build"
    ;;
  *)
    echo "usage: run.sh build SOURCE BUILD [-D...] | test BUILD EXE [ARGS...] | smoke BUILD" >&2
    exit 2
    ;;
esac
