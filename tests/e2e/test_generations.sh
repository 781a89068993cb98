#!/usr/bin/env bash
# Generations through the whole program: a catalog file damaged (cut to half, emptied,
# overwritten with garbage, deleted) and then backed up by an ordinary run, with each of
# the four real archivers; --restore from the generation that holds the good bytes gives
# them back, keeping the replaced file. The backup directory holds the archive and its
# generations directory, which holds nothing but generations and replaced-… folders.
# Then: refused entries of a crafted archive, a restore cut off before and after its
# files moved (as a killed restore leaves it), the policy's pruning, KESTROVA_KEEP=0,
# and the requests that fail.
source "$(dirname "$0")/lib.sh"
unset COMSPEC # the program runs the kestrova-cmd beside it
P=$SCRATCH/prog
D=$SCRATCH/d
S=$D/C/Shelvus
B=$D/G/BackUp
export KESTROVA_DRIVE_C=$D/C KESTROVA_DRIVE_G=$D/G
mkdir -p "$P" "$S" "$B"
cp "$BIN/kestrova" "$BIN/kestrova-cmd" "$P/"
K=$P/kestrova

# configure FORMAT: the settings with that archive format, nothing optional.
configure() {
  "$K" --print-settings | sed "s/^Archive format = .*/Archive format = $1/" >"$D/settings.txt"
  "$K" --load-settings "$D/settings.txt" || fail "settings for $1"
}

# only_generations DIR: true when DIR holds nothing but generations of Kestro and
# replaced-… folders.
only_generations() {
  local bad
  bad=$(ls -A "$1" | grep -Ev '^Kestro-[0-9]{8}-[0-9]{6}(-[0-9]+)?(-kept|-damaged)?\.[A-Z]{3}$|^replaced-[0-9]{8}-[0-9]{6}(-[0-9]+)?$')
  [ -z "$bad" ] || { echo "unexpected in $1: $bad"; return 1; }
}

# grouped N: 12345 as 12,345.
grouped() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }

# A catalog's text of a few KB. (Not random text: arc squeezes some of that into an entry its
# own tester refuses, which fails the step; test_cmd_failed_step.sh has such a file.)
good=$(for i in $(seq 1 80); do printf 'CATALOG %04d SHELF %02d TITLE record-%d-\n' $i $((i % 17)) $((i * i)); done)
ran=0
for format in ZIP ARJ ARC LHA; do
  case $format in
    ZIP) prog=zip tool=unzip ext=ZIP ;;
    ARJ) prog=arj tool=arj ext=ARJ ;;
    ARC) prog=arc tool=arc ext=ARC ;;
    LHA) prog=lha tool=lha ext=LZH ;;
  esac
  if ! command -v "$prog" >/dev/null || ! command -v "$tool" >/dev/null; then
    echo "SKIP: $format: $prog is not installed"
    continue
  fi
  ran=$((ran + 1))
  for damage in half empty garbage deleted; do
    rm -rf "$B" "$S" && mkdir -p "$B" "$S"
    configure "$format"
    printf '%s\n' "$good" >"$S/CAT1.DTA"
    echo summary >"$S/CAT1.SUM"
    touch -d '2026-01-02 03:04:06' "$S/CAT1.DTA" "$S/CAT1.SUM"
    "$K" >"$D/out" 2>&1 </dev/null || fail "$format $damage: first run: $(cat "$D/out")"
    size=$(stat -c %s "$S/CAT1.DTA")
    case $damage in
      half) truncate -s $((size / 2 - 1)) "$S/CAT1.DTA" ;; # just under half
      empty) : >"$S/CAT1.DTA" ;;
      garbage) head -c "$size" /dev/urandom >"$S/CAT1.DTA" ;;
      deleted) rm "$S/CAT1.DTA" ;;
    esac
    "$K" >"$D/out" 2>&1 </dev/null || fail "$format $damage: second run: $(cat "$D/out")"
    # A catalog file that collapsed keeps the generation from pruning, and the run says so.
    if [ $damage = half ] || [ $damage = empty ]; then
      kept=$(ls "$B/Kestro.generations" | grep -c -- '-kept\.')
      [ "$kept" -eq 1 ] && [ "$(grep -c 'shrank from' "$D/out")" -eq 1 ] && grep -q "^CAT1.DTA shrank from $(grouped "$size") to .* bytes; the earlier copy is kept in G:.BackUp.Kestro.generations.Kestro-.*-kept.$ext$" "$D/out" &&
        pass "$format $damage: the shrunk file is named and its earlier copy kept" ||
        fail "$format $damage: $kept kept: $(tail -3 "$D/out")"
    fi
    # The good bytes are in the newest generation, or still in the archive when the
    # run had nothing to replace (a deleted file stays in it).
    gen=1
    [ $damage = deleted ] && gen=0
    [ -f "$S/CAT1.DTA" ] && chmod 640 "$S/CAT1.DTA"
    before=$(date +%s)
    "$K" --restore $gen 'cat1.dta' >"$D/out" 2>&1
    code=$?
    got=$(cat "$S/CAT1.DTA" 2>/dev/null)
    replaced=$(ls -d "$B"/Kestro.generations/replaced-* 2>/dev/null | head -1)
    if [ $code -eq 0 ] && [ "$got" = "$good" ] && [ "$(stat -c %Y "$S/CAT1.DTA")" -ge "$before" ]; then
      pass "$format $damage: --restore $gen gives the good bytes back, with the current time"
    else
      fail "$format $damage: --restore $gen: exit $code, $(wc -c <"$S/CAT1.DTA" 2>/dev/null) bytes: $(cat "$D/out")"
    fi
    if [ $damage != deleted ]; then
      [ "$(stat -c %a "$S/CAT1.DTA")" = 640 ] && [ -f "$replaced/CAT1.DTA" ] &&
        [ "$(wc -c <"$replaced/CAT1.DTA")" -lt "$size" -o $damage = garbage ] &&
        pass "$format $damage: the replaced file is kept in $(basename "$replaced"), the mode stays" ||
        fail "$format $damage: replaced: $(ls -la "$replaced" 2>&1), mode $(stat -c %a "$S/CAT1.DTA")"
    fi
    [ "$(cat "$S/CAT1.SUM")" = summary ] || fail "$format $damage: CAT1.SUM was touched"
    [ "$(in_dir "$B" | tr '\n' ' ')" = "Kestro.$ext Kestro.generations " ] &&
      only_generations "$B/Kestro.generations" &&
      pass "$format $damage: the backup directory holds the archive and its generations" ||
      fail "$format $damage: backup directory: $(in_dir "$B" | tr '\n' ' ')"
    for g in "$B"/Kestro.generations/Kestro-*; do
      [ -e "$g" ] || continue
      tested_generation "$(echo $format | tr A-Z a-z)" "$g" || fail "$format $damage: $(basename "$g") fails its tester"
    done
  done
