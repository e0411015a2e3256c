#!/usr/bin/env bash
# deb_test.sh BUILD VERSION: builds the Debian package of BUILD as the README says, checks it with
# lintian, builds it again under another umask and a later time and wants the same bytes, installs
# it, runs the installed parcelscope-cli, removes it and looks for anything left behind.
#
# As root, and with no parcelscope installed already, it goes through apt and dpkg on this system,
# so the package's own dependencies and the desktop's triggers are part of the test; otherwise it
# unpacks into a scratch root. Exit status 77 (skipped) when dpkg-deb, dpkg-shlibdeps or lintian is
# missing; ./test installs them.
set -euo pipefail
build=$1 version=$2

for tool in dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: no $tool (Debian: dpkg-dev, lintian)" >&2; exit 77; }
done

scratch=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then apt_get purge parcelscope >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Other builds on this machine may be installing packages: wait for dpkg's lock instead of failing.
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"; }

arch=$(dpkg --print-architecture)
name=parcelscope_${version}_$arch.deb
cmake --build "$build" --target package >"$scratch/package.log" 2>&1 ||
  { cat "$scratch/package.log" >&2; echo "FAIL: cmake --build $build --target package" >&2; exit 1; }
deb=$build/$name
[ -f "$deb" ] || { echo "FAIL: the package is not $deb" >&2; ls "$build"/*.deb >&2 || true; exit 1; }
cp "$deb" "$scratch/first.deb"

# The same commit packed again, by a builder with another umask and a minute later, gives the
# same bytes.
sleep 1
(umask 077 && cpack --config "$build/CPackConfig.cmake" -B "$scratch/again" >"$scratch/again.log" 2>&1) ||
  { cat "$scratch/again.log" >&2; fail "the second package build"; }
cmp "$scratch/first.deb" "$scratch/again/$name" ||
  fail "two builds of one commit differ (diffoscope $scratch/first.deb $scratch/again/$name)"

# No error and no warning; information tags (the hardening a distribution's build flags add) are
# for whoever builds the package for a distribution. Lintian says so on standard error when it runs
# as root.
report=$(lintian --tag-display-limit 0 "$scratch/first.deb" 2>/dev/null) || true
bad=$(grep -E '^[EW]: ' <<<"$report" || true)
[ -z "$bad" ] || fail "lintian: $bad"

fields=$(dpkg-deb --field "$scratch/first.deb" Package Version Architecture Depends)
grep -qx "Version: $version" <<<"$fields" || fail "the package's version: $fields"
# Depends is worked out from the programs' libraries: the C++ runtime and Qt at least.
for library in libstdc++6 libqt6widgets6; do
  grep -q "^Depends:.*\b$library\b" <<<"$fields" || fail "Depends has no $library: $fields"
done
contents=$(dpkg-deb --contents "$scratch/first.deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in /usr/bin/parcelscope /usr/bin/parcelscope-cli /usr/bin/parcelscope-script \
  /usr/share/man/man1/parcelscope.1.gz /usr/share/man/man1/parcelscope-cli.1.gz \
  /usr/share/man/man1/parcelscope-script.1.gz /usr/share/doc/parcelscope/copyright \
  /usr/share/doc/parcelscope/changelog.gz /usr/share/applications/org.parcelscope.Parcelscope.desktop \
  /usr/share/metainfo/org.parcelscope.Parcelscope.metainfo.xml /usr/share/mime/packages/parcelscope.xml \
  /usr/share/icons/hicolor/scalable/apps/parcelscope.svg /usr/share/parcelscope/demo.gob; do
  grep -qx "$path" <<<"$contents" || fail "not in the package: $path"
done

# The changelog's newest entry is this version, NEWS's newest release.
changelog=$(dpkg-deb --fsys-tarfile "$scratch/first.deb" | tar -xO ./usr/share/doc/parcelscope/changelog.gz | zcat) ||
  fail "no changelog in the package"
[ "$(head -n 1 <<<"$changelog")" = "parcelscope ($version) unstable; urgency=medium" ] ||
  fail "the changelog's newest entry: $(head -n 1 <<<"$changelog")"

# Install: through apt when this may change the system, else unpacked into a scratch root.
if [ "$(id -u)" = 0 ] && ! dpkg-query -W -f='${Status}' parcelscope 2>/dev/null | grep -q 'install ok installed'; then
  root=
  apt_get install "$scratch/first.deb" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; echo "FAIL: apt-get install of the package" >&2; exit 1; }
  installed=1
  echo "installed with apt-get install (dpkg -i)"
else
  root=$scratch/root
  dpkg-deb -x "$scratch/first.deb" "$root"
  echo "unpacked into a scratch root (not root, or parcelscope is already installed here)"
fi

cli=$root/usr/bin/parcelscope-cli
out=$("$cli" --version) || fail "the installed parcelscope-cli --version"
[ "$(head -n 1 <<<"$out")" = "Parcelscope $version" ] || fail "the installed parcelscope-cli --version says: $out"
grep -q "MIT licence" <<<"$out" || fail "parcelscope-cli --version names no licence: $out"
out=$("$cli" list "$root/usr/share/parcelscope/demo.gob") || fail "parcelscope-cli list of the installed demo"
grep -qxF 'Sounds\beep.wav' <<<"$out" || fail "the installed demo lists: $out"
if ((installed)); then
  # The desktop's triggers ran: the MIME database knows the type, man finds the pages.
  grep -qx application/x-gob /usr/share/mime/types || fail "the MIME database has no application/x-gob after the install"
  man -w parcelscope-cli >/dev/null 2>&1 || fail "man does not find parcelscope-cli"

  apt_get purge parcelscope >"$scratch/remove.log" 2>&1 ||
    { cat "$scratch/remove.log" >&2; fail "apt-get purge parcelscope"; }
  installed=0
  dpkg-query -W -f='${Status}' parcelscope 2>/dev/null | grep -q 'install ok installed' && fail "parcelscope is still installed"
  while read -r path; do
    [ -z "$path" ] || [ -d "$path" ] || [ ! -e "$path" ] || fail "left behind: $path"
  done <<<"$contents"
  for folder in /usr/share/parcelscope /usr/share/doc/parcelscope; do
    [ ! -e "$folder" ] || fail "left behind: $folder"
  done
  grep -qx application/x-gob /usr/share/mime/types && fail "the MIME database still has application/x-gob"
fi

((failures == 0)) || exit 1
echo "$name: lintian clean, the same bytes twice, installed, ran and removed"
