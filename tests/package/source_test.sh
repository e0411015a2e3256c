#!/usr/bin/env bash
# source_test.sh SOURCE BUILD VERSION: `--target package_source` makes parcelscope-VERSION.tar.gz of
# exactly the files git tracks at HEAD, under parcelscope-VERSION/, the same bytes twice; the
# unpacked tarball configures and builds parcelscope-cli, which says its version.
#
# Exit status 77 (skipped) when SOURCE is not a git checkout.
set -euo pipefail
source_dir=$(cd "$1" && pwd) build=$(cd "$2" && pwd) version=$3

git -C "$source_dir" rev-parse HEAD >/dev/null 2>&1 || { echo "SKIPPED: $source_dir is not a git checkout" >&2; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

tarball=$build/parcelscope-$version.tar.gz
rm -f "$tarball"
cmake --build "$build" --target package_source >"$scratch/package.log" 2>&1 ||
  { cat "$scratch/package.log" >&2; echo "FAIL: cmake --build $build --target package_source" >&2; exit 1; }
[ -f "$tarball" ] || { echo "FAIL: no $tarball" >&2; ls "$build" >&2; exit 1; }
cp "$tarball" "$scratch/first.tar.gz"
sleep 1
cmake --build "$build" --target package_source >"$scratch/again.log" 2>&1 || fail "the second package_source"
cmp -s "$scratch/first.tar.gz" "$tarball" || fail "two source packages of one commit differ"

tar -tzf "$scratch/first.tar.gz" | grep -v '/$' | sort >"$scratch/packed"
git -C "$source_dir" ls-tree -r --name-only HEAD | sed "s|^|parcelscope-$version/|" | sort >"$scratch/tracked"
extra=$(comm -23 "$scratch/packed" "$scratch/tracked")
missing=$(comm -13 "$scratch/packed" "$scratch/tracked")
[ -z "$extra" ] || fail "in the tarball but not tracked by git: $(head -n 20 <<<"$extra" | tr '\n' ' ')"
[ -z "$missing" ] || fail "tracked by git but not in the tarball: $(head -n 20 <<<"$missing" | tr '\n' ' ')"

# A user's build of the command-line tool from the tarball alone, outside any git checkout.
tar -xzf "$scratch/first.tar.gz" -C "$scratch"
tree=$scratch/parcelscope-$version
cmake -S "$tree" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARCELSCOPE_QT=OFF \
  -DPARCELSCOPE_TESTS=OFF >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; echo "FAIL: the tarball does not configure" >&2; exit 1; }
cmake --build "$scratch/build" --target parcelscope-cli -j 4 >"$scratch/build.log" 2>&1 ||
  { tail -n 30 "$scratch/build.log" >&2; echo "FAIL: parcelscope-cli does not build from the tarball" >&2; exit 1; }
out=$("$scratch/build/parcelscope-cli" --version) || fail "parcelscope-cli --version from the tarball"
[ "$(head -n 1 <<<"$out")" = "Parcelscope $version" ] || fail "parcelscope-cli from the tarball says: $out"

((failures == 0)) || exit 1
echo "parcelscope-$version.tar.gz: the files git tracks at HEAD, the same bytes twice, and parcelscope-cli builds from it"