done

# --- An archive its own tester finds damaged is set aside and built anew.
for format in ZIP ARJ ARC LHA; do
  case $format in
    ZIP) prog=zip ext=ZIP ;; ARJ) prog=arj ext=ARJ ;; ARC) prog=arc ext=ARC ;; LHA) prog=lha ext=LZH ;;
  esac
  command -v "$prog" >/dev/null || continue
  rm -rf "$B" "$S" && mkdir -p "$B" "$S"
  configure "$format"
  echo one >"$S/CAT1.DTA"
  echo two >"$S/CAT1.SUM"
  "$K" >/dev/null 2>&1 </dev/null
  truncate -s 60 "$B/Kestro.$ext"
  echo more >>"$S/CAT1.DTA"
  "$K" >"$D/out" 2>&1 </dev/null
  code=$?
  lower=$(echo $format | tr A-Z a-z)
  # lha takes a cut archive for a whole one and updates what it can read of it: its
  # verdict counts, so the run goes on with it.
  set_aside=yes
  [ $format = LHA ] && ! grep -q "damaged" "$D/out" && set_aside=no
  [ $code -eq 0 ] && { [ $set_aside = no ] ||
    { grep -q "^The archive was damaged (.*); it is set aside as .*-damaged.$ext" "$D/out" &&
      ls "$B/Kestro.generations" | grep -q -- "-damaged.$ext$"; }; } && tested "$lower" "$B/Kestro.$ext" &&
    [ "$(stored "$lower" "$B/Kestro.$ext" | sed 's|.*/||' | tr '\n' ' ')" = "CAT1.DTA CAT1.SUM " ] &&
    pass "$format: a damaged archive (set aside: $set_aside) gives way to a whole one holding every file" ||
    fail "$format damaged: exit $code: $(tail -5 "$D/out")"
done

