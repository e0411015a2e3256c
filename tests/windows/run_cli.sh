# Sourced by run.sh: parcelscope-cli.exe under Wine, and names beyond ASCII through the CLI and
# the window in two system code pages.

run_cli() {
  build=$1
  wine_case "$build" parcelscope-cli.exe probe.exe
  wineserver --kill 2>/dev/null || true
  # One Wine server for every command of this case, gone with it: a server that lingers after one
  # command and then goes was once met half-gone by the next ("recvmsg: Connection reset by peer").
  wineserver -p
  trap 'wineserver --kill 2>/dev/null || true' EXIT
  # Not $build/cli: that is the build tree of cli/, whose install rules the package target runs.
  work=$build/cli-test
  make_fixture "$work"
  cd "$work"
  cli="$build/parcelscope-cli.exe"
  failed=0
  # check NAME STATUS OUT ERR COMMAND...: the tool's exit status and its output, its lines ending
  # in CR LF as a Windows console program's text does.
  check() {
    local name=$1 status=$2 out=$3 err=$4 got=0
    shift 4
    wine "$cli" "$@" >"$work.out" 2>"$work.err" || got=$?
    if [ "$got" = "$status" ] && [ "$(cat "$work.out")" = "$(printf "$out")" ] &&
      [ "$(cat "$work.err")" = "$(printf "$err")" ]; then
      echo "parcelscope-cli.exe $*: as expected ($name)"
    else
      echo "parcelscope-cli.exe $*: $name: exit $got, wanted $status; output and errors:" >&2
      cat -A "$work.out" "$work.err" >&2
      failed=1
    fi
  }
  nl='\r\n'
  check "list" 0 "6 288 readme.txt${nl}5 294 sounds\\\\click.wav${nl}" "" list -l demo.gob
  # A Unix link to a folder in the way is a reparse point to Windows, and never written through.
  mkdir -p elsewhere && ln -s "$work/elsewhere" out/sounds
  check "a link in the way" 2 "" "parcelscope-cli: demo.gob: sounds\\\\click.wav: not extracted: cannot create the folder out\\\\sounds: something else is in its place${nl}" \
    extract demo.gob -C out sounds
  [ -z "$(ls elsewhere)" ] || { echo "extract wrote through out/sounds" >&2; failed=1; }
  rm out/sounds
  check "extract" 0 "" "" extract demo.gob -C out
  cmp -s out/readme.txt <(printf 'hello\n') && cmp -s out/sounds/click.wav <(printf click) ||
    { echo "extract did not write readme.txt and sounds/click.wav" >&2; failed=1; }
  mkdir -p tree/sub && printf one >tree/a.txt && printf two >tree/sub/b.txt && ln -s "$work/elsewhere" tree/link
  check "add a tree" 1 "" "parcelscope-cli: not added: tree\\\\link is a link (a reparse point)${nl}" add demo.gob -d new tree
  check "the tree added" 0 "readme.txt${nl}sounds\\\\click.wav${nl}new\\\\tree\\\\a.txt${nl}new\\\\tree\\\\sub\\\\b.txt${nl}" "" list demo.gob
  # Windows drops a trailing dot and takes CON for the console: such a name is not extracted, nor
  # stored by the tool in the first place.
  check "add as con" 2 "" "parcelscope-cli: The name 'con\\\\new.txt' cannot be kept on Windows: con is the name of a device. Nothing has been changed.${nl}" \
    add demo.gob -d con new.txt
  mkdir -p out2
  check "a device name" 2 "" "parcelscope-cli: devices.gob: con\\\\new.txt: not extracted: cannot be a file inside out2: con is the name of a device${nl}" \
    extract devices.gob -C out2 con
  # Names that leave no folder but that Windows will not keep: check says why, in Windows's terms.
  {
    printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x03\x00\x00\x00'
    printf '\xa8\x01\x00\x00\x01\x00\x00\x00aux.txt' && head -c 121 /dev/zero
    printf '\xa9\x01\x00\x00\x01\x00\x00\x00what?.txt' && head -c 119 /dev/zero
    printf '\xaa\x01\x00\x00\x01\x00\x00\x00trail.' && head -c 122 /dev/zero
    printf 'abc'
  } >windows-names.gob
  check "names Windows will not keep" 1 "entry 0 (aux.txt): the name cannot be kept on Windows: aux is the name of a device${nl}entry 1 (what?.txt): the name cannot be kept on Windows: a name cannot hold < > : \" \\\\ | ? * or a control character${nl}entry 2 (trail.): the name cannot be kept on Windows: Windows drops a dot or a blank at the end of a name${nl}" "" \
    check windows-names.gob
  check "delete" 0 "" "" delete demo.gob new/tree/a.txt new/tree/sub/b.txt
  check "rename" 0 "" "" rename demo.gob sounds/click.wav sounds/clack.wav
  check "after delete and rename" 0 "readme.txt${nl}sounds\\\\clack.wav${nl}" "" list demo.gob
  check "new" 0 "" "" new fresh.gob
  check "new over a file" 2 "" "parcelscope-cli: fresh.gob: not written: it exists; give -f to replace it${nl}" new fresh.gob
  # The command line of tar and zip: help everywhere, patterns, trees, standard output.
  for words in "help list" "list -h" "list --help"; do
    # shellcheck disable=SC2086
    wine "$cli" $words >"$work.out" 2>&1 || true
    [ "$(head -1 "$work.out" | tr -d '\r')" = "Usage: parcelscope-cli list ARCHIVE [-l] [-r] [--no-recursion] [--json] [-T FILE] [--null] [--literal] [NAME|DIR|PATTERN ...]" ] ||
      { echo "parcelscope-cli.exe $words is not list's help" >&2; failed=1; }
  done
  check "a pattern" 0 "sounds\\\\clack.wav${nl}" "" list demo.gob '*.WAV'
  check "a pattern that matches nothing" 2 "" "parcelscope-cli: demo.gob: *.mp3: no name matches it${nl}" list demo.gob '*.mp3'
  check "--json" 0 "[${nl}{\"name\": \"readme.txt\", \"length\": 6, \"offset\": 288}${nl}]${nl}" "" list --json --no-recursion demo.gob '<root>'
  check "no such archive" 2 "" "parcelscope-cli: none.gob: cannot open: No such file or directory${nl}" list none.gob
  # The bytes as they are: no line feed becomes CR LF on the way out.
  wine "$cli" extract -O demo.gob readme.txt sounds/clack.wav >"$work.bytes" 2>"$work.err" &&
    cmp -s "$work.bytes" <(printf 'hello\nclick') && [ ! -s "$work.err" ] ||
    { echo "extract -O did not give the entries' bytes alone:" >&2; cat -A "$work.bytes" "$work.err" >&2; failed=1; }
  check "a folder made with its parents" 0 "" "" extract demo.gob -C made/deeper sounds
  cmp -s made/deeper/sounds/clack.wav <(printf click) || { echo "extract -C did not make made\\deeper" >&2; failed=1; }
  mkdir -p tree2/a tree2/b tree2/.dot && printf one >tree2/a/same && printf two >tree2/b/same && printf d >tree2/.dot/f
  check "create" 0 ".dot\\\\f${nl}a\\\\same${nl}b\\\\same${nl}" "" create -v tree.gob -C tree2
  check "a flat extract of one file name twice" 1 "" \
    "parcelscope-cli: tree.gob: b\\\\same: not extracted: flat\\\\same already holds a\\\\same; give --overwrite to replace it${nl}" \
    extract -j tree.gob -C flat '*same'
  check "extract of create" 0 "" "" extract tree.gob -C tree3
  check "create of the extracted tree" 0 "" "" create tree4.gob -C tree3
  cmp -s tree.gob tree4.gob && diff -r tree2 tree3 >/dev/null ||
    { echo "create and extract do not give each other back" >&2; failed=1; }
  printf 'ONE' >tree3/a/SAME && printf new >tree3/n
  check "add -u" 0 "a\\\\same${nl}n${nl}" "" add -uv tree.gob -C tree3 a/SAME n
  check "replaced in its place, its bytes too" 0 "1 560 .dot\\\\f${nl}3 561 a\\\\same${nl}3 564 b\\\\same${nl}3 567 n${nl}" "" list -l tree.gob
  printf 'a/same\tc/one\r\nb/same\tc/two\r\n' >pairs.txt
  check "rename of many pairs" 0 "a\\\\same -> c\\\\one${nl}b\\\\same -> c\\\\two${nl}" "" rename -v tree.gob --from pairs.txt
  check "delete -r" 0 "c\\\\one${nl}c\\\\two${nl}" "" delete -rv tree.gob c
  # The read-only attribute keeps the archive as it is, as a file without write permission on
  # Linux; a program that reads the archive without letting it be replaced makes it in use.
  cp demo.gob readonly.gob
  wine attrib +r readonly.gob >/dev/null 2>&1 || chmod a-w readonly.gob
  cp readonly.gob readonly.before
  check "a read-only archive" 2 "" "parcelscope-cli: readonly.gob: not changed: cannot replace it: Permission denied${nl}" \
    add readonly.gob new.txt
  check "a read-only archive's delete" 2 "" "parcelscope-cli: readonly.gob: not changed: cannot replace it: Permission denied${nl}" \
    delete readonly.gob readme.txt
  cmp -s readonly.gob readonly.before || { echo "the read-only archive was changed" >&2; failed=1; }
  cp demo.gob shared.gob
  exec 4> >(wine "$build/probe.exe" share shared.gob >"$work.share")
  sharer=$!
  for _ in $(seq 300); do grep -q open "$work.share" 2>/dev/null && break; sleep 0.05; done
  check "a reader in the way" 2 "" "parcelscope-cli: shared.gob: not changed: in use by another program${nl}" add shared.gob new.txt
  exec 4>&-
  wait "$sharer" 2>/dev/null || true
  check "the reader gone" 0 "" "" add shared.gob new.txt
  # Another Parcelscope holding the writer's lock: the tool waits for it, then gives up.
  exec 3> >(wine "$build/probe.exe" hold demo.gob >"$work.lock")
  holder=$!
  for _ in $(seq 300); do grep -q locked "$work.lock" 2>/dev/null && break; sleep 0.05; done
  check "the lock held" 2 "" "parcelscope-cli: demo.gob: waiting: another program is changing it (--wait SECONDS to give up sooner)${nl}parcelscope-cli: demo.gob: not changed: in use by another program, which is changing it${nl}" delete demo.gob readme.txt
  # The holder lets go once its input ends; the server stays, so it is the holder that is waited for.
  exec 3>&-
  wait "$holder" 2>/dev/null || true
  check "the lock given up" 0 "" "" delete demo.gob readme.txt
  exit "$failed"
}

