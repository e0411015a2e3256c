#!/usr/bin/env bash
# readme_test.sh SOURCE BUILD: runs the command blocks of SOURCE/README.md in the order they stand,
# the way a reader who follows it would, in a scratch copy of the source tree whose build/ is BUILD.
#
# Each fenced block has a comment on the line before it that says how it is tried:
#   <!-- readme-test: run -->        run by bash, with BUILD's programs on PATH as if installed
#   <!-- readme-test: script -->     a parcelscope-script script, fed to build/parcelscope-script
#   <!-- readme-test: install -->    run by bash, sudo left out and /usr/local a scratch prefix
#   <!-- readme-test: packages PURPOSE... --> an apt-get line: it names exactly the packages of
#                                    those purposes in packaging/packages.list, each installed here
#   <!-- readme-test: skip REASON --> not run here, for REASON
# and after any of the first three, "prints: TEXT" asks for a line of the output that holds TEXT.
# A ```sh block without such a comment fails the test, so that a new one is either run or
# explained; a block of another kind without one (a drawing, say) is no command. A block that
# leaves a file in the tree that git would not ignore fails too: a reader's checkout stays clean.
# HOME, the XDG folders and TMPDIR are the scratch folder's.
set -euo pipefail
source "$(dirname "$0")/../../packaging/packages.sh"
source_dir=$(cd "$1" && pwd) build=$(cd "$2" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
prefix=$scratch/prefix
# The tree as git has it, uncommitted changes included, and none of its build folders.
mkdir -p "$tree"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$tree" 2>/dev/null) ||
  { echo "FAIL: cannot copy the source tree (not a git checkout?)" >&2; exit 1; }
ln -s "$build" "$tree/build"
# The copy as a git tree of its own, to tell what a block leaves behind from what git ignores.
git -C "$tree" init -q && git -C "$tree" add -A && echo /build >>"$tree/.git/info/exclude" ||
  { echo "FAIL: cannot make the copy a git tree" >&2; exit 1; }
# The machine is shared: the install block's build takes a few cores, not all of them.
export CMAKE_BUILD_PARALLEL_LEVEL=4
export HOME=$scratch/home XDG_STATE_HOME=$scratch/state XDG_CONFIG_HOME=$scratch/config \
  XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache TMPDIR=$scratch/tmp
mkdir -p "$HOME" "$TMPDIR"

failures=0 blocks=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Splits README.md into blocks: block-N.txt with the block's lines, block-N.how with its comment.
awk -v dir="$scratch" '
  /^<!-- readme-test: .* -->$/ { how = $0; sub(/^<!-- readme-test: /, "", how); sub(/ -->$/, "", how); next }
  /^```/ {
    if (!inside) { inside = 1; n++
                   if (how == "" && $0 !~ /^```(sh|bash|shell)$/) how = "text"
                   printf "%s", how > (dir "/block-" n ".how"); close(dir "/block-" n ".how")
                   printf "" > (dir "/block-" n ".txt"); line[n] = NR; how = ""; next }
    inside = 0; close(dir "/block-" n ".txt"); next
  }
  inside { print > (dir "/block-" n ".txt") }
  !inside && NF { how = "" }
  END { for (i = 1; i <= n; i++) print i, line[i] > (dir "/blocks") }
' "$source_dir/README.md"

while read -r n line; do
  how=$(cat "$scratch/block-$n.how")
  text=$scratch/block-$n.txt
  kind=${how%%[ ,]*}
  wanted=
  [[ "$how" == *"prints: "* ]] && wanted=${how#*prints: }
  out=$scratch/block-$n.out
  status=0
  case "$kind" in
    run)
      (cd "$tree" && PATH="$build:$PATH" bash -euo pipefail "$text") >"$out" 2>&1 || status=$?
      ;;
    script)
      (cd "$tree" && build/parcelscope-script "$text") >"$out" 2>&1 || status=$?
      ;;
    install)
      sed -e 's/^sudo //' -e "s#/usr/local#$prefix#g" "$text" >"$text.here"
      (cd "$tree" && bash -euo pipefail "$text.here") >"$out" 2>&1 || status=$?
      if ((status == 0)); then
        "$prefix/bin/parcelscope-cli" list "$prefix/share/parcelscope/demo.gob" >>"$out" 2>&1 ||
          fail "README line $line: the installed parcelscope-cli does not list the installed demo"
      fi
      ;;
    packages)
      purposes=${how#packages}
      named=$(sed -n 's/.*apt-get install \(-y \)\{0,1\}//p' "$text" | tr ' ' '\n' | sed '/^$/d' | sort)
      listed=$(parcelscope_packages $purposes | sort)
      [ -n "$purposes" ] || fail "README line $line: a packages block names no purpose of packaging/packages.list"
      [ "$named" = "$listed" ] || fail "README line $line does not name the packages of$purposes in packaging/packages.list:" \
        "$(diff <(echo "$listed") <(echo "$named") | sed -n 's/^</ missing/p; s/^>/ not listed/p' | tr '\n' ' ')"
      missing=
      for package in $named; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
          missing+=" $package"
      done
      [ -z "$missing" ] || fail "README line $line names packages not installed here:$missing"
      echo "README line $line: the packages of$purposes, each installed"
      continue
      ;;
    skip)
      echo "README line $line: not run here (${how#skip })"
      continue
      ;;
    text)
      continue
      ;;
    *)
      fail "README line $line: a command block without a readme-test comment before it"
      continue
      ;;
  esac
  blocks=$((blocks + 1))
  left=$(git -C "$tree" ls-files --others --exclude-standard --directory)
  if [ -n "$left" ]; then
    fail "README line $line ($kind) leaves files in the tree: $(tr '\n' ' ' <<<"$left")"
    (cd "$tree" && xargs -d '\n' rm -rf -- <<<"$left")
  fi
  if ((status != 0)); then
    fail "README line $line ($kind) exits with $status:"
    sed 's/^/    /' "$out" >&2
  elif [ -n "$wanted" ] && ! grep -qF -- "$wanted" "$out"; then
    fail "README line $line ($kind) does not print \"$wanted\":"
    sed 's/^/    /' "$out" >&2
  else
    echo "README line $line: $kind, as written"
  fi
done <"$scratch/blocks"

((failures == 0)) || exit 1
echo "every command block of the README ran as written ($blocks run)"