# --- Refused entries: a crafted generation with a path in a name, a link, two entries
# for one file; only the plain file is written, nothing outside the catalog directory.
if command -v zip >/dev/null; then
  rm -rf "$B" "$S" && mkdir -p "$B/Kestro.generations" "$S"
  configure ZIP
  echo now >"$S/CAT1.DTA"
  "$K" >/dev/null 2>&1 </dev/null
  X=$D/craft
  mkdir -p "$X/Shelvus" "$X/Other"
  echo plain >"$X/Shelvus/GOOD.DTA"
  echo evil >"$X/Shelvus/..\\..\\EVIL.DTA"
  ln -s /etc/passwd "$X/Shelvus/LINK.DTA"
  echo one >"$X/Shelvus/TWICE.DTA"
  echo two >"$X/Other/twice.dta"
  (cd "$X" && zip -qy "$B/Kestro.generations/Kestro-20200101-000000.ZIP" \
    Shelvus/GOOD.DTA 'Shelvus/..\..\EVIL.DTA' Shelvus/LINK.DTA Shelvus/TWICE.DTA Other/twice.dta)
  "$K" --restore Kestro-20200101-000000.ZIP >"$D/out" 2>&1
  code=$?
  refusals=$(grep -c '^Refused: ' "$D/out")
  [ $code -eq 0 ] && [ "$refusals" -eq 4 ] && [ "$(cat "$S/GOOD.DTA")" = plain ] &&
    [ "$(ls -A "$S" | LC_ALL=C sort | tr '\n' ' ')" = "CAT1.DTA GOOD.DTA " ] &&
    [ ! -e "$D/C/EVIL.DTA" ] && [ ! -e "$D/EVIL.DTA" ] &&
    pass "refused: a path in the name, a link, two entries for one file; the plain file restored" ||
    fail "refused: exit $code, $refusals refusals, catalog: $(ls -A "$S" | tr '\n' ' '): $(cat "$D/out")"

  # While a restore extracts, its journal is held: another start would leave it alone.
  mkdir -p "$D/shim"
  cat >"$D/shim/unzip" <<EOF
#!/bin/sh
for j in "$B"/Kestro.generations/replaced-*/journal; do
  [ -f "\$j" ] || continue
  if flock -n "\$j" true; then echo free; else echo held; fi >>"$D/shim/said"
