#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, skipping
# those already present. Needs root (or sudo).
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev libbenchmark-dev libncurses-dev ncurses-term
          tmux zip unzip arj arc jlha-utils python3 strace hyperfine mandoc rclone
          xvfb xterm xdotool rxvt-unicode screen x11-apps imagemagick xfonts-base
          dosfstools fusefat)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
