#!/usr/bin/env bash
# The offsite copy against a real sftp remote on the loopback: a good run, the server
# stopped, the server back, a cut during the upload; the failures the user meets
# (authentication refused, rclone missing, a connection string, another interpreter);
# the dry run and the listing; and no password anywhere, not even in a process list.
source "$(dirname "$0")/offsite_lib.sh"
server_start

# ---- a good run: the remote holds the archive and each generation -------------------
run good1
rc=$?
[ "$rc" = 0 ] && grep -qxF "OFFSITE: ok" "$SCRATCH/good1.out" && remote_matches &&
  pass "good run: exit 0, the remote holds the archive byte for byte" ||
  fail "good run: exit $rc: $(cat "$SCRATCH/good1.out" "$SCRATCH/good1.err"); $(remote_matches)"
generation Kestro-20261201-100000.ZIP
catalog catalog2
run good2 -q
rc=$?
[ "$rc" = 0 ] && [ ! -s "$SCRATCH/good2.out" ] && [ ! -s "$SCRATCH/good2.err" ] && remote_matches &&
  pass "quiet good run: nothing printed, the remote holds the archive and the generation" ||
  fail "quiet good run: exit $rc: $(cat "$SCRATCH/good2.out" "$SCRATCH/good2.err"); $(remote_matches)"

# ---- the server stopped: FAILED, exit 1, the remote and the reason, local unchanged --
server_stop
generation Kestro-20261202-100000.ZIP
catalog catalog3
run down
rc=$?
before=$(cd "$G/BackUp" && ls -A . Kestro.generations | tr '\n' ' ')
[ "$rc" = 1 ] && grep -qF "failed for: OFFSITE" "$SCRATCH/down.out" &&
  grep -qE "offsite copy to offsite:backups/kestrova failed: .*connection refused" "$SCRATCH/down.out" &&
  grep -qE '^Kestrova backup ended .*: failed$' "$SCRATCH/down.out" &&
  unzip -tqq "$ARCHIVE" && unzip -p "$ARCHIVE" Shelvus/CAT1.DTA | grep -qx catalog3 &&
  [ ! -e "$SCRATCH/served/backups/kestrova/Kestro.generations/Kestro-20261202-100000.ZIP" ] &&
  pass "server stopped: exit 1, failed for OFFSITE, the remote and the reason, the local archive whole" ||
  fail "server stopped: exit $rc: $(cat "$SCRATCH/down.out" "$SCRATCH/down.err")"
run down-q -q
rc=$?
[ "$rc" = 1 ] && [ ! -s "$SCRATCH/down-q.out" ] && grep -qF "failed for: OFFSITE" "$SCRATCH/down-q.err" &&
  grep -qF "connection refused" "$SCRATCH/down-q.err" &&
  pass "server stopped, -q: the failure on stderr, exit 1" ||
  fail "server stopped, -q: exit $rc: $(cat "$SCRATCH/down-q.out" "$SCRATCH/down-q.err")"
after=$(cd "$G/BackUp" && ls -A . Kestro.generations | tr '\n' ' ')
[ "$before" = "$after" ] && pass "server stopped: nothing left or taken beside the archive" ||
  fail "server stopped: beside the archive before: $before after: $after"

# The banner says FAILED and the report names the remote and the reason.
cat >"$SCRATCH/env.sh" <<EOF
$(export -p | grep -E ' (KESTROVA_|RCLONE_|XDG_RUNTIME_DIR)')
EOF
tmux_start 80 25 "cd $SCRATCH && . ./env.sh && ./kestrova"
code=$(exit_code 30)
[ "$code" = 1 ] && [ "$(screen_cut 12 7 12)" = "   FAILED   " ] &&
  screen -J | tr -d '\n' | grep -qF "offsite copy to offsite:backups/kestrova failed" &&
  screen -J | tr -d '\n' | grep -qF "connection refused" &&
  pass "server stopped, on the screen: FAILED and the reason" ||
  fail "server stopped, on the screen: exit $code: $(screen)"
screen >"$SCRATCH/banner.out"
tmux_stop

# ---- the server back: the next run sends what is missing ------------------------------
server_start
run back
rc=$?
[ "$rc" = 0 ] && remote_matches && pass "server back: exit 0, the missing generation sent" ||
  fail "server back: exit $rc: $(cat "$SCRATCH/back.out" "$SCRATCH/back.err"); $(remote_matches)"

