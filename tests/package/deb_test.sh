#!/usr/bin/env bash
# deb_test.sh BUILD VERSION: builds the two Debian packages of BUILD as the README says,
# parcelscope-cli (the command-line tool, no Qt) and parcelscope (the window, the script front end,
# the desktop's files, the demo); checks them with lintian and every program in them with
# hardening-check; builds them again under another umask and a later time and wants the same
# bytes; installs them, runs the installed programs, purges them and looks for anything left
# behind.
#
# As root, and with neither installed already, it goes through apt and dpkg on this system, so the
# packages' own dependencies and the desktop's triggers are part of the test; otherwise it unpacks
# into a scratch root. Exit status 77 (skipped) when dpkg-deb, dpkg-shlibdeps, lintian or
# hardening-check is missing; ./test installs them.
set -euo pipefail
build=$1 version=$2

for tool in dpkg-deb dpkg-shlibdeps lintian hardening-check; do
  command -v "$tool" >/dev/null ||
    { echo "SKIPPED: no $tool (Debian: dpkg-dev, lintian, devscripts)" >&2; exit 77; }
done

packages=(parcelscope-cli parcelscope)
scratch=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then apt_get purge "${packages[@]}" >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Other builds on this machine may be installing packages: wait for dpkg's lock instead of failing.
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"; }
is_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

arch=$(dpkg --print-architecture)
rm -f "$build"/parcelscope*_"$arch".deb
cmake --build "$build" --target package >"$scratch/package.log" 2>&1 ||
  { cat "$scratch/package.log" >&2; echo "FAIL: cmake --build $build --target package" >&2; exit 1; }
