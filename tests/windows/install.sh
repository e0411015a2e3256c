#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need: the MinGW-w64 cross compiler,
# CLI11's headers (the same for every system), Wine with its 32-bit half, Xvfb for a display, and the
# locales' sources from which the code-page test makes a Russian locale of its own. A failure here never fails ./test: the
# Windows tests then report themselves skipped, and this says why.
set -uo pipefail

# The packages are the "windows" purpose of the project's one list; wine32:i386 needs the i386
# architecture, which is said before it is added.
source "$(dirname "$0")/../../packaging/packages.sh"
if ! parcelscope_install "Windows build" windows; then
  echo "Windows build: the Windows tests will be skipped." >&2
fi
exit 0
