#!/usr/bin/env bash
# Installs the Debian packages that building and testing znupdat need, when some are missing:
# with apt-get when run as root, otherwise it names them and fails.
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-14 libclang-rt-14-dev libgtest-dev libgmock-dev
  libbenchmark-dev libncurses-dev tmux dpkg-dev file dosfstools fusefat e2fsprogs)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "== installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "== missing packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
fi
