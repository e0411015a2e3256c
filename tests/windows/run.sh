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

# The parts, by job, beside this script.
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/run_setup.sh"
source "$here/run_programs.sh"
source "$here/run_cli.sh"
source "$here/run_window.sh"

command=${1:-}
shift || true
case "$command" in
  build) run_build "$@" ;;
  test) run_test "$@" ;;
  smoke) run_smoke "$@" ;;
  manifest) run_manifest "$@" ;;
  scenarios) run_scenarios "$@" ;;
  cli) run_cli "$@" ;;
  codepages) run_codepages "$@" ;;
  fill) run_fill "$@" ;;
  looks) run_looks "$@" ;;
  documents) run_documents "$@" ;;
  dragout) run_dragout "$@" ;;
  expect) run_expect "$@" ;;
  expect-here) run_expect_here "$@" ;;
  *)
    echo "usage: run.sh build SOURCE BUILD [-D...] | test BUILD EXE [ARGS...] | smoke BUILD | manifest BUILD | scenarios BUILD TEST [ARGS...] | cli BUILD | expect BUILD SCRIPT..." >&2
    exit 2
    ;;
esac
