# fish completion for parcelscope-cli: its commands, each command's options as its --help lists
# them, folders and files of the disk, for extract, delete, rename and list the stored names of
# the archive on the line, as parcelscope-cli list prints them (with / for \), and for mount the
# folder to mount it on.

set -l __parcelscope_cli_commands list extract create add delete rename new check mount help

# The operands on the line, the archive first: the words after the command that are neither an
# option nor the value of one.
function __parcelscope_cli_operands
    set -l words (commandline -opc)
    set -e words[1..2]
    set -l value 0
    set -l ended 0
    set -l found 1
    for word in $words
        if test $value = 1
            set value 0
        else if test $ended = 0; and test "$word" = --
            set ended 1
        else if test $ended = 0; and string match -qr -- '^(-C|--directory|-d|--into|--exclude|--from|-T|--files-from|--strip-components)$' $word
            set value 1
        else if test $ended = 0; and string match -q -- '-*' $word
        else
            echo $word
            set found 0
        end
    end
    return $found
end

function __parcelscope_cli_archive
    set -l operands (__parcelscope_cli_operands); or return 1
    echo $operands[1]
end

# The stored names of the archive on the line that begin with the word being typed, up to the
# next / after it, as fish completes the files of a folder: "sounds/" for every name in that
# directory. With dirs, only directories. The tool works out the next level itself.
function __parcelscope_cli_names
    set -l archive (__parcelscope_cli_archive); or return
    set -l which --complete
    test "$argv[1]" = dirs; and set which --complete-dirs
    command parcelscope-cli list $which -- $archive (commandline -ct) 2>/dev/null
end

complete -c parcelscope-cli -f
complete -c parcelscope-cli -n "not __fish_seen_subcommand_from $__parcelscope_cli_commands" -s h -l help -d 'print the usage and exit'
complete -c parcelscope-cli -n "not __fish_seen_subcommand_from $__parcelscope_cli_commands" -l version -d "print the program's version and exit"
complete -c parcelscope-cli -n "not __fish_seen_subcommand_from $__parcelscope_cli_commands" -a list -d 'the stored names, in index order'
complete -c parcelscope-cli -n "not __fish_seen_subcommand_from $__parcelscope_cli_commands" -a extract -d 'entries into files, or to standard output'
complete -c parcelscope-cli -n "not __fish_seen_subcommand_from $__parcelscope_cli_commands" -a create -d 'a new archive from files and folders'
complete -c parcelscope-cli -n "not __fish_seen_subcommand_from $__parcelscope_cli_commands" -a add -d 'files, and folders whole, in one rewrite'
complete -c parcelscope-cli -n "not __fish_seen_subcommand_from $__parcelscope_cli_commands" -a delete -d 'entries and directories, in one rewrite'
complete -c parcelscope-cli -n "not __fish_seen_subcommand_from $__parcelscope_cli_commands" -a rename -d 'gives entries other stored names'
complete -c parcelscope-cli -n "not __fish_seen_subcommand_from $__parcelscope_cli_commands" -a new -d 'writes an empty archive'
complete -c parcelscope-cli -n "not __fish_seen_subcommand_from $__parcelscope_cli_commands" -a check -d "prints each problem of the archive's structure"
complete -c parcelscope-cli -n "not __fish_seen_subcommand_from $__parcelscope_cli_commands" -a mount -d 'shows the archive as a folder'
complete -c parcelscope-cli -n "not __fish_seen_subcommand_from $__parcelscope_cli_commands" -a help -d "a command's usage"
complete -c parcelscope-cli -n '__fish_seen_subcommand_from help' -a "$__parcelscope_cli_commands"

# Each command's options, read from its own --help so that they are always the tool's.
for command in $__parcelscope_cli_commands[1..9]
    set -l when "__fish_seen_subcommand_from $command"
    for line in (command parcelscope-cli $command --help 2>/dev/null)
        # "  -C, --directory FOLDER  text", or "      --json  text" for a long form alone.
        set -l m (string match -r -- '^  (-\w, |    )--([a-z-]+)((?: [A-Z]+)?)  +(.*)$' $line)
        set -q m[1]; or continue
        set -l option -l $m[3]
        string match -qr -- '^-' $m[2]; and set option -s (string sub -s 2 -l 1 -- $m[2]) $option
        switch (string trim -- $m[4])
            case FOLDER
                complete -c parcelscope-cli -n $when $option -x -a '(__fish_complete_directories)' -d $m[5]
            case FILE
                complete -c parcelscope-cli -n $when $option -r -F -d $m[5]
            case DIR
                complete -c parcelscope-cli -n $when $option -x -a '(__parcelscope_cli_names dirs)' -d $m[5]
            case PATTERN N
                complete -c parcelscope-cli -n $when $option -x -d $m[5]
            case '*'
                complete -c parcelscope-cli -n $when $option -d $m[5]
        end
    end
end

# The archive first; then stored names, or the files to put in.
complete -c parcelscope-cli -n "__fish_seen_subcommand_from $__parcelscope_cli_commands[1..9]; and not __parcelscope_cli_archive" -a '(__fish_complete_suffix .gob)'
complete -c parcelscope-cli -n '__fish_seen_subcommand_from extract delete rename; and __parcelscope_cli_archive >/dev/null' -a '(__parcelscope_cli_names)'
complete -c parcelscope-cli -n '__fish_seen_subcommand_from list; and __parcelscope_cli_archive >/dev/null' -a '(__parcelscope_cli_names dirs)'
complete -c parcelscope-cli -n '__fish_seen_subcommand_from create add; and __parcelscope_cli_archive >/dev/null' -F
complete -c parcelscope-cli -n '__fish_seen_subcommand_from mount; and test (count (__parcelscope_cli_operands)) = 1' -x -a '(__fish_complete_directories (commandline -ct))'
