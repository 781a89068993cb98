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
#   a step with nothing to do            kestrova-cmd's step against its bare start, and
#                                        against a static program making the same system
#                                        calls and nothing else (its floor)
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
step="$work/prog/kestrova-cmd /c pkzip -u -r -P G:\\BackUp\\Kestro C:\\Shelvus\\*.dta"
peers "a step with nothing to do" "<= 1.1" 1000 "" "kestrova-cmd's bare start" \
  "$work/prog/kestrova-cmd --version" "$step"

# The floor of that step: a static program making the system calls the step makes (as
# strace shows them for this layout: the archiver's PATH search, the drives' case, the
# catalog directory, the archive's real file, its lock and directory, the private
# directory, the kept listing, the local time) and nothing else.
cat >"$work/floor.cpp" <<'EOF'
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
static struct stat st;
static void Scan(int fd) {
  alignas(8) static char buf[32768];
  while (getdents64(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
}
int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string work = argv[1], listing = argv[2], zip = argv[3];
  for (const char* p = std::getenv("PATH"); p != nullptr && *p != 0;) {
    const char* colon = std::strchr(p, ':');
    std::string dir(p, colon != nullptr ? colon - p : std::strlen(p));
    if (stat((dir + "/zip").c_str(), &st) == 0) break;
    p = colon != nullptr ? colon + 1 : nullptr;
  }
  access(zip.c_str(), X_OK);
  for (int fd = 0; fd < 3; fd++) fcntl(fd, F_GETFD);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return 1;
  std::string g = work + "/G", c = work + "/C", backup = g + "/backup/", archive = backup + "Kestro.ZIP";
  lstat((g + "/BackUp").c_str(), &st);
  lstat((g + "/BACKUP").c_str(), &st);
  Scan(open(g.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  lstat(archive.c_str(), &st);
  stat(backup.c_str(), &st);
  lstat((c + "/Shelvus").c_str(), &st);
  lstat((c + "/SHELVUS").c_str(), &st);
  stat((c + "/SHELVUS").c_str(), &st);
  Scan(open((c + "/SHELVUS").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const char* f : {"CAT1.DTA", "Tapes.Dta", "cat2.dta"}) stat((c + "/SHELVUS/" + f).c_str(), &st);
  stat(archive.c_str(), &st);
  lstat(archive.c_str(), &st);
  std::free(realpath(backup.c_str(), nullptr));
  std::string lock = backup + ".Kestro.ZIP.kestrova.lock";
  int held = open(lock.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
  fstat(held, &st);
  flock(held, LOCK_EX | LOCK_NB);
  lstat(lock.c_str(), &st);
  int dir = open(backup.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fstat(dir, &st);
  lseek(dir, 0, SEEK_SET);
  Scan(dir);
  open((backup + "Kestro.generations").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY);
  stat(archive.c_str(), &st);
  lstat((work + "/run").c_str(), &st);
  geteuid();
  lstat((work + "/run/kestrova").c_str(), &st);
  geteuid();
  stat(archive.c_str(), &st);
  int fd = open(listing.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  fstat(fd, &st);
  static char text[65536];
  while (read(fd, text, sizeof text) > 0) {
  }
  close(fd);
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  return 0;
}
EOF
"${CXX:-c++}" -O2 -static -o "$work/floor" "$work/floor.cpp"
listing=$(find "$work/run/kestrova" -maxdepth 1 -type f -regex '.*/[0-9a-f]*' | head -1)
peers "that step's system calls alone (its floor)" "-" 1000 "" "kestrova-cmd's bare start" \
  "$work/prog/kestrova-cmd --version" "$work/floor $work $listing $(command -v zip)"
peers "a step with nothing to do, against its floor" "-" 1000 "" "its system calls alone" \
  "$work/floor $work $listing $(command -v zip)" "$step"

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
