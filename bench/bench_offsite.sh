#!/usr/bin/env bash
# The offsite step with nothing new to send, against one bare "rclone check --size-only"
# of the same files (the archive and its generations; the step's lock file beside them is
# not one of them), side by side on an sftp remote on the loopback: an archive and ten
# generations of 1 MB each, sent once beforehand.
#   bash bench/bench_offsite.sh [BUILD_DIR]     (goal: the offsite step within 1.2 x the check)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(cd "${1:-$repo/build}" && pwd)
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
command -v rclone >/dev/null || { echo "rclone is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-bench.XXXXXX")
server=
trap '[ -n "$server" ] && kill "$server"; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
mkdir -p "$work/G/BackUp/Kestro.generations" "$work/served"
export KESTROVA_DRIVE_G=$work/G XDG_RUNTIME_DIR=$work/run
head -c 1048576 /dev/urandom >"$work/G/BackUp/Kestro.ZIP"
for i in 01 02 03 04 05 06 07 08 09 10; do
  head -c 1048576 /dev/urandom >"$work/G/BackUp/Kestro.generations/Kestro-202612${i}-100000.ZIP"
done

env RCLONE_USER=bench RCLONE_PASS=bench-pw rclone serve sftp "$work/served" \
  --addr 127.0.0.1:0 >"$work/server.log" 2>&1 &
server=$!
for ((i = 0; i < 100; i++)); do grep -q "listening on" "$work/server.log" && break; sleep 0.05; done
: >"$work/rclone.conf"
export RCLONE_CONFIG=$work/rclone.conf RCLONE_CACHE_DIR=$work/cache
export RCLONE_CONFIG_BENCH_TYPE=sftp RCLONE_CONFIG_BENCH_HOST=127.0.0.1 RCLONE_CONFIG_BENCH_USER=bench
export RCLONE_CONFIG_BENCH_PORT=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$work/server.log" | grep -o '[0-9]*$')
export RCLONE_CONFIG_BENCH_PASS=$(rclone obscure bench-pw)
export KESTROVA_OFFSITE=bench:kestrova
"$bin/kestrova-cmd" /c offsite 'G:\BackUp\Kestro.ZIP'

hyperfine -N --warmup 3 --min-runs 30 --export-csv "$work/times.csv" \
  -n "offsite step" "$bin/kestrova-cmd /c offsite 'G:\\BackUp\\Kestro.ZIP'" \
  -n "rclone check --size-only" \
  "rclone check --size-only --one-way --include /Kestro.ZIP --include /Kestro.generations/** $work/G/BackUp bench:kestrova"
# hyperfine's columns: command,mean,stddev,median,user,system,min,max
awk -F, 'NR == 2 { o = $4; omin = $7; omax = $8 } NR == 3 { c = $4; cmin = $7; cmax = $8 }
  END { printf "\noffsite step: min %.1f ms, median %.1f ms, max %.1f ms\n", omin * 1000, o * 1000, omax * 1000
        printf "rclone check --size-only: min %.1f ms, median %.1f ms, max %.1f ms\n", cmin * 1000, c * 1000, cmax * 1000
        printf "ratio of the medians %.3f (goal 1.2 or less)\n", o / c }' "$work/times.csv"
