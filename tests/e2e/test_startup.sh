# The host's conventions: --help and --version print a text and end with 0, without
# starting a mode, touching the screen or the settings.
. "$(dirname "$0")/lib.sh"

scratch_copy
cp "$SCRATCH/kestrova" "$SCRATCH/kestrova.orig"
cd "$SCRATCH" || exit 1

out=$(./kestrova --version </dev/null 2>&1)
code=$?
[ "$out" = "Kestrova 2.50" ] && pass "--version text" || fail "--version printed: $out"
[ "$code" = 0 ] && pass "--version exit code 0" || fail "--version exit code $code"

out=$(./kestrova --help extra words </dev/null 2>&1)
code=$?
[ "$code" = 0 ] && pass "--help exit code 0" || fail "--help exit code $code"
head -n 1 <<<"$out" | grep -q '^Usage: kestrova' && pass "--help usage line" || fail "--help printed: $out"
[ "$(tail -n 1 <<<"$out")" = "See kestrova(1)." ] && pass "--help ends pointing to the man page" ||
  fail "--help ends: $(tail -n 1 <<<"$out")"
for word in C D RESET --version; do
  grep -q -- "^ *$word " <<<"$out" && pass "--help names $word" || fail "--help lacks $word"
done
# Plain text only: no escape sequences, no screen.
if grep -q $'\e' <<<"$out" || grep -q '░' <<<"$out"; then fail "--help drew a screen"; else
  pass "--help is plain text"; fi

# A text that cannot be written is not a success.
if [ -w /dev/full ]; then
  ./kestrova --version >/dev/full 2>/dev/null
  code=$?
  [ "$code" != 0 ] && pass "--version to a full device fails ($code)" || fail "--version to a full device: 0"
fi

cmp -s kestrova kestrova.orig && pass "the program file is unchanged" || fail "the program file changed"
finish
