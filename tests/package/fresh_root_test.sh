#!/usr/bin/env bash
# fresh_root_test.sh SOURCE: a new user's first steps on a fresh Debian 12, with nothing installed
# beforehand. mmdebstrap makes a minimal root (--variant=apt) from this machine's own apt source;
# a copy of the tree as git has it (what a clone holds, uncommitted changes included) goes into it,
# and inside it:
#   - ./run installs what its list names and builds, and then starts the window on the demo
#     archive (on Qt's offscreen platform, as there is no display), which must still be up after
#     20 seconds;
#   - ./test's install step (the build, tests and packaging lists) and its configure and build,
#     the tests included.
# A package missing from packaging/packages.list fails one of them here, where a machine that
# has everything already cannot tell.
#
# Slow (a few minutes, most of it apt), labelled fresh_root; ./test leaves it out unless
# PARCELSCOPE_SLOW_TESTS=1. Exit status 77 (skipped) with a message when no root can be made: not
# root, no mmdebstrap (Debian: mmdebstrap), or mmdebstrap fails (no network to the mirror, say).
set -euo pipefail
source_dir=$(cd "$1" && pwd)
suite=${PARCELSCOPE_FRESH_SUITE:-bookworm}

skip() { echo "SKIPPED: $*" >&2; exit 77; }
[ "$(id -u)" = 0 ] || skip "making a Debian root takes root"
command -v mmdebstrap >/dev/null || skip "no mmdebstrap (Debian: mmdebstrap)"
sources=/etc/apt/sources.list.d/debian.sources
[ -f "$sources" ] || sources=/etc/apt/sources.list
[ -f "$sources" ] || skip "no apt source on this machine to make the root from"

scratch=$(mktemp -d)
root=$scratch/root
cleanup() {
  # Whatever a hook left mounted goes first, then the root.
  if [ -d "$root" ]; then
    for mount in $(awk -v root="$root" 'index($2, root) == 1 { print $2 }' /proc/mounts | sort -r); do
      umount -l "$mount" 2>/dev/null || true
    done
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The tree as a clone would have it.
tree=$scratch/tree
mkdir -p "$tree"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$tree") ||
  skip "cannot copy the source tree (not a git checkout?)"

start=$SECONDS
# The snapshot the machine's source may name is older than its Valid-Until: apt is told, as this
# machine's own apt is.
if ! mmdebstrap --variant=apt --aptopt='Acquire::Check-Valid-Until "false"' \
  --aptopt='Acquire::Check-Date "false"' "$suite" "$root" "$sources" >"$scratch/mmdebstrap.log" 2>&1; then
  tail -n 20 "$scratch/mmdebstrap.log" >&2
  skip "mmdebstrap could not make a $suite root from $sources"
fi
echo "a fresh $suite root in $((SECONDS - start)) s: $(chroot "$root" dpkg-query -W | wc -l) packages"
mkdir -p "$root/src"
cp -a "$tree" "$root/src/parcelscope"
# A kernel's file systems for apt, dpkg's triggers and the build; resolv.conf for the mirror.
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# The shared machine: four jobs for every build.
inside() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb \
    CMAKE_BUILD_PARALLEL_LEVEL=4 QT_QPA_PLATFORM=offscreen bash -c "cd /src/parcelscope && $1"
}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# ./run: its install and build (with --version, which the window program answers and ends), then
# the window on a fresh copy of the demo archive, which must still be up after 20 s.
start=$SECONDS
status=0
inside './run --version' >"$scratch/run.log" 2>&1 || status=$?
echo "./run's install and build in the fresh root: $((SECONDS - start)) s, exit status $status"
if [ "$status" != 0 ]; then
  tail -n 30 "$scratch/run.log" >&2
  fail "./run does not install and build in a fresh root"
else
  grep -q "installing Debian packages" "$scratch/run.log" || fail "./run did not say what it installs"
  grep -qx "Parcelscope [0-9.]*" "$scratch/run.log" || fail "./run --version: $(tail -n 3 "$scratch/run.log")"
  status=0
  inside 'timeout 20 ./run' >"$scratch/window.log" 2>&1 || status=$?
  if [ "$status" != 124 ]; then
    tail -n 30 "$scratch/window.log" >&2
    fail "./run's window did not stay up in a fresh root (exit status $status; 124, still running, wanted)"
  fi
fi

# ./test's install and build step, in a tree of its own.
start=$SECONDS
status=0
inside 'source packaging/packages.sh && parcelscope_install ./test build tests packaging &&
  cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARCELSCOPE_QT=ON \
    -DPARCELSCOPE_TESTS=ON -DPARCELSCOPE_WERROR=ON >/dev/null && cmake --build build-test' \
  >"$scratch/test.log" 2>&1 || status=$?
echo "./test's install and build in the fresh root: $((SECONDS - start)) s, exit status $status"
if [ "$status" != 0 ]; then
  tail -n 30 "$scratch/test.log" >&2
  fail "./test's install and build step fails in a fresh root"
fi

((failures == 0)) || exit 1
echo "a fresh $suite root: ./run installed, built and started the window; ./test's build step built everything"
