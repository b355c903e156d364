#!/usr/bin/env bash
# Installs the Debian packages that building and testing znupdat need, when some are missing:
# with apt-get when run as root, otherwise it names them and fails. With --build, only those
# that building the program needs (what ./try.sh needs), no test tool chain.
#
# clang comes as the release's own `clang` package; its sanitizer and libFuzzer runtime is the
# package libclang-rt-N-dev of that clang's version N (14 on Debian 12), read from what `clang`
# depends on, so no version is written here.
set -euo pipefail
build_packages=(cmake ninja-build g++ libncurses-dev)
packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
  tmux dpkg-dev file dosfstools fusefat bindfs e2fsprogs xfsprogs lintian devscripts mandoc)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
missing_of() {
  missing=()
  for package in "$@"; do installed "$package" || missing+=("$package"); done
}
# The version N of the clang-N package that the release's `clang` depends on, from the installed
# package or else from the package lists; empty when neither knows.
clang_version() {
  { dpkg-query -W -f='${Depends}\n' clang 2>/dev/null || apt-cache depends clang 2>/dev/null; } |
    grep -oE '(^|[ ,])clang-[0-9]+' | grep -oE '[0-9]+' | head -n 1
}
install_missing() {
  echo "== installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

build_only=0
case ${1:-} in
  --build) build_only=1 ;;
  "") ;;
  *)
    echo "usage: $0 [--build]" >&2
    exit 2
    ;;
esac
[ "$build_only" -eq 0 ] || packages=("${build_packages[@]}")

missing_of "${packages[@]}"
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    version=$(clang_version)
    runtime="libclang-rt-${version:-N}-dev"
    [ -n "$version" ] || runtime+=" (N: the version of the release's clang)"
    installed "$runtime" && runtime=""
    echo "== missing packages (install them as root): ${missing[*]} $runtime" >&2
    exit 1
  fi
  apt-get update -qq
  install_missing
fi
[ "$build_only" -eq 0 ] || exit 0

version=$(clang_version)
if [ -z "$version" ]; then
  echo "== cannot tell which clang-N the installed clang package is; its runtime libclang-rt-N-dev is needed" >&2
  exit 1
fi
runtime="libclang-rt-${version}-dev"
missing_of "$runtime"
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "== missing packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
  install_missing || {
    apt-get update -qq
    install_missing
  }
fi
