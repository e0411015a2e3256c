# Sourced by run.sh: the window under Wine: a large file list's fill, its looks, where the Open
# dialog starts, and a drag out to another program.

run_fill() {
  build=$1
  wine_case "$build" parcelscope.exe probe.exe
  fresh_work "$build/fill"
  # Docs\file00000.txt to Docs\file09999.txt, one byte each, and readme.txt in the root.
  count=10000
  {
    printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00'
    printf "$(printf '\\x%02x' $(((count + 1) & 255)) $((((count + 1) >> 8) & 255)) 0 0)"
    data=$((16 + 136 * (count + 1)))
    for ((i = 0; i <= count; i++)); do
      at=$((data + i))
      printf "$(printf '\\x%02x' $((at & 255)) $(((at >> 8) & 255)) $(((at >> 16) & 255)) 0)\\x01\\x00\\x00\\x00"
      if ((i < count)); then name=$(printf 'Docs\\file%05d.txt' "$i"); else name=readme.txt; fi
      printf '%s' "$name"
      head -c $((128 - ${#name})) /dev/zero
    done
    head -c $((count + 1)) /dev/zero | tr '\0' x
  } >"$work/big.gob"
  cd "$work"
  on_display bash -c '
    wine "$1/parcelscope.exe" big.gob &
    wine "$1/probe.exe" wait "Parcelscope - big.gob" 60 >/dev/null || exit 1
    wine "$1/probe.exe" select "Parcelscope - big.gob" 1000 Docs 1001 | tr -d "\r" >shown.txt
    wine "$1/probe.exe" reference '"$count"' | tr -d "\r" >reference.txt
  ' fill "$build" 2>&1 | grep -v '^X connection' || true
  shown=$(cat shown.txt) reference=$(cat reference.txt)
  echo "the window showed Docs: $shown; the reference fill of $count names: $reference"
  [ "${shown#* ms, }" = "$count items" ] || { echo "the file list does not hold $count items" >&2; exit 1; }
  ms=${shown%% ms*} ref=${reference%% ms*}
  ((ms <= 4 * (ref > 25 ? ref : 25))) || { echo "the fill took more than 4 times the reference" >&2; exit 1; }
}

run_looks() {
  build=$1
  wine_case "$build" parcelscope.exe probe.exe
  fresh_work "$build/looks"
  # readme.txt, and pic.bmp: 32 by 32 pixels, red with a blue band, 24 bits.
  {
    printf 'BM\x36\x0c\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x20\x00\x00\x00\x20\x00\x00\x00'
    printf '\x01\x00\x18\x00\x00\x00\x00\x00\x00\x0c\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    for ((y = 0; y < 32; y++)); do
      for ((x = 0; x < 32; x++)); do if ((y >= 12 && y < 20)); then printf '\xff\x00\x00'; else printf '\x00\x00\xff'; fi; done
    done
  } >"$work/pic.bmp"
  # "Wi": a wide letter and a narrow one, which take the same room only in a fixed-pitch font.
  printf 'Willow\nworld\n' >"$work/readme.txt"
  bmp=$(stat -c %s "$work/pic.bmp")
  {
    printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x02\x00\x00\x00'
    printf '\x20\x01\x00\x00\x0d\x00\x00\x00readme.txt' && head -c 118 /dev/zero
    printf "\\x2d\\x01\\x00\\x00$(printf '\\x%02x' $((bmp & 255)) $(((bmp >> 8) & 255)))\\x00\\x00pic.bmp" && head -c 121 /dev/zero
    cat "$work/readme.txt" "$work/pic.bmp"
  } >"$work/looks.gob"
  cd "$work"
  on_display bash -c '
    probe() { wine "$1/probe.exe" "${@:2}" | tr -d "\r"; }
    main="Parcelscope - looks.gob"
    wine "$1/parcelscope.exe" looks.gob &
    probe "$1" wait "$main" 60 >/dev/null || exit 1
    probe "$1" size "$main" max 0 && probe "$1" controls "$main" maximised.bmp >maximised.txt
    probe "$1" size "$main" 500 300 && probe "$1" size "$main" 900 650 && probe "$1" controls "$main" grown.bmp >grown.txt
    probe "$1" select "$main" 1001 readme.txt 1001 >/dev/null
    probe "$1" command "$main" 40002
    probe "$1" wait "Preview - readme.txt" 20 >/dev/null || exit 1
    probe "$1" size "Preview - readme.txt" 700 500 && probe "$1" controls "Preview - readme.txt" text.bmp >text.txt
    probe "$1" command "Preview - readme.txt" 1
    probe "$1" select "$main" 1001 pic.bmp 1001 >/dev/null
    probe "$1" command "$main" 40002
    probe "$1" wait "Preview - pic.bmp" 20 >/dev/null || exit 1
    probe "$1" size "Preview - pic.bmp" 600 450 && probe "$1" controls "Preview - pic.bmp" picture.bmp >picture.txt
    probe "$1" command "Preview - pic.bmp" 1
  ' looks "$build" 2>&1 | grep -v -e '^X connection' -e '^XIO:' -e 'after .* requests' || true
  failed=0
  # want FILE LINE...: each control line is in what probe saw
  want() {
    local file=$1
    shift
    for line in "$@"; do
      grep -q -- "^$line at " "$file" 2>/dev/null || { echo "$file: no \"$line\" in:" >&2; cat "$file" >&2; failed=1; }
    done
    if grep -q ' blank' "$file" 2>/dev/null; then echo "$file: a control is shown but not drawn:" >&2; cat "$file" >&2; failed=1; fi
  }
  for shot in maximised grown; do
    # The two lists, the five buttons and the status line.
    want $shot.txt "1000 ListBox shown drawn" "1001 ListBox shown drawn" "1002 Button shown drawn" "1003 Button shown drawn" \
      "1004 Button shown drawn" "1016 Button shown drawn" "1017 Button shown drawn" \
      "1015 Static shown drawn"
  done
  want text.txt "1100 Edit shown drawn fixed" "1104 Static hidden -"
  want picture.txt "1104 Static shown drawn" "1100 Edit hidden - fixed"
  ((failed)) || echo "maximised, grown again, Preview of a text and of a BMP: every control shown where it should be and drawn (screenshots in $work)"
  exit "$failed"
}

run_documents() {
  build=$1
  wine_case "$build" parcelscope.exe probe.exe
  documents=$(winepath -u "$(wine cmd /c echo "%USERPROFILE%" 2>/dev/null | tr -d '\r')\\Documents" 2>/dev/null)
  [ -d "$documents" ] || { echo "no Documents folder in the prefix ($documents)" >&2; exit 1; }
  fresh_work "$build/documents"
  # An archive of one entry, in Documents and in a folder of the user's, with names of their own.
  gob() {
    printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x01\x00\x00\x00'
    printf '\x98\x00\x00\x00\x06\x00\x00\x00readme.txt' && head -c 118 /dev/zero
    printf 'hello\n'
  }
  gob >"$documents/in-documents.gob"
  gob >"$work/in-work.gob"
  # opens FOLDER NAME: started without an archive in FOLDER, File > Open, NAME typed, Open: the
  # title that came, or nothing.
  opens() {
    # The dialog starts where this program's last one was left, whatever it is told: that is
    # forgotten first, as on a first run.
    wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\ComDlg32\LastVisitedMRU' /f >/dev/null 2>&1 || true
    # And the folder the program itself remembers for its Open dialog.
    wine reg delete 'HKCU\Software\Parcelscope\Folders' /f >/dev/null 2>&1 || true
    (cd "$1" && on_display bash -c '
      wine "$1/parcelscope.exe" &
      wine "$1/probe.exe" wait Parcelscope 60 >/dev/null || exit 1
      wine "$1/probe.exe" command Parcelscope 57601
      wine "$1/probe.exe" wait "Open GOB File" 20 >/dev/null || exit 1
      wine "$1/probe.exe" type "Open GOB File" 1148 "$2"
      wine "$1/probe.exe" command "Open GOB File" 1
      wine "$1/probe.exe" wait "Parcelscope - $2" 10 >/dev/null && echo "Parcelscope - $2"
    ' documents "$build" "$2" 2>/dev/null | tr -d '\r' | grep -v '^X connection' || true)
  }
  failed=0
  [ "$(opens "$build" in-documents.gob)" = "Parcelscope - in-documents.gob" ] ||
    { echo "started in its own folder, the Open dialog did not open in Documents" >&2; failed=1; }
  [ "$(opens "$work" in-work.gob)" = "Parcelscope - in-work.gob" ] ||
    { echo "started in a folder of the user's, the Open dialog did not open there" >&2; failed=1; }
  rm -f "$documents/in-documents.gob"
  ((failed)) || echo "the Open dialog opens in Documents when started in the program's folder, else in the current one"
  exit "$failed"
}

run_dragout() {
  build=$1
  wine_case "$build" parcelscope.exe probe.exe
  fresh_work "$build/dragout"
  # café.txt and €uro.txt, their names in Windows-1252.
  {
    printf 'GOB \x14\x00\x00\x00\x0c\x00\x00\x00\x02\x00\x00\x00'
    printf '\x20\x01\x00\x00\x05\x00\x00\x00caf\xe9.txt' && head -c 120 /dev/zero
    printf '\x25\x01\x00\x00\x05\x00\x00\x00\x80uro.txt' && head -c 120 /dev/zero
    printf 'cafe\neuro\n'
  } >"$work/intl.gob"
  cd "$work"
  on_display bash -c '
    main="Parcelscope - intl.gob"
    wine "$1/parcelscope.exe" intl.gob &
    wine "$1/probe.exe" wait "$main" 60 >/dev/null || exit 1
    wine "$1/probe.exe" tip "$main" 1001 €uro.txt | tr -d "\r" >tip.txt
    wine "$1/probe.exe" catch 30 | tr -d "\r" >caught.txt &
    wine "$1/probe.exe" wait "Probe Drop" 20 >/dev/null || exit 1
    wine "$1/probe.exe" drag "$main" 1001 café.txt "Probe Drop"
    wait $!
  ' dragout "$build" 2>&1 | grep -av -e '^X connection' || true
  failed=0
  [ "$(cat caught.txt)" = "café.txt: cafe" ] || { echo "the drop took: $(cat caught.txt)" >&2; failed=1; }
  [ "$(cat tip.txt)" = "€uro.txt, 5 bytes" ] || { echo "the tooltip says: $(cat tip.txt)" >&2; failed=1; }
  ((failed)) || echo "café.txt dragged out with the mouse came as a file with its bytes; the tooltip of €uro.txt names it and its size"
  exit "$failed"
}
