#!/usr/bin/env bash
# Local pruning with an offsite remote: only generations that the last offsite copy found
# whole on the remote may go, so a remote that is down for several runs loses nothing;
# once it is back, the generations are pruned here and every one is kept there.
source "$(dirname "$0")/offsite_lib.sh"
export KESTROVA_KEEP=last=1
generations_here() { find "$GENS" -maxdepth 1 -name 'Kestro-*.ZIP' 2>/dev/null | wc -l; }
generations_there() { find "$REMOTE_DIR/Kestro.generations" -maxdepth 1 -name 'Kestro-*.ZIP' 2>/dev/null | wc -l; }

# The remote down: a port where nothing listens (the server's, before it is started).
server_start
server_stop
for run in 1 2 3 4; do
  catalog "run $run"
  run "down-$run"
done
[ "$(generations_here)" = 3 ] && grep -qF "failed for: OFFSITE" "$SCRATCH/down-4.out" &&
  pass "remote down for four runs: no generation pruned (3 kept, the policy keeps 1)" ||
  fail "remote down: $(generations_here) generations here: $(ls "$GENS" 2>&1)"

server_start
catalog "run 5"
run up-5
rc=$?
[ "$rc" = 0 ] && [ "$(generations_here)" = 4 ] && [ "$(generations_there)" = 4 ] && remote_matches &&
  pass "remote back: everything sent, nothing pruned before it was there" ||
  fail "remote back: exit $rc, $(generations_here) here, $(generations_there) there: $(cat "$SCRATCH/up-5.out")"
catalog "run 6"
run up-6
rc=$?
[ "$rc" = 0 ] && [ "$(generations_here)" = 1 ] && [ "$(generations_there)" = 5 ] &&
  pass "next run: pruned here to the policy's one, all five kept on the remote" ||
  fail "next run: exit $rc, $(generations_here) here, $(generations_there) there: $(cat "$SCRATCH/up-6.out")"
finish
