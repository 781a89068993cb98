#!/usr/bin/env bash
# Checks the floors of a source tree (default: src/ beside this script's repository):
# platform/ -> console/ -> settings/ -> backup/, setup/, status/, restore/ -> shell/ -> main.cpp.
# A folder includes only its own folder and folders below it (no sibling on its floor),
# and nothing outside platform/ and main.cpp reaches into platform/ but through pc.h.
# cmd/ is a program of its own: it includes only cmd/, and nothing includes it but
# platform/, which shares its DOS paths (posix/dos_path.h) so that both look for files alike.
# Prints one line per include that breaks a rule and fails when there is any.
# With --expect LINE it checks the check instead: it passes only when the tree fails
# with exactly that line among its reports.
set -u
expect=
if [[ ${1:-} == --expect ]]; then
  expect=$2
  shift 2
fi
root=${1:-$(dirname "$0")/../../src}

check() {
  local file rel from line target to where f t
  local -A floors=([posix]=0 [platform]=1 [console]=2 [settings]=3 [backup]=4 [setup]=4
    [status]=4 [restore]=4 [shell]=5 [main.cpp]=6)
  while IFS= read -r file; do
    rel=${file#"$root"/}
    from=${rel%%/*}
    while IFS= read -r line; do
      [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]] || continue
      target=${BASH_REMATCH[1]}
      to=${target%%/*}
      [[ $to == "$target" ]] && continue # a header beside the file, not a folder
      where="$rel includes $target"
      if [[ $from == cmd || $to == cmd ]]; then
        [[ $from != "$to" && $to != posix ]] && echo "$where: cmd/ is a program of its own"
        continue
      fi
      [[ $from == "$to" ]] && continue
      if [[ $from == terminal ]]; then
        [[ $to == posix || $target == platform/pc.h || $target == platform/host.h ]] ||
          echo "$where: terminal/ stands on platform/ through pc.h and host.h only"
        continue
      fi
      if [[ $to == terminal ]]; then
        [[ $from == main.cpp ]] || echo "$where: terminal/ is reached from main.cpp only"
        continue
      fi
      f=${floors[$from]:--1} t=${floors[$to]:--1}
      if ((f < 0 || t < 0)); then
        echo "$where: a folder outside the floors"
      elif ((t > f)); then
        echo "$where: a folder above it"
      elif ((t == f)); then
        echo "$where: a sibling on its own floor"
      elif [[ $to == platform && $target != platform/pc.h && $from != main.cpp ]]; then
        echo "$where: a platform header other than pc.h"
      fi
    done <"$file"
    if [[ $from != terminal && $rel != platform/test_host.* ]] &&
      grep -qE 'public[[:space:]]+(pc::)?Host\b' "$file"; then
      echo "$rel implements pc::Host: only terminal/ and the test host do"
    fi
  done < <(find "$root" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
}

[[ -d $root ]] || { echo "no such tree: $root"; exit 2; }
reports=$(check)
if [[ -n $expect ]]; then
  grep -qxF -- "$expect" <<<"$reports" && exit 0
  echo "expected the check to report: $expect"
  echo "it reported: ${reports:-nothing}"
  exit 1
fi
[[ -z $reports ]] && exit 0
echo "$reports"
exit 1
