#!/usr/bin/env bash
# Backup runs where nothing (or one file) changed, each timed side by side with its
# baseline in the same loop (bench_peers: every round runs each peer once, in turns):
#   sample catalog, nothing changed      the whole run against the same run with
#   1 GB catalog, nothing changed        COMSPEC=/bin/true (one start per due step
#   arj, 100 MB catalog, nothing changed stays, so that is the floor)
#   10k small files, nothing changed     against a bash script making the same
#                                        archiver calls directly (zip -u, names written out)
#   1 GB, one file changed               against zip alone updating it (--out) and a sync
#                                        of its output (the file touched 2 s after the last
#                                        update, so that its DOS time is later)
#   a step with nothing to do            kestrova-cmd's step against its bare start
# The catalogs are made here, in a scratch directory (TMPDIR, else /tmp; about 3.5 GB for
# the 1 GB cases), and removed at the end. Prints min/median/max of every peer and then
# the table of ratios (medians) with their goals.
#   bash bench/bench_nothing_to_do.sh [BUILD_DIR] [--quick]   (--quick: the small cases)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(cd "${1:-$repo/build}" && pwd)
quick=${2:-}
peers=$bin/bench_peers
for p in "$peers" "$bin/kestrova" "$bin/kestrova-cmd"; do
  [ -x "$p" ] || { echo "build first: $p is missing" >&2; exit 1; }
done
command -v zip >/dev/null || { echo "zip is not installed" >&2; exit 1; }
true=$(command -v true)
[[ $true == /* ]] || true=/bin/true

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export KESTROVA_DRIVE_C=$work/C KESTROVA_DRIVE_G=$work/G XDG_RUNTIME_DIR=$work/run
cat_dir=$work/C/SHELVUS
archive_dir=$work/G/backup
table=$work/table

source "$repo/bench/lib.sh"  # configure_copy

# catalogs [BIG_FILES MB_EACH] [SMALL_FILES]: the sample catalog, plus files of random
# bytes and many small ones (*.DTA), all with one old time.
catalogs() {
  rm -rf "$work/C" "$work/G" "$work/run/"*
  mkdir -p "$cat_dir" "$archive_dir"
  cp "$repo/examples/catalog/"* "$cat_dir/"
  local i
  for ((i = 1; i <= ${1:-0}; i++)); do
    head -c "$(($2 << 20))" /dev/urandom >"$cat_dir/BIG$i.DTA"
  done
  if [ "${3:-0}" -gt 0 ]; then
    (cd "$cat_dir" && for ((i = 0; i < $3; i++)); do
      printf 'DISK%06d %5d files\n' "$i" "$((i * 7 % 1000))" >"F$i.DTA"
    done)
  fi
  touch -d '2020-01-02 03:04:06' "$cat_dir/"*
}

# first_runs FORMAT: the archive made by a first run in that format, then a second run
# that keeps what the listing knows of every file.
first_runs() {
  configure_copy
  (cd "$work/prog" && COMSPEC=$work/prog/kestrova-cmd ./kestrova "$1" >/dev/null &&
    COMSPEC=$work/prog/kestrova-cmd ./kestrova >/dev/null)
}

# peers LABEL GOAL ROUNDS PREPARE BASE-LABEL BASE KESTROVA: both timed, and a table line.
peers() {
  local label=$1 goal=$2 rounds=$3 prepare=$4
  echo "=== $label ($rounds rounds)"
  "$peers" "$rounds" "$prepare" "$5" "$6" "Kestrova" "$7" | tee "$work/out"
  awk -v label="$label" -v goal="$goal" '
    { for (i = 1; i < NF; i++) if ($i == "median") m[NR] = $(i + 1) }
    END { printf "%-40s %10.2f %10.2f %8.3f   %s\n", label, m[2], m[1], m[2] / m[1], goal }' \
    "$work/out" >>"$table"
}

run_with() { echo "COMSPEC=$1 $work/prog/kestrova"; }

catalogs
first_runs ZIP
peers "sample catalog, nothing changed" "<= 1.3" 40 "" "COMSPEC=/bin/true" \
  "$(run_with "$true")" "$(run_with "$work/prog/kestrova-cmd")"
peers "a step with nothing to do" "<= 1.1" 1000 "" "kestrova-cmd's bare start" \
  "$work/prog/kestrova-cmd --version" \
  "$work/prog/kestrova-cmd /c pkzip -u -r -P G:\\BackUp\\Kestro C:\\Shelvus\\*.dta"

# The 13 calls of a run, made directly by a bash script: zip -u where a pattern matches.
direct_calls() {
  local p names
  printf 'cd %q\n' "$work/C" >"$work/direct.sh"
  for p in '*.dta' '*.sum' '*.cmt' '*.cfg' '[s]helvus.ini' '[s]helvus.cat' '[p]rinters.def' \
    '[s]helvus.CFR' '[s]helvus.CSR' '*.mac' '*.LOG' '*.PRO' '*.TIM'; do
    names=$(cd "$work/C" && shopt -s nocaseglob nullglob && files=(SHELVUS/$p) &&
      { [ ${#files[@]} -eq 0 ] || printf ' %q' "${files[@]}"; })
    [ -n "$names" ] || continue
    printf 'zip -q -u -nw %q --%s || [ $? -eq 12 ] || exit\n' "$archive_dir/Kestro.ZIP" "$names" \
      >>"$work/direct.sh"
  done
}
catalogs 0 0 10000
first_runs ZIP
direct_calls
peers "10k small files, nothing changed" "<= 1.0" 20 "" "bash script, direct zip -u calls" \
  "bash $work/direct.sh" "$(run_with "$work/prog/kestrova-cmd")"

if command -v arj >/dev/null; then
  catalogs 1 100
  first_runs ARJ
  peers "arj, 100 MB catalog, nothing changed" "<= 1.3" 20 "" "COMSPEC=/bin/true" \
    "$(run_with "$true")" "$(run_with "$work/prog/kestrova-cmd")"
else
  echo "arj is not installed: its case is left out" >&2
fi

if [ "$quick" != --quick ]; then
  catalogs 4 256
  first_runs ZIP
  peers "1 GB catalog, nothing changed" "<= 1.3" 20 "" "COMSPEC=/bin/true" \
    "$(run_with "$true")" "$(run_with "$work/prog/kestrova-cmd")"
  cat >"$work/zip_alone.sh" <<EOF
cd '$work/C' && zip -q -u -nw --out '$work/out.zip' '$archive_dir/Kestro.ZIP' -- SHELVUS/CAT1.DTA &&
  sync '$work/out.zip'
EOF
  peers "1 GB catalog, one file changed" "<= 1.3" 5 \
    "rm -f '$work/out.zip' && sleep 2 && touch '$cat_dir/CAT1.DTA' && sync" \
    "zip -u --out alone, then a sync of it" "bash $work/zip_alone.sh" \
    "$(run_with "$work/prog/kestrova-cmd")"
fi

echo
printf '%-40s %10s %10s %8s   %s\n' "case" "Kestrova" "baseline" "ratio" "goal"
cat "$table"
