#!/usr/bin/env bash
# A backup run of the sample catalog with zip, timed side by side:
#   via kestrova-cmd: the 13 argument lines a backup run with every group due makes;
#   direct zip -u:    a shell script making the same zip -u calls itself, the names
#                     written out (found once beforehand, as kestrova-cmd finds them);
#   floor:            the same calls through the least a command interpreter started
#                     once a step can be: a static program that only starts zip and maps
#                     its "nothing to do", and that is started alone for a step with no
#                     files;
#   kestrova:         the whole program's backup run.
# Each run updates an archive in which one catalog file is out of date. It is timed
# twice: with the sample catalog as shipped (a few dozen bytes a file), and with its
# catalogs (*.DTA) grown to 1 MB each, and with the sample catalog in an archive that also
# holds 200 MB of random bytes (kestrova-cmd and direct zip -u only). Then one step that matches no file against
# /bin/true: the cost of starting the interpreter at all. Last, what verifying the archive
# costs, for zip and arj: the same 13 argument lines through kestrova-cmd as built, and
# through the same source built here with its verification taken out (the lister and
# the listing kept between steps); then the whole program's backup run with each of the
# two as its COMSPEC.
#   bash bench/bench_cmd.sh [BUILD_DIR]     (goals: via kestrova-cmd within 1.1 x direct;
#                                            verified within 1.3 x unverified)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(cd "${1:-$repo/build}" && pwd)
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The listings kept between steps go here, not among the user's own.
mkdir -m 700 "$work/run"
export KESTROVA_DRIVE_C=$work/C KESTROVA_DRIVE_G=$work/G XDG_RUNTIME_DIR=$work/run
archive=$work/G/backup/Kestro.ZIP

# The backup run's file patterns, steps 1 to 13, all below C:\Shelvus.
patterns="*.dta *.sum *.cmt *.cfg shelvus.ini shelvus.cat printers.def shelvus.CFR shelvus.CSR *.mac *.LOG *.PRO *.TIM"

cat >"$work/via_cmd.sh" <<EOF
set -f
for p in $patterns; do
  "$bin/kestrova-cmd" /c pkzip -u -r -P 'G:\\BackUp\\Kestro' "C:\\\\Shelvus\\\\\$p" || exit
done
EOF

