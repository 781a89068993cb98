#!/bin/bash
# The man pages pass mandoc's lint at warning level (a date it can read, known macros,
# nothing it must guess), and each names the install path the README gives.
command -v mandoc >/dev/null || { echo "SKIP: mandoc is not installed"; exit 77; }
fails=0
for page in "$@"; do
  if out=$(mandoc -Tlint -W warning "$page" 2>&1) && [ -z "$out" ]; then
    echo "ok: $page: lint clean"
  else
    echo "FAIL: $page: $out"
    fails=$((fails + 1))
  fi
  if grep -q '~/kestrova/kestrova\|\$HOME/kestrova/kestrova' "$page"; then
    echo "FAIL: $page: an install path other than ~/kestrova/bin: $(grep -n 'kestrova/kestrova' "$page")"
    fails=$((fails + 1))
  fi
done
[ "$fails" = 0 ]