run_codepages() {
  build=$1
  wine_case "$build" parcelscope-cli.exe parcelscope.exe parcelscope-script.exe probe.exe
  command -v localedef >/dev/null || skip "no localedef (Debian: locales)"
  # Wine takes the system's code page from the Unix locale: a Russian one of the test's own makes
  # the prefix a Windows in code page 1251 (and the OEM code page 866).
  locales=$build/locales
  [ -d "$locales/ru_RU.UTF-8" ] || { mkdir -p "$locales" && localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8" 2>/dev/null; } ||
    [ -d "$locales/ru_RU.UTF-8" ] || skip "localedef could not make ru_RU.UTF-8"
  failed=0
  for cp in 1252 1251; do
    work=$build/codepages/$cp
    rm -rf "$work" && mkdir -p "$work/exported"
    # Three names of the root and one of a directory, in Windows-1252 as Windows tools store them.
    {
      printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x04\x00\x00\x00'
      printf '\x30\x02\x00\x00\x05\x00\x00\x00\xfcber.txt' && head -c 120 /dev/zero
      printf '\x35\x02\x00\x00\x05\x00\x00\x00caf\xe9.txt' && head -c 120 /dev/zero
      printf '\x3a\x02\x00\x00\x05\x00\x00\x00\x80uro.txt' && head -c 120 /dev/zero
      printf '\x3f\x02\x00\x00\x06\x00\x00\x00Docs\\Caf\xe9 notes.txt' && head -c 109 /dev/zero
      printf 'uber\ncafe\neuro\nnotes\n'
    } >"$work/intl.gob"
    printf 'privet\n' >"$work/привет.txt"
    (
      cd "$work"
      # (bash itself has no such locale and would say so.)
      if [ "$cp" = 1251 ]; then export LOCPATH=$locales && { export LC_ALL=ru_RU.UTF-8; } 2>/dev/null; fi
      wineserver --kill 2>/dev/null || true
      cli="$build/parcelscope-cli.exe"
      bad=0
      pages=$(wine "$build/probe.exe" codepage | tr -d '\r')
      [ "${pages%% *}" = "$cp" ] || { echo "the prefix runs in code pages $pages, not $cp" >&2; exit 1; }
      wine "$cli" list intl.gob >list.out 2>list.err || bad=1
      [ "$(tr -d '\r' <list.out)" = "$(printf '%s\n' über.txt café.txt €uro.txt 'Docs\Café notes.txt')" ] ||
        { echo "code page $cp: list gives:" >&2; cat -A list.out list.err >&2; bad=1; }
      wine "$cli" extract intl.gob -C out >extract.out 2>&1 || { echo "code page $cp: extract failed:" >&2; cat extract.out >&2; bad=1; }
      for pair in "über.txt uber" "café.txt cafe" "€uro.txt euro" "Docs/Café notes.txt notes"; do
        cmp -s "out/${pair% *}" <(printf '%s\n' "${pair##* }") || { echo "code page $cp: extract did not write out/${pair% *}" >&2; bad=1; }
      done
      echo "code page $cp, extracted: $(cd out && find . -type f | sort | tr '\n' ' ')"
      cp intl.gob added.gob
      wine "$cli" add added.gob 'привет.txt' >add.out 2>&1 || { echo "code page $cp: add привет.txt failed:" >&2; cat add.out >&2; bad=1; }
      wine "$cli" extract added.gob -C out2 'привет.txt' >extract2.out 2>&1 && cmp -s out2/привет.txt привет.txt ||
        { echo "code page $cp: привет.txt did not come back out:" >&2; cat extract2.out >&2; bad=1; }
      # A folder past MAX_PATH: extracted into, and an archive there added to and listed.
      long=$(printf 'a%.0s' $(seq 120))
      deep="deep/$long/$long/$long"
      mkdir -p "$deep" && cp intl.gob "$deep/x.gob"
      wine "$cli" extract intl.gob -C "$deep/out" >long.out 2>&1 && cmp -s "$deep/out/café.txt" <(printf 'cafe\n') ||
        { echo "code page $cp: extract into a folder past MAX_PATH:" >&2; cat long.out >&2; bad=1; }
      wine "$cli" add "$deep/x.gob" 'привет.txt' >long.out 2>&1 && [ "$(wine "$cli" list "$deep/x.gob" | tr -d '\r' | tail -1)" = привет.txt ] ||
        { echo "code page $cp: add to an archive past MAX_PATH:" >&2; cat long.out >&2; bad=1; }
      # Export All in the window, into the folder "exported".
      printf 'start intl.gob\nclick 1004\ndblclick 1000 "[exported]"\nclick 1\nkey escape\n' >export.script
      on_display wine "$build/parcelscope-script.exe" export.script >export.out 2>&1 || { echo "code page $cp: Export All:" >&2; cat export.out >&2; bad=1; }
      [ "$(cd exported && ls | sort | tr '\n' ' ')" = "$(printf '%s\n' café.txt über.txt €uro.txt | sort | tr '\n' ' ')" ] ||
        { echo "code page $cp: Export All wrote: $(ls exported)" >&2; bad=1; }
      # File > Extract Archive in the window, into the folder "extracted".
      mkdir -p extracted
      printf 'start intl.gob\nmenu 40031\ndblclick 1000 "[extracted]"\nclick 1\n' >extract.script
      on_display wine "$build/parcelscope-script.exe" extract.script >extract-archive.out 2>&1 || true
      cmp -s 'extracted/Docs/Café notes.txt' <(printf 'notes\n') && cmp -s extracted/€uro.txt <(printf 'euro\n') ||
        { echo "code page $cp: Extract Archive wrote: $(cd extracted && find . -type f | tr '\n' ' ')" >&2; cat extract-archive.out >&2; bad=1; }
      # A drop of привет.txt in the window, and an archive in a folder named in Cyrillic opened
      # from the command line.
      mkdir -p 'Игры' && cp intl.gob 'Игры/dropped.gob'
      printf 'start Игры\\dropped.gob\ndrop привет.txt\nshow\n' >drop.script
      on_display wine "$build/parcelscope-script.exe" drop.script >drop.out 2>&1 || true
      grep -q '^title 102 "Parcelscope - dropped.gob"' drop.out && [ "$(wine "$cli" list 'Игры/dropped.gob' | tr -d '\r' | tail -1)" = привет.txt ] ||
        { echo "code page $cp: the drop of привет.txt on Игры\\dropped.gob:" >&2; cat drop.out >&2; bad=1; }
      # The window's own list box, as a person sees it.
      on_display bash -c '
        wine "$1/parcelscope.exe" intl.gob &
        wine "$1/probe.exe" items "Parcelscope - intl.gob" 1001 | tr -d "\r" >items.out
      ' items "$build"
      [ "$(sort items.out | tr '\n' ' ')" = "$(printf '%s\n' café.txt über.txt €uro.txt | sort | tr '\n' ' ')" ] ||
        { echo "code page $cp: the file list shows: $(cat items.out)" >&2; bad=1; }
      ((bad)) || echo "code page $cp: list, extract, add of привет.txt, paths past MAX_PATH, Export All, Extract Archive, a drop, a Cyrillic folder and the file list all name the files rightly"
      exit "$bad"
    ) || failed=1
  done
  exit "$failed"
}
