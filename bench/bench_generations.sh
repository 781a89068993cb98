#!/usr/bin/env bash
# What generations cost, timed side by side with hyperfine (min, median, max):
#   a whole backup run (zip) with generations on (the default policy, so that each run
#   keeps one and prunes) against the same run with KESTROVA_KEEP=0, each run with one
#   catalog file out of date: the sample catalog, and a catalog of 100 MB;
#   --restore of one file from an archive of 100 MB against zip's own extractor
#   extracting that file (unzip -j -o), whose goal adds 30 ms for the program's start
#   and lock.
#   bash bench/bench_generations.sh [BUILD_DIR]  (goals: on within 1.05 x off; restore
#                                                 within 1.3 x unzip + 30 ms)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(cd "${1:-$repo/build}" && pwd)
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
command -v zip >/dev/null || { echo "zip is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export KESTROVA_DRIVE_C=$work/C KESTROVA_DRIVE_G=$work/G XDG_RUNTIME_DIR=$work/run
unset COMSPEC

# setup BIG_MB: the sample catalog (with a catalog file of BIG_MB MB of random bytes,
# if any), a configured copy of the program, and a first run's archive.
setup() {
  rm -rf "$work/C" "$work/G" "$work/prog"
  mkdir -p "$work/C/Shelvus" "$work/G/BackUp" "$work/prog"
  cp "$repo/examples/catalog/"* "$work/C/Shelvus/"
  [ "$1" -gt 0 ] && head -c "$(($1 * 1048576))" /dev/urandom >"$work/C/Shelvus/BIG.DTA"
  touch -d '2020-01-02 03:04:06' "$work/C/Shelvus/"*
  cp "$bin/kestrova" "$bin/kestrova-cmd" "$work/prog/"
  "$work/prog/kestrova" --print-settings >"$work/settings.txt"
  "$work/prog/kestrova" --load-settings "$work/settings.txt"
  "$work/prog/kestrova" >/dev/null </dev/null
}

# summary CSV LABEL GOAL: min/median/max of both commands and the ratio of the medians.
summary() {
  awk -F, -v label="$2" -v goal="$3" -v extra="${4:-0}" '
    NR == 2 { an = $1; amed = $4; amin = $7; amax = $8 }
    NR == 3 { bn = $1; bmed = $4; bmin = $7; bmax = $8 }
    END {
      printf "\n%s\n  %s: min %.1f, median %.1f, max %.1f ms\n", label, an, amin * 1000, amed * 1000, amax * 1000
      printf "  %s: min %.1f, median %.1f, max %.1f ms\n", bn, bmin * 1000, bmed * 1000, bmax * 1000
      printf "  ratio of the medians %.3f against %s%s (goal %s or less)\n\n", amed / (bmed + extra / 1000),
        bn, extra ? " + " extra " ms" : "", goal }' "$1"
}

run_cost() {
  setup "$1"
  # Each run has one catalog file to update.
  echo "touch '$work/C/Shelvus/CAT1.DTA'" >"$work/prepare.sh"
  hyperfine -N --warmup 2 --runs "$2" --prepare "bash $work/prepare.sh" \
    --export-csv "$work/times.csv" \
    -n "generations on" "$work/prog/kestrova" \
    -n "KESTROVA_KEEP=0" "env KESTROVA_KEEP=0 $work/prog/kestrova" >/dev/null
  summary "$work/times.csv" "backup run, $3" 1.05
}

run_cost 0 40 "sample catalog"
run_cost 100 10 "sample catalog and a 100 MB catalog file"

# --- Restore of one file from a 100 MB archive.
setup 100
mkdir -p "$work/out"
hyperfine -N --warmup 2 --runs 20 --export-csv "$work/times.csv" \
  -n "kestrova --restore 0 CAT1.DTA" "$work/prog/kestrova --restore 0 CAT1.DTA" \
  -n "unzip -j -o" "unzip -qq -j -o -d $work/out $work/G/BackUp/Kestro.ZIP Shelvus/CAT1.DTA" >/dev/null
summary "$work/times.csv" "restore of one file from a 100 MB archive" 1.3 30
# Every restore keeps what it replaced: the folders are the bench's, not a measure.
ls "$work/G/BackUp/Kestro.generations" | grep -c '^replaced-' | xargs echo "replaced folders:"