# ---- a cut during the upload: never a partial file under an archive's name ----------
# A generation big enough to take seconds at a low rate, cut by a crash (KILL to every
# process of the run) or by SIGTERM; the next run completes it.
head -c 3000000 /dev/urandom >"$SCRATCH/noise"
for how in KILL TERM; do
  rm -f "$SCRATCH/big.zip"
  (cd "$SCRATCH" && zip -q0 big.zip noise)
  mkdir -p "$GENS"
  cp "$SCRATCH/big.zip" "$GENS/Kestro-2026120$([ $how = KILL ] && echo 3 || echo 4)-100000.ZIP"
  (cd "$SCRATCH" && RCLONE_BWLIMIT=400k exec setsid ./kestrova </dev/null >"cut-$how.out" 2>&1) &
  runner=$!
  partial=
  argv_clean=1
  for ((i = 0; i < 400; i++)); do
    partial=$(find "$REMOTE_DIR" -name '*.kestrova-partial' -size +100k 2>/dev/null | head -n 1)
    [ -n "$partial" ] && break
    remote_whole >/dev/null || break
    sleep 0.05
  done
  # While the upload runs: no password on any program's argument line.
  # (The patterns from a file: on grep's own argument line they would be found there.)
  grep -alFf "$SCRATCH/secrets" /proc/[0-9]*/cmdline 2>/dev/null | grep -q . && argv_clean=0
  whole_meanwhile=$(remote_whole)
  if [ $how = KILL ]; then kill -KILL -- "-$runner"; else kill -TERM "$runner"; fi
  wait "$runner" 2>/dev/null
  [ -n "$partial" ] && [ -z "$whole_meanwhile" ] && remote_whole >/dev/null &&
    pass "cut by $how during the upload: only a partial name holds the partial upload" ||
    fail "cut by $how: partial '$partial', $whole_meanwhile $(remote_whole); $(cat "$SCRATCH/cut-$how.out")"
  [ "$argv_clean" = 1 ] && pass "cut by $how: no password on any argument line" ||
    fail "cut by $how: a password on an argument line"
  run "after-$how"
  rc=$?
  [ "$rc" = 0 ] && remote_matches && [ -z "$(work_left)" ] &&
    pass "after the cut by $how: the next run completes the copy" ||
    fail "after the cut by $how: exit $rc: $(cat "$SCRATCH/after-$how.out"); $(remote_matches)"
done

# ---- failures the user meets: each exit 1 with the remote and the reason -------------
mkdir -p "$SCRATCH/no-rclone"
ln -s "$(command -v zip)" "$SCRATCH/no-rclone/zip"
ln -s "$(command -v unzip)" "$SCRATCH/no-rclone/unzip"
ln -s "$(command -v timeout)" "$SCRATCH/no-rclone/timeout"
while IFS='|' read -r name setting reason; do
  catalog "$name"
  (
    case $setting in
      password) RCLONE_CONFIG_OFFSITE_PASS=$(rclone obscure "wrong-$PASSWORD") ;;
      path) PATH=$SCRATCH/no-rclone ;;
      *) KESTROVA_OFFSITE=$setting ;;
    esac
    run "$name"
  )
  rc=$?
  [ "$rc" = 1 ] && grep -qF "failed for: OFFSITE" "$SCRATCH/$name.out" &&
    grep -qE -- "$reason" "$SCRATCH/$name.out" && unzip -tqq "$ARCHIVE" &&
    pass "$name: exit 1, $reason" || fail "$name: exit $rc: $(cat "$SCRATCH/$name.out" "$SCRATCH/$name.err")"
done <<EOF
auth-refused|password|offsite copy to offsite:backups/kestrova failed: .*unable to authenticate
rclone-missing|path|offsite copy to offsite:backups/kestrova failed: rclone is not installed
connection-string|:sftp,host=127.0.0.1,user=kestrova,pass=$RCLONE_CONFIG_OFFSITE_PASS:backups|KESTROVA_OFFSITE is refused
parameters|offsite,pass=$RCLONE_CONFIG_OFFSITE_PASS:backups|KESTROVA_OFFSITE is refused
EOF
# Another command interpreter: the copy cannot be made, and the run says so once.
(cd "$SCRATCH" && COMSPEC=$SRC/tests/fixtures/record-interpreter.sh KESTROVA_RECORD=$SCRATCH/record \
  ./kestrova </dev/null >other.out 2>other.err)
rc=$?
[ "$rc" = 0 ] && [ "$(grep -c "KESTROVA_OFFSITE is ignored" "$SCRATCH/other.out")" = 1 ] &&
  ! grep -q offsite "$SCRATCH/record" &&
  pass "another interpreter: KESTROVA_OFFSITE ignored, said once" ||
  fail "another interpreter: exit $rc: $(cat "$SCRATCH/other.out" "$SCRATCH/other.err")"

