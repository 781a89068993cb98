# The offsite copy's tests: a configured copy of the program, zip, and a real sftp
# remote on the loopback (rclone's own server), reached through RCLONE_CONFIG_*
# variables with the password obscured, as a user would set it up.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v rclone >/dev/null || { echo "SKIP: rclone is not installed"; exit 77; }
command -v zip >/dev/null && command -v unzip >/dev/null || { echo "SKIP: zip/unzip not installed"; exit 77; }

scratch_copy
EXE=$SCRATCH/kestrova
C=$SCRATCH/drive-c
G=$SCRATCH/drive-g
mkdir -p "$C/Shelvus" "$G/BackUp"
echo catalog >"$C/Shelvus/CAT1.DTA"
block "$EXE" configured=1 format=2 catalog='C:\Shelvus' shelvus='C:\Shelvus' backup='G:\BackUp'
export KESTROVA_DRIVE_C=$C KESTROVA_DRIVE_G=$G
unset COMSPEC
ARCHIVE=$G/BackUp/Kestro.ZIP
GENS=$G/BackUp/Kestro.generations

# The remote: a private config file and cache, the server's password never on an
# argument line (the server reads it from its environment), so that any password seen
# in a process list came from the program.
PASSWORD="kestrova-$$-$RANDOM-pw"
SERVED=$SCRATCH/served
REMOTE_DIR=$SERVED/backups/kestrova
mkdir -p "$SERVED"
: >"$SCRATCH/rclone.conf"
export RCLONE_CONFIG=$SCRATCH/rclone.conf RCLONE_CACHE_DIR=$SCRATCH/rclone-cache
export RCLONE_CONFIG_OFFSITE_TYPE=sftp RCLONE_CONFIG_OFFSITE_HOST=127.0.0.1
export RCLONE_CONFIG_OFFSITE_USER=kestrova RCLONE_CONFIG_OFFSITE_PASS
RCLONE_CONFIG_OFFSITE_PASS=$(rclone obscure "$PASSWORD")
printf '%s\n' "$PASSWORD" "$RCLONE_CONFIG_OFFSITE_PASS" >"$SCRATCH/secrets"
export KESTROVA_OFFSITE=offsite:backups/kestrova
SERVER=
PORT=0

# server_start: serves $SERVED on the loopback, on the port of the last start if any.
server_start() {
  : >"$SCRATCH/server.log"
  env RCLONE_USER=kestrova RCLONE_PASS="$PASSWORD" \
    rclone serve sftp "$SERVED" --addr "127.0.0.1:$PORT" >"$SCRATCH/server.log" 2>&1 &
  SERVER=$!
  local i
  for ((i = 0; i < 100; i++)); do
    grep -q "listening on" "$SCRATCH/server.log" && break
    sleep 0.05
  done
  PORT=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$SCRATCH/server.log" | grep -o '[0-9]*$')
  [ -n "$PORT" ] || { echo "SKIP: the sftp server did not start: $(cat "$SCRATCH/server.log")"; exit 77; }
  export RCLONE_CONFIG_OFFSITE_PORT=$PORT
}
server_stop() {
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
  SERVER=
}
trap 'server_stop; cleanup' EXIT

# run NAME OPTION...: a backup run without a terminal; output in $SCRATCH/NAME.out and
# NAME.err, every output kept to look for secrets in at the end.
run() {
  local name=$1
  shift
  (cd "$SCRATCH" && timeout 120 ./kestrova "$@" </dev/null >"$name.out" 2>"$name.err")
}

# catalog TEXT: CAT1.DTA now says TEXT, with a time that the archive's 2-second times
# tell from the last one (a run a moment ago may have stored the file).
CATALOG_TIME=$(date +%s)
catalog() {
  CATALOG_TIME=$((CATALOG_TIME + 10))
  echo "$1" >"$C/Shelvus/CAT1.DTA"
  touch -d "@$CATALOG_TIME" "$C/Shelvus/CAT1.DTA"
}

# generation NAME: a generation as a run keeps one (a whole earlier archive).
generation() {
  mkdir -p "$GENS"
  cp -p "$ARCHIVE" "$GENS/$1"
}

# The remote holds the archive and each generation byte for byte, and nothing else.
remote_matches() {
  local here there f
  here=$(cd "$G/BackUp" && find Kestro.ZIP Kestro.generations -type f 2>/dev/null | sort)
  there=$(cd "$REMOTE_DIR" 2>/dev/null && find . -type f | sed 's|^\./||' | sort)
  [ "$here" = "$there" ] || { echo "here: $here / there: $there"; return 1; }
  for f in $here; do cmp -s "$G/BackUp/$f" "$REMOTE_DIR/$f" || { echo "differs: $f"; return 1; }; done
}

# No file on the remote under an archive's own name is anything but a whole archive.
remote_whole() {
  local f
  for f in $(cd "$REMOTE_DIR" 2>/dev/null && find . -type f -name '*.ZIP'); do
    unzip -tqq "$REMOTE_DIR/$f" >/dev/null 2>&1 || { echo "not whole: $f"; return 1; }
  done
}

# The password, plain or obscured, in none of the program's outputs.
no_secret_in_outputs() {
  ! grep -lFf "$SCRATCH/secrets" "$SCRATCH"/*.out "$SCRATCH"/*.err 2>/dev/null
}

# A work directory left beside the archive (the lock file stays, as for every step).
work_left() { find "$G/BackUp" -maxdepth 1 -name '.Kestro.ZIP.kestrova*' ! -name '*.lock'; }
