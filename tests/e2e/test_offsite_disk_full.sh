#!/usr/bin/env bash
# The offsite copy onto a remote whose disk is full: the run fails with the remote and
# the reason, the local archive is as the run made it, and nothing on the remote holds
# a partial upload under an archive's name. The full disk is a small tmpfs under the
# server, which needs the right to mount one.
source "$(dirname "$0")/offsite_lib.sh"
mount -t tmpfs -o size=256k kestrova-full "$SERVED" 2>/dev/null ||
  { echo "SKIP: cannot mount a small file system for the full remote disk"; exit 77; }
trap 'server_stop; umount "$SERVED"; cleanup' EXIT
server_start
head -c 1000000 /dev/urandom >"$C/Shelvus/CAT1.DTA"
run full
rc=$?
[ "$rc" = 1 ] && grep -qF "failed for: OFFSITE" "$SCRATCH/full.out" &&
  grep -qE "offsite copy to offsite:backups/kestrova failed: .*no space left on device" "$SCRATCH/full.out" &&
  unzip -tqq "$ARCHIVE" && unzip -p "$ARCHIVE" Shelvus/CAT1.DTA | cmp -s - "$C/Shelvus/CAT1.DTA" &&
  [ -z "$(work_left)" ] &&
  pass "remote disk full: exit 1, the remote and the reason, the local archive whole" ||
  fail "remote disk full: exit $rc: $(cat "$SCRATCH/full.out" "$SCRATCH/full.err")"
remote_whole && pass "remote disk full: no partial upload under an archive's name" ||
  fail "remote disk full: $(remote_whole)"
no_secret_in_outputs >/dev/null && pass "remote disk full: no password in the output" ||
  fail "remote disk full: a password in the output"
finish
