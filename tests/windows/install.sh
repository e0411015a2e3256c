#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need: the MinGW-w64 cross compiler,
# CLI11's headers (the same for every system), Wine with its 32-bit half, Xvfb for a display, and the
# locales' sources from which the code-page test makes a Russian locale of its own. A failure here never fails ./test: the
# Windows tests then report themselves skipped, and this says why.
set -uo pipefail

packages=(g++-mingw-w64-i686 libz-mingw-w64-dev libcli11-dev wine wine32:i386 xvfb xauth locales)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

if [ "$(id -u)" != 0 ]; then
  echo "Windows build: missing ${missing[*]}; the Windows tests will be skipped." >&2
  echo "Install them with: sudo dpkg --add-architecture i386 && sudo apt-get update &&" \
    "sudo apt-get install ${missing[*]}" >&2
  exit 0
fi

echo "Installing for the Windows build: ${missing[*]}"
start=$SECONDS
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386 || { echo "Windows build: cannot add the i386 architecture; its tests will be skipped." >&2; exit 0; }
fi
if ! apt-get update -qq ||
  ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null; then
  echo "Windows build: installing ${missing[*]} failed; the Windows tests will be skipped." >&2
  exit 0
fi
echo "Installed the Windows build's packages in $((SECONDS - start)) s"
