#!/usr/bin/env bash
# Builds the key decoder's fuzz target with clang's libFuzzer and AddressSanitizer,
# straight from the sources, and runs it. Usage: tests/fuzz/run.sh [SECONDS] [libFuzzer
# options...]; the corpus is kept in build-fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
out=build-fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -Isrc \
  tests/fuzz/key_decoder_fuzz.cpp src/terminal/key_decoder.cpp src/terminal/terminfo.cpp \
  src/platform/cp437.cpp src/posix/utf8.cpp -ltinfo -o "$out/key_decoder_fuzz"
# Seeds: a few sequences of each kind, so the run starts inside the grammar.
seed=0
for s in '\x08\x1b[1;5D' '\x00\x1bOP\x1b[15;2~' '\x10\x1b\x1b[A\x1b[[A' '\x01\x1b[27;5;99~\xc3\xa9' \
         '\x03\x1b[8^\x1bOd\x1b' '\x04\x7f\x1b[M'; do
  printf "$s" >"$out/corpus/seed$seed"
  seed=$((seed + 1))
done
"$out/key_decoder_fuzz" -max_total_time="$seconds" -max_len=256 -print_final_stats=1 "$@" \
  "$out/corpus"
