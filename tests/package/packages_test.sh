#!/usr/bin/env bash
# packages_test.sh SOURCE BUILD: the build list of packaging/packages.list covers what BUILD's
# configure found. Every package configuration, library and program that CMakeCache.txt names
# (CLI11, Qt, zlib, GoogleTest, the compiler, ninja, ...) is a file of a Debian package, which
# must be on the list or be installed along with one of them (a dependency, as apt pulls it in).
# A package missing from the list is what breaks ./run on a fresh machine, and looking only at
# what the list names could not see it.
#
# Exit status 77 (skipped) without dpkg or apt-cache: not a Debian system.
set -euo pipefail
source_dir=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
source "$source_dir/packaging/packages.sh"

for tool in dpkg dpkg-query apt-cache; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: no $tool: not a Debian system" >&2; exit 77; }
done
cache=$build/CMakeCache.txt
[ -f "$cache" ] || { echo "FAIL: no $cache" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mapfile -t listed < <(parcelscope_packages build)
# The packages the list brings onto a machine: its own and everything they depend on.
covered=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
  --no-breaks --no-replaces --no-enhances "${listed[@]}" 2>/dev/null | grep -v '^ ' | sed 's/:.*//' | sort -u)

# NAME:TYPE=VALUE lines: a folder of a package configuration, a library or a program it found.
# Include folders are left out: /usr/include belongs to every -dev package at once. So are EGL and
# GLU: CMake's FindOpenGL, which Qt calls for OpenGL alone, looks for them whatever it is asked, and
# nothing is missing without them.
mapfile -t found < <(sed -n -E \
  -e '/_INCLUDE_DIR|_INCLUDEDIR|CMAKE_FIND_PACKAGE_REDIRECTS_DIR|_BINARY_DIR|_SOURCE_DIR/d' \
  -e '/^OPENGL_(egl|glu)_LIBRARY:/d' \
  -e 's/^(([A-Za-z0-9_]+_DIR):PATH|([A-Za-z0-9_]+_LIBRARY[A-Z_]*):FILEPATH|(CMAKE_CXX_COMPILER|CMAKE_MAKE_PROGRAM):FILEPATH|(CMAKE_COMMAND):INTERNAL)=(\/.*)$/\2\3\4\5 \6/p' \
  "$cache")
((${#found[@]} > 3)) || fail "CMakeCache.txt names almost nothing the configure found: ${found[*]}"

owner() {
  local path=$1 out
  out=$(dpkg -S "$path" 2>/dev/null) || out=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null) || return 1
  # "pkg1, pkg2:amd64: /path": each package that has the file.
  sed -E 's/: \/.*$//; s/, /\n/g; s/:[a-z0-9]+$//mg' <<<"$out" | head -n 1
}

checked=0
for entry in "${found[@]}"; do
  name=${entry%% *} path=${entry#* }
  if [ -d "$path" ]; then
    # A package configuration's folder: the file find_package read.
    file=$(find "$path" -maxdepth 1 \( -name '*Config.cmake' -o -name '*-config.cmake' \) | sort | head -n 1)
    [ -n "$file" ] || continue
    path=$file
  fi
  [ -e "$path" ] || { fail "$name: $path is not there"; continue; }
  package=$(owner "$path") || { fail "$name: no Debian package has $path (built by hand?)"; continue; }
  checked=$((checked + 1))
  if grep -qx "$package" <<<"$covered"; then
    echo "$name: $path is $package's, which packaging/packages.list's build list brings"
  else
    fail "$name: $path is $package's, which packaging/packages.list's build list neither names nor brings"
  fi
done

((failures == 0)) || exit 1
echo "the build list covers all $checked files the configure found"