declare -A deb
for package in "${packages[@]}"; do
  name=${package}_${version}_$arch.deb
  [ -f "$build/$name" ] || { echo "FAIL: no $build/$name" >&2; ls "$build"/*.deb >&2 || true; exit 1; }
  cp "$build/$name" "$scratch/$name"
  deb[$package]=$scratch/$name
done
others=$(cd "$build" && ls ./*.deb | grep -vxF -e "./parcelscope-cli_${version}_$arch.deb" -e "./parcelscope_${version}_$arch.deb" || true)
[ -z "$others" ] || fail "the package target made more than the two packages: $others"

# The same commit packed again, by a builder with another umask and a minute later, gives the
# same bytes.
sleep 1
(umask 077 && cpack --config "$build/CPackConfig.cmake" -B "$scratch/again" >"$scratch/again.log" 2>&1) ||
  { cat "$scratch/again.log" >&2; fail "the second package build"; }
for package in "${packages[@]}"; do
  cmp "${deb[$package]}" "$scratch/again/$(basename "${deb[$package]}")" ||
    fail "two builds of one commit differ (diffoscope ${deb[$package]} $scratch/again/$(basename "${deb[$package]}"))"
done

# No error and no warning. Lintian says so on standard error when it runs as root.
report=$(lintian --tag-display-limit 0 "${deb[@]}" 2>/dev/null) || true
bad=$(grep -E '^[EW]: ' <<<"$report" || true)
[ -z "$bad" ] || fail "lintian: $bad"

declare -A contents
for package in "${packages[@]}"; do
  fields=$(dpkg-deb --field "${deb[$package]}" Package Version Architecture Depends Suggests)
  grep -qx "Package: $package" <<<"$fields" || fail "$package's name: $fields"
  grep -qx "Version: $version" <<<"$fields" || fail "$package's version: $fields"
  contents[$package]=$(dpkg-deb --contents "${deb[$package]}" | awk '{print $6}' | sed 's|^\./|/|')

  # Every program: PIE, stack protector, fortified calls, RELRO and immediate binding. Control-flow
  # protection is left out: Debian 12's own start files carry no mark of it, so no program linked
  # there can have it.
  root=$scratch/unpacked-$package
  dpkg-deb -x "${deb[$package]}" "$root"
  for program in "$root"/usr/bin/*; do
    out=$(hardening-check --nocfprotection "$program" 2>&1) || fail "hardening-check $package: $out"
  done
  changelog=$(zcat "$root/usr/share/doc/$package/changelog.gz") || fail "$package has no changelog"
  [ "$(head -n 1 <<<"$changelog")" = "$package ($version) unstable; urgency=medium" ] ||
    fail "$package's changelog starts: $(head -n 1 <<<"$changelog")"
  [ -f "$root/usr/share/doc/$package/copyright" ] || fail "$package has no copyright file"
done

# The command-line tool brings no Qt, no X11 and no ICU, itself or through what it depends on.
cli_fields=$(dpkg-deb --field "${deb[parcelscope-cli]}" Depends Suggests)
grep -qx "Suggests: bash-completion" <<<"$cli_fields" || fail "parcelscope-cli does not suggest bash-completion: $cli_fields"
cli_depends=$(sed -n 's/^Depends: //p' <<<"$cli_fields" | sed -E 's/ \([^)]*\)//g; s/, /\n/g')
pulled=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances $cli_depends 2>/dev/null | grep -v '^ ' | grep -iE 'qt|libx11|libicu' || true)
[ -z "$pulled" ] || fail "parcelscope-cli pulls in: $(tr '\n' ' ' <<<"$pulled")"
# The window's Depends comes from what it links: the C++ runtime and Qt at least.
window_depends=$(dpkg-deb --field "${deb[parcelscope]}" Depends)
for library in libstdc++6 libqt6widgets6; do
  grep -q "\b$library\b" <<<"$window_depends" || fail "parcelscope's Depends has no $library: $window_depends"
done

for path in /usr/bin/parcelscope-cli /usr/share/man/man1/parcelscope-cli.1.gz \
  /usr/share/bash-completion/completions/parcelscope-cli /usr/share/zsh/site-functions/_parcelscope-cli \
  /usr/share/fish/vendor_completions.d/parcelscope-cli.fish; do
  grep -qx "$path" <<<"${contents[parcelscope-cli]}" || fail "not in parcelscope-cli: $path"
done
for path in /usr/bin/parcelscope /usr/bin/parcelscope-script /usr/share/man/man1/parcelscope.1.gz \
  /usr/share/man/man1/parcelscope-script.1.gz /usr/share/applications/org.parcelscope.Parcelscope.desktop \
  /usr/share/metainfo/org.parcelscope.Parcelscope.metainfo.xml /usr/share/mime/packages/parcelscope.xml \
  /usr/share/icons/hicolor/scalable/apps/parcelscope.svg /usr/share/parcelscope/demo.gob; do
  grep -qx "$path" <<<"${contents[parcelscope]}" || fail "not in parcelscope: $path"
done
# No file is in both, which dpkg would refuse.
both=$(comm -12 <(grep -v '/$' <<<"${contents[parcelscope-cli]}" | sort) <(grep -v '/$' <<<"${contents[parcelscope]}" | sort))
[ -z "$both" ] || fail "in both packages: $both"

# Install: through apt when this may change the system, else unpacked into a scratch root.
if [ "$(id -u)" = 0 ] && ! is_installed parcelscope && ! is_installed parcelscope-cli; then
  root=
  apt_get install "${deb[parcelscope-cli]}" "${deb[parcelscope]}" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; echo "FAIL: apt-get install of the packages" >&2; exit 1; }
  installed=1
  echo "installed with apt-get install (dpkg -i)"
else
  root=$scratch/root
  for package in "${packages[@]}"; do dpkg-deb -x "${deb[$package]}" "$root"; done
  echo "unpacked into a scratch root (not root, or parcelscope is already installed here)"
fi

demo=$root/usr/share/parcelscope/demo.gob
cli=$root/usr/bin/parcelscope-cli
out=$("$cli" --version) || fail "the installed parcelscope-cli --version"
[ "$(head -n 1 <<<"$out")" = "Parcelscope $version" ] || fail "the installed parcelscope-cli --version says: $out"
grep -q "MIT licence" <<<"$out" || fail "parcelscope-cli --version names no licence: $out"
out=$("$cli" list "$demo") || fail "parcelscope-cli list of the installed demo"
grep -qxF 'Sounds\beep.wav' <<<"$out" || fail "the installed demo lists: $out"
out=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/parcelscope" --version) || fail "the installed parcelscope --version"
[ "$out" = "Parcelscope $version" ] || fail "the installed parcelscope --version says: $out"
out=$(printf 'start %s\nselect 1000 Sounds\nshow\n' "$demo" | "$root/usr/bin/parcelscope-script" 2>&1) ||
  fail "the installed parcelscope-script on the demo: $out"
grep -q '^list 1001 "beep.wav"' <<<"$out" || fail "the installed parcelscope-script shows: $out"
if ((installed)); then
  # The desktop's triggers ran: the MIME database knows the type, man finds the pages.
  grep -qx application/x-gob /usr/share/mime/types || fail "the MIME database has no application/x-gob after the install"
  for page in parcelscope parcelscope-cli parcelscope-script; do
    man -w "$page" >/dev/null 2>&1 || fail "man does not find $page"
  done

  apt_get purge "${packages[@]}" >"$scratch/remove.log" 2>&1 ||
    { cat "$scratch/remove.log" >&2; fail "apt-get purge ${packages[*]}"; }
  installed=0
  for package in "${packages[@]}"; do
    is_installed "$package" && fail "$package is still installed"
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'config-files' && fail "$package's configuration is left"
    while read -r path; do
      [ -z "$path" ] || [ -d "$path" ] || [ ! -e "$path" ] || fail "left behind: $path"
    done <<<"${contents[$package]}"
    [ ! -e "/usr/share/doc/$package" ] || fail "left behind: /usr/share/doc/$package"
  done
  [ ! -e /usr/share/parcelscope ] || fail "left behind: /usr/share/parcelscope"
  grep -qx application/x-gob /usr/share/mime/types && fail "the MIME database still has application/x-gob"
fi

((failures == 0)) || exit 1
echo "${packages[*]} $version: lintian clean, hardened, the same bytes twice, installed, ran and purged"