done
exec "$(command -v unzip)" "\$@"
EOF
  chmod +x "$D/shim/unzip"
  rm -rf "$B"/Kestro.generations/replaced-*
  PATH=$D/shim:$PATH "$K" --restore Kestro-20200101-000000.ZIP GOOD.DTA >"$D/out" 2>&1
  [ $? -eq 0 ] && [ "$(sort -u "$D/shim/said" 2>/dev/null)" = held ] &&
    pass "a restore holds its journal while it extracts" ||
    fail "journal while extracting: $(cat "$D/shim/said" 2>&1); $(cat "$D/out")"
  rm -rf "$D/shim" "$B"/Kestro.generations/replaced-*

  # --- A restore cut off: before any file moved it is undone; after, it is completed.
  R=$B/Kestro.generations/replaced-20200101-000000
  mkdir -p "$R" "$S/.kestrova-restore-cut1"
  echo restored >"$S/.kestrova-restore-cut1/CAT1.DTA"
  printf 'dir\t%s\n' "$S/.kestrova-restore-cut1" >"$R/journal"
  "$K" --list >"$D/out" 2>&1
  grep -q "has been undone" "$D/out" && [ ! -e "$R" ] && [ ! -e "$S/.kestrova-restore-cut1" ] &&
    [ "$(cat "$S/CAT1.DTA")" = now ] &&
    pass "a restore cut before its files moved is undone by the next start" ||
    fail "undo: $(cat "$D/out"); $(ls -A "$S" "$B/Kestro.generations")"
  # A restore still under way holds its journal: another start leaves it to it, and once
  # it is gone (killed), the next start undoes what it left.
  mkdir -p "$R" "$S/.kestrova-restore-cut3"
  echo restored >"$S/.kestrova-restore-cut3/CAT1.DTA"
  printf 'dir\t%s\n' "$S/.kestrova-restore-cut3" >"$R/journal"
  exec {held}<"$R/journal"
  flock -n "$held" || fail "the test cannot lock the journal"
  "$K" --list >"$D/out" 2>&1
  [ -f "$S/.kestrova-restore-cut3/CAT1.DTA" ] && [ -f "$R/journal" ] &&
    ! grep -q "has been" "$D/out" &&
    pass "a restore under way is left alone by another start" ||
    fail "under way: $(cat "$D/out"); $(ls -A "$S" "$R" 2>&1)"
  exec {held}<&-
  "$K" --list >"$D/out" 2>&1
  grep -q "has been undone" "$D/out" && [ ! -e "$R" ] && [ ! -e "$S/.kestrova-restore-cut3" ] &&
    pass "once that restore is gone, the next start undoes what it left" ||
    fail "after it: $(cat "$D/out"); $(ls -A "$S" "$B/Kestro.generations")"
  # A FIFO where a journal would be holds no start.
  mkdir -p "$R" && mkfifo "$R/journal"
  timeout 20 "$K" --list >"$D/out" 2>&1
  code=$?
  [ $code -eq 0 ] && [ -p "$R/journal" ] && pass "a FIFO as a journal is passed over" ||
    fail "FIFO journal: exit $code: $(cat "$D/out")"
  rm -rf "$R"
  # So is a FIFO named as a generation.
  mkfifo "$B/Kestro.generations/Kestro-20190101-000000.ZIP"
  timeout 20 "$K" --list >"$D/out" 2>&1
  code=$?
  [ $code -eq 0 ] && ! grep -q 20190101 "$D/out" && pass "a FIFO named as a generation is none" ||
    fail "FIFO generation: exit $code: $(cat "$D/out")"
  rm -f "$B/Kestro.generations/Kestro-20190101-000000.ZIP"
  mkdir -p "$R" "$S/.kestrova-restore-cut2"
  echo restored >"$S/.kestrova-restore-cut2/CAT1.DTA"
  printf 'dir\t%s\nfile\t%s\t%s\t%s\nbegin\n' "$S/.kestrova-restore-cut2" "$S/CAT1.DTA" \
    "$S/.kestrova-restore-cut2/CAT1.DTA" "$R/CAT1.DTA" >"$R/journal"
  # This time a backup run is the next start: it finishes the restore before its steps.
  "$K" >"$D/out" 2>&1 </dev/null
  grep -q "has been completed" "$D/out" && [ "$(cat "$S/CAT1.DTA")" = restored ] &&
    [ "$(cat "$R/CAT1.DTA")" = now ] && [ ! -e "$S/.kestrova-restore-cut2" ] &&
    pass "a restore cut after it began is completed by the next run, the replaced file kept" ||
    fail "complete: $(cat "$D/out"); $(cat "$S/CAT1.DTA")"

  # --- Requests that fail: one clear line, exit 1, nothing changed.
  for args in "--list 9" "--check 9" "--restore 9" "--restore 1 NOSUCH.DTA" "--restore 0 *.XYZ"; do
    before=$(cd "$D" && find . -type f -newer "$D/out" -not -path ./req | sort)
    # shellcheck disable=SC2086
    "$K" $args >"$D/req" 2>&1
    code=$?
    after=$(cd "$D" && find . -type f -newer "$D/out" -not -path ./req | sort)
    [ $code -eq 1 ] && [ "$(wc -l <"$D/req")" -eq 1 ] && [ "$before" = "$after" ] &&
      pass "$args: exit 1 with one line: $(cat "$D/req")" ||
      fail "$args: exit $code: $(cat "$D/req")"
  done
  out=$("$K" --restore 2>&1 </dev/null)
  # (The restore screen's own refusal without a terminal: exit 1, as its test checks.)
  [ $? -eq 1 ] && [ "$out" = "kestrova: the restore screen needs a terminal; use --restore GEN [PATTERN...]" ] &&
    pass "--restore without GEN names the restore screen's need" || fail "--restore alone: $out"

  # --- -n shows what would be written and replaced, and files the generation (the crafted
  # one) lacks.
  echo extra >"$S/EXTRA.DTA"
  snapshot=$(cd "$D" && find . -type f -not -path ./out -printf '%p %s %T@\n' | sort)
  "$K" -n --restore kestro-20200101-000000.zip >"$D/out" 2>&1
  [ $? -eq 0 ] && grep -q "Would write .*GOOD.DTA (replacing" "$D/out" &&
    grep -q "Not in the generation, left as it is: .*EXTRA.DTA" "$D/out" &&
    [ "$snapshot" = "$(cd "$D" && find . -type f -not -path ./out -printf '%p %s %T@\n' | sort)" ] &&
    pass "-n --restore shows what it would write and writes nothing" ||
    fail "-n --restore: $(cat "$D/out")"

  # --- The policy prunes in the run's last step; KESTROVA_KEEP=0 keeps none.
  rm -rf "$B" && mkdir -p "$B"
  for i in 1 2 3 4; do
    echo "$i" >>"$S/CAT1.DTA"
    touch -d "@$(($(date +%s) - 100 + i * 2))" "$S/CAT1.DTA"
    KESTROVA_KEEP=last=2 "$K" >"$D/out" 2>&1 </dev/null || fail "prune run $i: $(cat "$D/out")"
  done
  n=$(ls "$B/Kestro.generations" | grep -c '^Kestro-')
  [ "$n" -eq 2 ] && grep -q "older generations were pruned" "$D/out" &&
    pass "KESTROVA_KEEP=last=2 keeps two generations" || fail "last=2: $n generations: $(cat "$D/out")"
  rm -rf "$B" && mkdir -p "$B"
  for i in 1 2; do
    echo "$i" >>"$S/CAT1.DTA"
    KESTROVA_KEEP=0 "$K" >/dev/null 2>&1 </dev/null
  done
  [ "$(in_dir "$B")" = Kestro.ZIP ] && pass "KESTROVA_KEEP=0 keeps no generation" ||
    fail "KESTROVA_KEEP=0: $(in_dir "$B" | tr '\n' ' ')"
fi
[ $ran -gt 0 ] || { echo "SKIP: no archiver installed"; exit 77; }
finish
