#!/usr/bin/env bash
# Builds znupdat if needed and runs it in this terminal on a fresh scratch copy of the bundled
# sample data (made by tools/make_sample_data). Your own files are never touched.
set -euo pipefail
cd "$(dirname "$0")"
build=build/try
./install-packages.sh --build
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZNU_TESTS=OFF >/dev/null
fi
ninja -C "$build" znupdat make_sample_data >/dev/null
scratch="$PWD/scratch/try-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$scratch"
"$build/tools/make_sample_data" "$scratch"
echo "Sample data files before the upgrade:"
ls -l "$scratch"
echo
echo "What a run will do with them (znupdat --check, which changes nothing):"
(cd "$scratch" && "$OLDPWD/$build/src/converter/znupdat" --check) || true
echo
if [ -t 0 ] && [ -t 1 ]; then
  read -r -p "Press Enter to start znupdat on them..." _
fi
status=0
(cd "$scratch" && "$OLDPWD/$build/src/converter/znupdat") || status=$?
echo
echo "znupdat ended with exit status $status. The files are in $scratch:"
ls -l "$scratch"
echo
echo "znupdat --check now says:"
(cd "$scratch" && "$OLDPWD/$build/src/converter/znupdat" --check) || true
