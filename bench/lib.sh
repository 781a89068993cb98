# Shared by the bench scripts; they set $bin (the build) and $work (their scratch).

# configure_copy: a configured copy of the program in $work/prog, with every group due on
# every run ("every 0 runs"), set through the settings form as a user would.
configure_copy() {
  rm -rf "$work/prog"
  mkdir -p "$work/prog"
  cp "$bin/kestrova" "$bin/kestrova-cmd" "$work/prog/"
  local keys=$'\e[B\e[B\e[B\e[B\e[B'
  for _ in 1 2 3 4 5 6 7 8; do keys+=$' \e[B'; done
  keys+=$' \e[21~'
  (cd "$work/prog" && printf '%s' "$keys" | env -u COMSPEC ./kestrova C >/dev/null)
}
