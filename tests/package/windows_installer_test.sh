#!/usr/bin/env bash
# windows_installer_test.sh BUILD VERSION: makes the Windows zip and installer of the MinGW tree
# BUILD (its package target), runs parcelscope-cli.exe from the zip, then under Wine, in BUILD's
# scratch prefix, installs silently three times: for every user by default (Wine's user is an
# administrator), with /CURRENTUSER for this user alone and with /ALLUSERS. Each time it runs the
# installed parcelscope-cli.exe on the installed demo, checks the Start menu entry, the .gob file
# type and Programs and Features in the registry, uninstalls (with the command Programs and Features
# would run, or by starting uninstall.exe in its folder with no option, as a user may), and finds no
# file, shortcut or key left. The per-user install meets a .gob that another program already has.
#
# Exit status 77 (skipped) when the cross compiler, Wine, Xvfb or makensis is missing.
set -euo pipefail
build=$(cd "$1" && pwd) version=$2

skip() { echo "SKIPPED: $*" >&2; exit 77; }
command -v i686-w64-mingw32-g++ >/dev/null || skip "no i686-w64-mingw32-g++ (Debian: g++-mingw-w64-i686)"
command -v wine >/dev/null || skip "no wine (Debian: wine, wine32:i386)"
[ -d /usr/lib/i386-linux-gnu/wine ] || skip "no 32-bit Wine (Debian: wine32:i386)"
command -v xvfb-run >/dev/null || skip "no xvfb-run (Debian: xvfb, xauth)"
command -v makensis >/dev/null || skip "no makensis (Debian: nsis)"
[ -f "$build/parcelscope.exe" ] || { echo "$build/parcelscope.exe was not built; see the windows.build test" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --build "$build" --target package >"$build/package.log" 2>&1 ||
  { cat "$build/package.log" >&2; echo "FAIL: cmake --build $build --target package" >&2; exit 1; }
zip=$build/parcelscope-$version-win32.zip
setup=$build/parcelscope-$version-setup.exe
[ -f "$zip" ] || { echo "FAIL: no $zip" >&2; exit 1; }
[ -f "$setup" ] || { echo "FAIL: no $setup" >&2; exit 1; }

# The prefix the Windows tests share (tests/windows/run.sh makes it the same way, once).
# The menu builder is off: the installer's Start menu entry would otherwise become a desktop menu
# entry and icons in the desktop's folders.
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win32
if [ "$(cat "$WINEPREFIX/.parcelscope-ready" 2>/dev/null)" != "$HOME" ]; then
  rm -rf "$WINEPREFIX"
  xvfb-run -a wineboot --init >/dev/null 2>&1 || true
  wineserver --wait || true
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot did not make a prefix" >&2; exit 1; }
  printf '%s' "$HOME" >"$WINEPREFIX/.parcelscope-ready"
fi

work=$build/installer-test
rm -rf "$work" && mkdir -p "$work"

# The rest runs on a display of its own, as the installer's shortcuts and file types want a shell.
if [ -z "${PARCELSCOPE_ON_DISPLAY:-}" ]; then
  wineserver --kill 2>/dev/null || true
  status=0
  PARCELSCOPE_ON_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@" || status=$?
  wineserver --kill 2>/dev/null || true
  exit "$status"
fi

# Wine's text ends its lines in CR LF.
win() { wine "$@" 2>/dev/null | tr -d '\r'; }
# The default value, or VALUE, of a registry key; fails when there is none.
reg_value() {
  local out
  if [ -n "${2:-}" ]; then out=$(win reg query "$1" /v "$2") || return 1; else out=$(win reg query "$1" /ve) || return 1; fi
  sed -n 's/.*    REG_[A-Z_]*    //p; s/.*    REG_[A-Z_]*$//p' <<<"$out" | head -n 1
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }

# The zip: its folder, the five files, and a program that runs from wherever it is unpacked.
names=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
expected="parcelscope-$version-win32/LICENSE.txt parcelscope-$version-win32/README.txt parcelscope-$version-win32/demo.gob parcelscope-$version-win32/parcelscope-cli.exe parcelscope-$version-win32/parcelscope.exe "
[ "$names" = "$expected" ] || fail "the zip holds: $names"
unzip -q "$zip" -d "$work/unzipped"
out=$(cd "$work/unzipped/parcelscope-$version-win32" && win parcelscope-cli.exe list demo.gob) || fail "parcelscope-cli.exe from the zip"
grep -qxF 'Sounds\beep.wav' <<<"$out" || fail "parcelscope-cli.exe list demo.gob from the zip says: $out"

# The .gob of another program, which the per-user install must leave its default.
other_program=OtherFormat.File

# SCOPE OPTION ROOT FOLDER-VARIABLE FOLDER START-MENU-VARIABLE UNINSTALL: the install folder and
# the Start menu as Windows names them, a - for no option; the uninstaller run as Programs and
# Features runs it (registry) or started in its folder with no option (folder).
while read -r scope option root folder_variable folder menu_variable how; do
  [ "$option" != - ] || option=
  install_win="$(win cmd /c echo "%$folder_variable%")\\$folder"
  install_dir=$(winepath -u "$install_win" 2>/dev/null)
  menu_dir=$(winepath -u "$(win cmd /c echo "%$menu_variable%")\\Microsoft\\Windows\\Start Menu\\Programs" 2>/dev/null)
  [ -n "$install_dir" ] && [ -n "$menu_dir" ] || { echo "FAIL: $scope: no folders in the prefix" >&2; exit 1; }
  classes="$root\\Software\\Classes"
  uninstall_key="$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Parcelscope"
  # What a failed earlier run may have left in the prefix would pass for this run's install.
  rm -rf "$install_dir" "$menu_dir/Parcelscope.lnk"
  for key in "$classes\\Parcelscope.Archive" "$classes\\Applications\\parcelscope.exe" "$classes\\.gob" "$uninstall_key"; do
    wine reg delete "$key" /f >/dev/null 2>&1 || true
  done
  failures_before=$failures
  if [ "$scope" = user ]; then
    win reg add "$classes\\.gob" /ve /d "$other_program" /f >/dev/null
  fi

  wine "$setup" /S $option 2>/dev/null || fail "$scope: $(basename "$setup") /S $option exits with $?"
  wineserver --wait 2>/dev/null || true

  for file in parcelscope.exe parcelscope-cli.exe LICENSE.txt README.txt demo.gob uninstall.exe; do
    [ -f "$install_dir/$file" ] || fail "$scope: not installed: $install_win\\$file"
  done
  shortcut=$(find "$menu_dir" -maxdepth 1 -iname 'Parcelscope.lnk' 2>/dev/null || true)
  [ -n "$shortcut" ] || fail "$scope: no Parcelscope.lnk in the Start menu ($menu_dir)"
  out=$(win "$install_win\\parcelscope-cli.exe" --version) || fail "$scope: the installed parcelscope-cli.exe --version"
  [ "$(head -n 1 <<<"$out")" = "Parcelscope $version" ] || fail "$scope: parcelscope-cli.exe --version says: $out"
  out=$(win "$install_win\\parcelscope-cli.exe" list "$install_win\\demo.gob") || fail "$scope: parcelscope-cli.exe list of the installed demo"
  grep -qxF 'Sounds\beep.wav' <<<"$out" || fail "$scope: the installed demo lists: $out"

  command=$(reg_value "$classes\\Parcelscope.Archive\\shell\\open\\command") || command=
  [ "$command" = "\"$install_win\\parcelscope.exe\" %1" ] || fail "$scope: Open with Parcelscope runs: ${command:-nothing}"
  verb=$(reg_value "$classes\\Parcelscope.Archive\\shell\\open") || verb=
  [ "$verb" = "Open with Parcelscope" ] || fail "$scope: the open verb is called: ${verb:-nothing}"
  has_key "$classes\\.gob\\OpenWithProgids" && reg_value "$classes\\.gob\\OpenWithProgids" Parcelscope.Archive >/dev/null ||
    fail "$scope: Parcelscope is not among the .gob file's Open With programs"
  default=$(reg_value "$classes\\.gob") || default=
  if [ "$scope" = user ]; then
    [ "$default" = "$other_program" ] || fail "$scope: the install took .gob from $other_program: ${default:-nothing}"
  else
    [ "$default" = Parcelscope.Archive ] || fail "$scope: .gob, which no program had, opens with: ${default:-nothing}"
  fi
  name=$(reg_value "$uninstall_key" DisplayName) || name=
  [ "$name" = Parcelscope ] || fail "$scope: Programs and Features lists: ${name:-nothing}"
  shown_version=$(reg_value "$uninstall_key" DisplayVersion) || shown_version=
  [ "$shown_version" = "$version" ] || fail "$scope: Programs and Features gives the version ${shown_version:-none}"

  # What Programs and Features runs to uninstall without a window.
  uninstall=$(reg_value "$uninstall_key" QuietUninstallString) || uninstall=
  if [ "$how" = folder ]; then
    # Started by hand from its own folder: it still knows which install it belongs to.
    wine "$install_win\\uninstall.exe" /S 2>/dev/null || fail "$scope: uninstall.exe /S in its folder exits with $?"
    wineserver --wait 2>/dev/null || true
  elif [ -z "$uninstall" ]; then
    fail "$scope: no QuietUninstallString"
  else
    uninstaller=$(sed -n 's/^"\([^"]*\)".*/\1/p' <<<"$uninstall")
    read -r -a arguments <<<"${uninstall#\"$uninstaller\"}"
    wine "$uninstaller" "${arguments[@]}" 2>/dev/null || fail "$scope: $uninstall exits with $?"
    # The uninstaller runs a copy of itself from TMP, so that it can remove its own file.
    wineserver --wait 2>/dev/null || true
  fi
  [ ! -e "$install_dir" ] || fail "$scope: left behind: $(find "$install_dir" | tr '\n' ' ')"
  [ -z "$(find "$menu_dir" -maxdepth 1 -iname 'Parcelscope.lnk' 2>/dev/null || true)" ] || fail "$scope: the Start menu entry is left"
  for key in "$classes\\Parcelscope.Archive" "$classes\\Applications\\parcelscope.exe" "$uninstall_key"; do
    ! has_key "$key" || fail "$scope: the key $key is left"
  done
  if [ "$scope" = user ]; then
    default=$(reg_value "$classes\\.gob") || default=
    [ "$default" = "$other_program" ] || fail "$scope: the uninstall took .gob from $other_program: ${default:-nothing}"
    reg_value "$classes\\.gob\\OpenWithProgids" Parcelscope.Archive >/dev/null 2>&1 &&
      fail "$scope: Parcelscope is still among the .gob file's Open With programs"
    win reg delete "$classes\\.gob" /f >/dev/null
  else
    ! has_key "$classes\\.gob" || fail "$scope: the key $classes\\.gob, made by the install, is left"
  fi
  ((failures > failures_before)) ||
    echo "$scope: installed with /S $option into $install_win, ran, uninstalled from the $how, nothing left"
done <<'EOF'
all  -            HKLM ProgramFiles Parcelscope           ProgramData registry
user /CURRENTUSER HKCU LOCALAPPDATA  Programs\Parcelscope APPDATA     folder
all  /ALLUSERS    HKLM ProgramFiles Parcelscope           ProgramData folder
EOF

((failures == 0)) || exit 1
echo "$(basename "$zip") and $(basename "$setup"): as users get them"
