#!/usr/bin/env bash
# A backup run of the sample catalog with zip, timed side by side:
#   via kestrova-cmd: the 13 argument lines a backup run with every group due makes;
#   direct zip -u:    a shell script making the same zip -u calls itself;
#   kestrova:         the whole program's backup run.
# Each run updates an archive in which one catalog file is out of date. It is timed
# twice: with the sample catalog as shipped (a few dozen bytes a file), and with its
# catalogs (*.DTA) grown to 1 MB each. Last, one step that matches no file against
# /bin/true: the cost of starting the interpreter at all.
#   bash bench/bench_cmd.sh [BUILD_DIR]     (goal: via kestrova-cmd within 1.1 x direct)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(cd "${1:-$repo/build}" && pwd)
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KESTROVA_DRIVE_C=$work/C KESTROVA_DRIVE_G=$work/G
archive=$work/G/backup/Kestro.ZIP

# The backup run's file patterns, steps 1 to 13, all below C:\Shelvus.
patterns="*.dta *.sum *.cmt *.cfg shelvus.ini shelvus.cat printers.def shelvus.CFR shelvus.CSR *.mac *.LOG *.PRO *.TIM"

cat >"$work/via_cmd.sh" <<EOF
set -f
for p in $patterns; do
  "$bin/kestrova-cmd" /c pkzip -u -r -P 'G:\\BackUp\\Kestro' "C:\\\\Shelvus\\\\\$p" || exit
done
EOF

cat >"$work/direct.sh" <<EOF
shopt -s nocaseglob nullglob
cd "$work/C"
set -f
for p in $patterns; do
  set +f
  names=(SHELVUS/\$p)
  set -f
  [ \${#names[@]} -eq 0 ] && continue
  zip -u -nw "$archive" -- "\${names[@]}" || [ \$? -eq 12 ] || exit
done
EOF

printf '%s\n' "cp '$work/pristine.zip' '$archive' && touch '$work/C/SHELVUS/CAT1.DTA'" >"$work/prepare.sh"

# bench LABEL DTA_BYTES (0: as shipped)
bench() {
  rm -rf "$work/C" "$work/G" "$work/prog"
  mkdir -p "$work/C/SHELVUS" "$work/G/backup"
  cp "$repo/examples/catalog/"* "$work/C/SHELVUS/"
  if [ "$2" -gt 0 ]; then
    for f in "$work"/C/SHELVUS/*.[Dd][Tt][Aa]; do
      # Compressible like a catalog: records of text and counters.
      awk -v size="$2" 'BEGIN { for (i = 1; n < size; i++) {
        line = sprintf("DISK%06d %5d files GAMES/UTILS\n", i, i * 7 % 1000); printf "%s", line; n += length(line) } }' >"$f"
    done
  fi
  touch -d '2020-01-02 03:04:06' "$work/C/SHELVUS/"*
  bash "$work/via_cmd.sh" >/dev/null
  cp "$archive" "$work/pristine.zip"
  bash "$work/direct.sh" >/dev/null
  [ "$(unzip -Z1 "$archive" | sort)" = "$(unzip -Z1 "$work/pristine.zip" | sort)" ] ||
    { echo "the two scripts archive different files" >&2; exit 1; }

  local commands=(-n "via kestrova-cmd" "bash $work/via_cmd.sh" -n "direct zip -u" "bash $work/direct.sh")
  # A configured copy with every group due on every run ("every 0 runs").
  mkdir -p "$work/prog"
  cp "$bin/kestrova" "$bin/kestrova-cmd" "$work/prog/"
  local keys=$'\e[B\e[B\e[B\e[B\e[B'
  for _ in 1 2 3 4 5 6 7 8; do keys+=$' \e[B'; done
  keys+=$' \e[21~'
  (cd "$work/prog" && printf '%s' "$keys" | env -u COMSPEC ./kestrova C >/dev/null)
  commands+=(-n "kestrova backup run" "env -u COMSPEC $work/prog/kestrova")
  echo "=== $1"
  hyperfine -N --warmup 3 --min-runs 40 --prepare "bash $work/prepare.sh" \
    --export-csv "$work/times.csv" "${commands[@]}"
  awk -F, -v label="$1" 'NR == 2 { cmd = $2 } NR == 3 { d = $2 }
    END { printf "\n%s: via kestrova-cmd %.1f ms, direct %.1f ms, ratio %.3f (goal 1.1 or less)\n\n",
          label, cmd * 1000, d * 1000, cmd / d }' "$work/times.csv"
}

bench "sample catalog" 0
bench "sample catalog, 1 MB catalogs" 1048576
echo "=== start-up cost: a step that matches no file, against /bin/true"
hyperfine -N --warmup 5 --min-runs 200 \
  "$bin/kestrova-cmd /c pkzip -u -r -P G:\\BackUp\\Kestro C:\\Shelvus\\*.PRO" /bin/true
