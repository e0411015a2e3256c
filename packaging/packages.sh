# Sourced by ./run, ./test, ./bench, ./fuzz and tests/windows/install.sh: the Debian packages of
# packaging/packages.list, by purpose, and their install.
#
#   parcelscope_packages PURPOSE...   prints the packages of those purposes, one a line, each once
#   parcelscope_missing PURPOSE...    prints those not installed here
#   parcelscope_install WHO PURPOSE...
#       installs the missing ones with apt-get when run as root, after saying what it is about to
#       do to the system (the i386 architecture that wine32:i386 needs, the packages); otherwise
#       names them with the command that installs them and returns 1. WHO begins each line.

parcelscope_packages_list=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/packages.list

parcelscope_packages() {
  local wanted=" $* "
  # A line: PURPOSE PACKAGE... [# COMMENT]; the first time a package is named is where it stands.
  sed -e 's/#.*//' "$parcelscope_packages_list" | awk -v wanted="$wanted" '
    NF > 1 && index(wanted, " " $1 " ") { for (i = 2; i <= NF; i++) if (!seen[$i]++) print $i }'
}

parcelscope_missing() {
  local p
  for p in $(parcelscope_packages "$@"); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# The architectures the missing packages ask for that dpkg does not have yet ("wine32:i386": i386).
parcelscope_missing_architectures() {
  local p native
  native=$(dpkg --print-architecture)
  for p in "$@"; do
    [[ "$p" == *:* ]] || continue
    p=${p##*:}
    [ "$p" = "$native" ] || dpkg --print-foreign-architectures | grep -qx "$p" || echo "$p"
  done | sort -u
}

parcelscope_install() {
  local who=$1
  shift
  local missing architectures a
  mapfile -t missing < <(parcelscope_missing "$@")
  ((${#missing[@]})) || return 0
  mapfile -t architectures < <(parcelscope_missing_architectures "${missing[@]}")
  if [ "$(id -u)" != 0 ]; then
    echo "$who: missing Debian packages: ${missing[*]}" >&2
    for a in "${architectures[@]}"; do
      echo "$who: they need the $a architecture: sudo dpkg --add-architecture $a" >&2
    done
    echo "$who: install them with: sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  # Said before anything changes, so that whoever runs it as root knows what it did to the system.
  for a in "${architectures[@]}"; do
    echo "$who: adding the $a architecture to dpkg (dpkg --add-architecture $a), which ${missing[*]} needs"
  done
  echo "$who: installing Debian packages with apt-get: ${missing[*]}"
  for a in "${architectures[@]}"; do
    dpkg --add-architecture "$a" || { echo "$who: cannot add the $a architecture" >&2; return 1; }
  done
  # Another job on the machine may hold dpkg's lock: wait for it rather than fail.
  apt-get update -qq -o DPkg::Lock::Timeout=600 &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
}
