#!/usr/bin/env bash
# check_install.sh SOURCE BUILD APPSTREAM-ID VERSION: validates the desktop entry, the AppStream
# metainfo and the MIME package, installs the build into a scratch prefix and checks that the
# desktop, looking only there, takes a GOB file for application/x-gob and finds every icon.
set -euo pipefail
source_dir=$1 build_dir=$2 appstream_id=$3 version=$4

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

desktop-file-validate "$source_dir/resources/desktop/$appstream_id.desktop" || fail "desktop entry"
# Pedantic, with one hint let through: a reverse-DNS id capitalises the program's name, as
# org.gnome.Nautilus does, and the id is what the desktop entry and the Qt program are named after.
metainfo=$build_dir/desktop/$appstream_id.metainfo.xml
report=$(appstreamcli validate --pedantic --no-net --no-color "$metainfo" 2>&1) || fail "metainfo: $report"
hints=$(printf '%s\n' "$report" | grep -E '^[EWIP]: ' | grep -v "^P: $appstream_id:[0-9]*: cid-contains-uppercase-letter" || true)
[ -z "$hints" ] || fail "metainfo: $hints"
# Every program the window's package installs is one the metainfo names (parcelscope-cli has a
# package of its own, which the metainfo is not in), and the releases are NEWS's.
for binary in parcelscope parcelscope-script; do
  grep -q "<binary>$binary</binary>" "$metainfo" || fail "the metainfo does not provide $binary"
done
grep -q "<release version=\"[0-9.]*\" date=\"[0-9-]*\"" "$metainfo" || fail "the metainfo lists no release"

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
share=$prefix/share

for path in bin/parcelscope bin/parcelscope-script bin/parcelscope-cli "share/applications/$appstream_id.desktop" \
  "share/metainfo/$appstream_id.metainfo.xml" share/mime/packages/parcelscope.xml \
  share/man/man1/parcelscope.1 share/man/man1/parcelscope-script.1 share/man/man1/parcelscope-cli.1 \
  share/icons/hicolor/scalable/apps/parcelscope.svg \
  share/icons/hicolor/scalable/mimetypes/application-x-gob.svg share/parcelscope/demo.gob \
  share/doc/parcelscope/LICENSE; do
  [ -f "$prefix/$path" ] || fail "not installed: $path"
done
for size in 16 24 32 48 64 128 256; do
  for icon in apps/parcelscope.png mimetypes/application-x-gob.png; do
    png=$share/icons/hicolor/${size}x$size/$icon
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    dims=$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dims" = "${size}x$size" ] || fail "$png is ${dims:-missing}, not ${size}x$size"
  done
done

# The installed files as a desktop reads them.
desktop-file-validate "$share/applications/$appstream_id.desktop" || fail "installed desktop entry"
grep -qx 'MimeType=application/x-gob;' "$share/applications/$appstream_id.desktop" ||
  fail "the desktop entry does not offer application/x-gob"
for page in parcelscope parcelscope-script parcelscope-cli; do
  warnings=$(MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done
messages=$(XDG_DATA_HOME="$scratch/home" XDG_DATA_DIRS="$share" update-mime-database "$share/mime" 2>&1) || fail "update-mime-database failed"
[ -z "$messages" ] || fail "the MIME package: $messages"

# xdg-mime looks at the scratch prefix alone, outside any desktop session.
mkdir -p "$scratch/home" "$scratch/files"
printf 'GOB \x14\x00\x00\x00\x00\x00\x00\x00' >"$scratch/files/empty.gob"
printf 'GOB \x14\x00\x00\x00\x00\x00\x00\x00' >"$scratch/files/archive-without-suffix"
printf 'plain words\n' >"$scratch/files/notes.txt"
# Another format's file with the same extension: the name alone claims nothing.
printf 'PK\x03\x04 another format\n' >"$scratch/files/other-format.gob"
query() {
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
    XDG_DATA_HOME="$scratch/home" XDG_DATA_DIRS="$share" xdg-mime query filetype "$1"
}
for file in empty.gob archive-without-suffix; do
  type=$(query "$scratch/files/$file") || true
  [ "$type" = application/x-gob ] || fail "xdg-mime calls $file ${type:-nothing}, not application/x-gob"
done
for file in notes.txt other-format.gob; do
  type=$(query "$scratch/files/$file") || true
  [ "$type" != application/x-gob ] || fail "xdg-mime calls $file application/x-gob"
done

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/parcelscope" --version) ||
  fail "installed parcelscope --version"
[ "$out" = "Parcelscope $version" ] || fail "installed parcelscope --version says: $out"

out=$("$prefix/bin/parcelscope-cli" --version) || fail "installed parcelscope-cli --version"
[ "$(head -n 1 <<<"$out")" = "Parcelscope $version" ] || fail "installed parcelscope-cli --version says: $out"

((failures == 0)) || exit 1
echo "desktop files valid; installed into a scratch prefix; xdg-mime: application/x-gob"