# The floor's stand-in interpreter, static like kestrova-cmd, with nothing to map or look up.
cat >"$work/passthru.cpp" <<'EOF2'
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
int main(int argc, char** argv) {
  if (argc < 2) return 0;
  pid_t pid;
  if (posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return 127;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return code == 12 ? 0 : code;
}
EOF2
"${CXX:-c++}" -O2 -static -o "$work/passthru" "$work/passthru.cpp"

# calls FILE PREFIX: the direct calls as a script, each run through PREFIX; with a prefix,
# a step without files still starts it once, as the backup run starts its interpreter.
calls() {
  local - p names q line
  set -f
  printf 'cd %q\n' "$work/C" >"$1"
  for p in $patterns; do
    # A name without wildcards is matched too, not taken as it stands: [s]helvus.ini.
    [[ $p == *[*?]* ]] || p="[${p:0:1}]${p:1}"
    names=$(cd "$work/C" && shopt -s nocaseglob nullglob && set +f && files=(SHELVUS/$p) &&
      { [ ${#files[@]} -eq 0 ] || printf ' %q' "${files[@]}"; })
    if [ -n "$names" ]; then
      q=$(printf '%q' "$archive")
      line="zip -u -nw $q --$names || [ \$? -eq 12 ] || exit"
      printf '%s\n' "${2:+$2 }$line" >>"$1"
    elif [ -n "$2" ]; then
      printf '%s || exit\n' "$2" >>"$1"
    fi
  done
}

printf '%s\n' "cp '$work/pristine.zip' '$archive' && touch '$work/C/SHELVUS/CAT1.DTA'" >"$work/prepare.sh"

source "$repo/bench/lib.sh"  # configure_copy

# bench LABEL DTA_BYTES (0: as shipped) [BIG_MB]: with BIG_MB, the archive also holds a
# file of that many MB of random bytes (kept in the backup directory, not a catalog's),
# and only kestrova-cmd and the direct calls are timed, with fewer runs.
bench() {
  rm -rf "$work/C" "$work/G" "$work/prog"
  mkdir -p "$work/C/SHELVUS" "$work/G/backup"
  cp "$repo/examples/catalog/"* "$work/C/SHELVUS/"
  if [ -n "${3:-}" ]; then
    head -c "$(($3 * 1048576))" /dev/urandom >"$work/G/backup/BIG.BIN"
    (cd "$work/G/backup" && zip -q -0 Kestro.ZIP BIG.BIN) && rm "$work/G/backup/BIG.BIN"
  fi
  if [ "$2" -gt 0 ]; then
    for f in "$work"/C/SHELVUS/*.[Dd][Tt][Aa]; do
      # Compressible like a catalog: records of text and counters.
      awk -v size="$2" 'BEGIN { for (i = 1; n < size; i++) {
        line = sprintf("DISK%06d %5d files GAMES/UTILS\n", i, i * 7 % 1000); printf "%s", line; n += length(line) } }' >"$f"
    done
  fi
  touch -d '2020-01-02 03:04:06' "$work/C/SHELVUS/"*
  calls "$work/direct.sh" ""
  calls "$work/floor.sh" "$(printf %q "$work/passthru")"
  # Both ways, each from no archive, must archive the same files.
  [ -f "$archive" ] && cp "$archive" "$work/start.zip"
  bash "$work/direct.sh" >/dev/null
  local direct_names
  direct_names=$(unzip -Z1 "$archive" | sort)
  rm "$archive"
  [ -f "$work/start.zip" ] && mv "$work/start.zip" "$archive"
  bash "$work/via_cmd.sh" >/dev/null
  [ "$(unzip -Z1 "$archive" | sort)" = "$direct_names" ] ||
    { echo "the two scripts archive different files" >&2; exit 1; }
  cp "$archive" "$work/pristine.zip"

  local commands=(-n "via kestrova-cmd" "bash $work/via_cmd.sh" -n "direct zip -u" "bash $work/direct.sh")
  local runs=(--warmup 3 --min-runs 40)
  if [ -n "${3:-}" ]; then
    runs=(--warmup 1 --runs 10)
  else
    commands+=(-n "floor: least interpreter" "bash $work/floor.sh")
    configure_copy
    commands+=(-n "kestrova backup run" "env -u COMSPEC $work/prog/kestrova")
  fi
  echo "=== $1"
  hyperfine -N "${runs[@]}" --prepare "bash $work/prepare.sh" \
    --export-csv "$work/times.csv" "${commands[@]}"
  awk -F, -v label="$1" 'NR == 2 { cmd = $2 } NR == 3 { d = $2 } NR == 4 { f = $2 } NR == 5 { k = $2 }
    END { printf "\n%s: via kestrova-cmd %.1f ms, direct %.1f ms, ratio %.3f (goal 1.1 or less)\n", label, cmd * 1000, d * 1000, cmd / d
          if (f) printf "%s: floor %.1f ms, ratio %.3f; whole program %.1f ms, ratio %.3f\n", label, f * 1000, f / d, k * 1000, k / d
          printf "\n" }' "$work/times.csv"
  rm -f "$work/pristine.zip"
}

bench "sample catalog" 0
bench "sample catalog, 1 MB catalogs" 1048576
bench "sample catalog in an archive with 200 MB of incompressible data" 0 200
echo "=== start-up cost: a step that matches no file, against /bin/true"
hyperfine -N --warmup 5 --min-runs 200 \
  "$bin/kestrova-cmd /c pkzip -u -r -P G:\\BackUp\\Kestro C:\\Shelvus\\*.PRO" /bin/true

# The same source without its verification: the check that every name is in the archive
# becomes "true", and no listing is kept (so no step can find that it has nothing to do
# either). Nothing else differs, so the ratio is what verifying costs.
mkdir -p "$work/unverified"
tar -C "$repo" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/unverified" -xf -
unverified_src=$work/unverified/src/cmd/step.cpp
sed -i -e 's/Verify(command, step\.Result, step\.Groups, step\.Work, step\.Kept, step\.Listing, step\.Stamps)/true/' \
  -e 's/^\( *\)RememberListing(/\1if (false) RememberListing(/' "$unverified_src"
grep -q '^ *true\( &&\|;\)$' "$unverified_src" && ! grep -q 'Verify(command' "$unverified_src" &&
  grep -q 'if (false) RememberListing(' "$unverified_src" ||
  { echo "cannot take verification out of the step" >&2; exit 1; }
cmake -S "$work/unverified" -B "$work/unverified/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKESTROVA_BENCH=OFF >/dev/null
cmake --build "$work/unverified/build" --target kestrova-cmd >/dev/null

# verify_cost LABEL "PREFIX" EXT FORMAT LISTER...: the 13 steps, verified and not, alone
# and in the whole program's backup run.
verify_cost() {
  local label=$1 prefix=$2 ext=$3 format=$4 b
  shift 4
  rm -rf "$work/C" "$work/G"
  mkdir -p "$work/C/SHELVUS" "$work/G/backup"
  cp "$repo/examples/catalog/"* "$work/C/SHELVUS/"
  touch -d '2020-01-02 03:04:06' "$work/C/SHELVUS/"*
  for b in verified unverified; do
    local exe=$bin/kestrova-cmd
    [ $b = unverified ] && exe=$work/unverified/build/kestrova-cmd
    cat >"$work/$b.sh" <<EOF
set -f
for p in $patterns; do
  "$exe" /c $prefix 'G:\\BackUp\\Kestro' "C:\\\\Shelvus\\\\\$p" || exit
done
EOF
  done
  bash "$work/verified.sh" >/dev/null
  time_both "$label, kestrova-cmd alone" "$work/G/backup/Kestro.$ext" "bash $work/verified.sh" \
    "bash $work/unverified.sh" "$@"

  # The configured copy, set to the format by a first run, which makes the archive.
  rm -rf "$work/G/backup/"* "$work/run/"*
  configure_copy
  env -u COMSPEC "$work/prog/kestrova" "$format" >/dev/null
  time_both "$label, whole program" "$work/G/backup/$(ls "$work/G/backup")" \
    "env COMSPEC=$bin/kestrova-cmd $work/prog/kestrova" \
    "env COMSPEC=$work/unverified/build/kestrova-cmd $work/prog/kestrova" "$@"
}

# time_both LABEL ARCHIVE VERIFIED UNVERIFIED LISTER...: both commands timed from the
# archive as it is now, with one catalog file out of date; and their ratio.
time_both() {
  local label=$1 made=$2 verified=$3 unverified=$4
  shift 4
  "$@" "$made" >/dev/null
  cp "$made" "$work/pristine"
  printf '%s\n' "cp '$work/pristine' '$made' && touch '$work/C/SHELVUS/CAT1.DTA'" >"$work/prepare.sh"
  echo "=== verification cost: $label"
  hyperfine -N --warmup 3 --min-runs 40 --prepare "bash $work/prepare.sh" \
    --export-csv "$work/times.csv" -n "verified" "$verified" -n "unverified" "$unverified"
  awk -F, -v label="$label" 'NR == 2 { v = $2 } NR == 3 { u = $2 }
    END { printf "\n%s: verified %.1f ms, unverified %.1f ms, ratio %.3f (goal 1.3 or less)\n\n", label, v * 1000, u * 1000, v / u }' "$work/times.csv"
}

verify_cost "zip, sample catalog" "pkzip -u -r -P" ZIP ZIP unzip -Z1
verify_cost "arj, sample catalog" "arj u" ARJ ARJ arj v
