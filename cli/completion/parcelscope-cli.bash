# bash completion for parcelscope-cli: its commands, each command's options as its --help lists
# them, folders and files of the disk, for extract, delete, rename and list the stored names of
# the archive on the line, as parcelscope-cli list prints them (with / for \), and for mount the
# folder to mount it on.

# The options COMMAND takes, one a line: the spelling, then "=" when it takes a value.
_parcelscope_cli_options() {
  local line
  while IFS= read -r line; do
    if [[ $line =~ ^\ \ (-[A-Za-z]),\ (--[a-z-]+)(\ [A-Z]+)? ]]; then
      printf '%s%s\n%s%s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]:+=}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]:+=}"
    elif [[ $line =~ ^\ {6}(--[a-z-]+)(\ [A-Z]+)? ]]; then
      printf '%s%s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]:+=}"
    fi
  done < <("$1" "$2" --help 2>/dev/null)
}

# The stored names of archive that begin with cur, up to the next / after it, as a shell completes
# the files of a folder: "sounds/" for every name in that directory. With only_dirs, directories.
# The tool works out the next level itself, so a large archive costs no loop here.
_parcelscope_cli_names() {
  local program=$1 archive=$2 cur=$3 only_dirs=$4
  local -a names=()
  mapfile -t names < <("$program" list "--complete${only_dirs:+-dirs}" -- "$archive" "$cur" 2>/dev/null)
  COMPREPLY+=("${names[@]}")
}

_parcelscope_cli() {
  local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
  local commands="list extract create add delete rename new check mount help"
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands -h --help --version" -- "$cur")
    return
  fi
  local command=${COMP_WORDS[1]}
  if [[ $command == help ]]; then
    ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    return
  fi
  [[ " $commands " == *" $command "* ]] || return

  local -a options=()
  mapfile -t options < <(_parcelscope_cli_options "$program" "$command")
  # What the words before this one are: an option's value, the archive, or the operands after it.
  local i word archive="" point="" previous="" ended=""
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $previous ]]; then
      previous=""
    elif [[ -z $ended && $word == -- ]]; then
      ended=1
    elif [[ -z $ended && $word == -* ]]; then
      [[ " ${options[*]} " == *" $word= "* ]] && previous=$word
    elif [[ -z $archive ]]; then
      archive=$word
    elif [[ -z $point ]]; then
      point=$word
    fi
  done
  local value=$previous
  if [[ -n $value ]]; then
    case $value in
      -C | --directory) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); compopt -o filenames 2>/dev/null ;;
      --from | -T | --files-from) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); compopt -o filenames 2>/dev/null ;;
      -d | --into) [[ -n $archive ]] && _parcelscope_cli_names "$program" "$archive" "$cur" 1; compopt -o nospace 2>/dev/null ;;
    esac
    return
  fi
  if [[ -z $ended && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${options[*]//=/}" -- "$cur")
    return
  fi
  if [[ -z $archive ]]; then
    mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[gG][oO][bB]' -- "$cur")
    compopt -o filenames 2>/dev/null
    return
  fi
  case $command in
    extract | delete | rename) _parcelscope_cli_names "$program" "$archive" "$cur" "" ;;
    list) _parcelscope_cli_names "$program" "$archive" "$cur" 1 ;;
    create | add) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); compopt -o filenames 2>/dev/null; return ;;
    mount) [[ -z $point ]] && mapfile -t COMPREPLY < <(compgen -d -- "$cur") && compopt -o filenames 2>/dev/null; return ;;
    *) return ;;
  esac
  # A directory goes on to its names, so no blank after it.
  ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == */ ]] && compopt -o nospace 2>/dev/null
}

complete -F _parcelscope_cli parcelscope-cli