# ---- the dry run shows the rclone commands, and changes nothing there ----------------
catalog dry
listing=$(cd "$REMOTE_DIR" && find . -type f | sort)
run dry -n
rc=$?
[ "$rc" = 0 ] && grep -qxF 'argument line: /c offsite G:\BackUp\Kestro.ZIP' "$SCRATCH/dry.out" &&
  grep -qE '^run: .*rclone lsf .* offsite:backups/kestrova$' "$SCRATCH/dry.out" &&
  grep -qE '^run: .*rclone copy .* offsite:backups/kestrova$' "$SCRATCH/dry.out" &&
  grep -qE '^run: .*rclone check .*--one-way' "$SCRATCH/dry.out" &&
  grep -qE '^run: .*rclone moveto ' "$SCRATCH/dry.out" && ! grep -qE 'rclone (sync|delete|purge)' "$SCRATCH/dry.out" &&
  [ "$listing" = "$(cd "$REMOTE_DIR" && find . -type f | sort)" ] &&
  pass "dry run: the rclone commands, nothing sent" || fail "dry run: exit $rc: $(cat "$SCRATCH/dry.out")"

# ---- the remote's listing (--list --offsite) -----------------------------------------
(cd "$SCRATCH" && ./kestrova --list --offsite >list.out 2>list.err)
rc=$?
size=$(stat -c %s "$REMOTE_DIR/Kestro.ZIP")
count=$(cd "$REMOTE_DIR" && find . -type f | wc -l)
generations=$(sed '1d;$d' "$SCRATCH/list.out" | cut -d' ' -f1)
[ "$rc" = 0 ] && head -n 1 "$SCRATCH/list.out" | grep -qE "^Kestro\.ZIP +$size  [0-9-]{10} [0-9:]{8} UTC$" &&
  [ "$generations" = "$(cd "$REMOTE_DIR" && ls Kestro.generations/* | sort -r)" ] &&
  grep -qE "^$count files, [0-9]+ bytes on offsite:backups/kestrova$" "$SCRATCH/list.out" &&
  pass "listing: the archive, then the generations newest first, with sizes and times" ||
  fail "listing: exit $rc: $(cat "$SCRATCH/list.out" "$SCRATCH/list.err")"

# ---- the remote's archives tested, also when the local disk is gone; restoring from it --
check() { (cd "$SCRATCH" && ./kestrova --check --offsite >"$1.out" 2>"$1.err"); }
mv "$G/BackUp" "$SCRATCH/lost"
check check-gone
rc=$?
want=$(cd "$REMOTE_DIR" && { echo Kestro.ZIP; ls Kestro.generations/*.ZIP; } | sed 's/$/: ok/' | sort)
[ "$rc" = 0 ] && [ "$(sort "$SCRATCH/check-gone.out")" = "$want" ] && [ ! -e "$G/BackUp" ] &&
  pass "check with the local disk gone: each remote archive fetched and tested, ok" ||
  fail "check, local disk gone: exit $rc: $(cat "$SCRATCH/check-gone.out" "$SCRATCH/check-gone.err")"
mkdir -p "$G/BackUp"
rclone copy "$KESTROVA_OFFSITE" "$G/BackUp" 2>"$SCRATCH/restore.err"
# (The last runs' copies failed: the remote holds the archive as the last good copy left it.)
diff -r "$REMOTE_DIR" "$G/BackUp" >/dev/null && unzip -tqq "$ARCHIVE" &&
  pass "restored from the remote with rclone copy: the archive and generations as sent" ||
  fail "restore from the remote: $(diff -r "$REMOTE_DIR" "$G/BackUp" | head -5)"
damaged=Kestro.generations/Kestro-20261203-100000.ZIP
printf '%01024d' 0 | dd of="$REMOTE_DIR/$damaged" bs=1 seek=1500000 conv=notrunc 2>/dev/null
check check-damaged
rc=$?
[ "$rc" = 1 ] && grep -q "^$damaged: damaged: " "$SCRATCH/check-damaged.out" &&
  grep -qx "Kestro.ZIP: ok" "$SCRATCH/check-damaged.out" &&
  [ -z "$(find "$G/BackUp" -maxdepth 1 -name '.kestrova-offsite.*')" ] &&
  pass "check: a damaged remote generation named by the tester, exit 1, nothing left here" ||
  fail "check, damaged: exit $rc: $(cat "$SCRATCH/check-damaged.out" "$SCRATCH/check-damaged.err")"

no_secret_in_outputs >/dev/null &&
  pass "no password, plain or obscured, in any output" ||
  fail "a password in: $(no_secret_in_outputs)"
finish
