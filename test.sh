#!/usr/bin/env bash
# Runs every test of znupdat on this machine, from a clean checkout:
#   1. installs the Debian packages the build and the tests need (when run as root and missing),
#   2. each libFuzzer target for a bounded time (clang, AddressSanitizer + UBSan),
#   3. the tests labelled unit and tmux (everything but the e2e label, which runs the program)
#      built with clang under AddressSanitizer + UndefinedBehaviorSanitizer,
#   4. the whole suite, unit and end-to-end (tmux), built with g++ (the benchmark drivers too),
#   5. each of those test binaries once more as one process, its tests in shuffled order: ctest
#      runs one test per process, which hides a test that depends on what an earlier one left.
# Runs with no locale variable set and the test files on a tmpfs of their own (when it may mount
# one). Exits non-zero on the first failure. Build trees go to build/ (ZNU_BUILD_ROOT overrides it).
set -euo pipefail
cd "$(dirname "$0")"
root=${ZNU_BUILD_ROOT:-build}
jobs=$(nproc)
fuzz_seconds=${ZNU_FUZZ_SECONDS:-15}

./install-packages.sh

# No locale: a test that needs one sets it, as a user's machine may have none.
for variable in $(compgen -e); do
  case $variable in LANG | LANGUAGE | LC_*) unset "$variable" ;; esac
done
# Test files on a tmpfs of this run's own where it can mount one, so that a test that needs a
# disk file system's behaviour without making a disk of its own fails here.
tmpfs=$(mktemp -d)
if mount -t tmpfs -o mode=1777 znupdat-tests "$tmpfs" 2>/dev/null; then
  trap 'umount -l "$tmpfs" && rmdir "$tmpfs"' EXIT
  echo "== test files on a tmpfs of their own: $tmpfs"
else
  rmdir "$tmpfs"
  tmpfs=${TMPDIR:-/tmp}
  echo "== test files in $tmpfs (no tmpfs of their own: mounting one needs root)"
fi
export TMPDIR=$tmpfs

echo "== fuzz targets (${fuzz_seconds}s each)"
CC=clang CXX=clang++ cmake -S . -B "$root/fuzz" -G Ninja -DZNU_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$root/fuzz" >/dev/null
mapfile -t fuzzers < <(find "$root/fuzz/tests" -maxdepth 2 -type f -name 'fuzz_*' -perm -u+x | sort)
for fuzzer in "${fuzzers[@]}"; do
  echo "-- $(basename "$fuzzer")"
  corpus=$(mktemp -d)
  log=$(mktemp)
  status=0
  "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -print_final_stats=1 "$corpus" >"$log" 2>&1 ||
    status=$?
  grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "fuzz target $(basename "$fuzzer") failed ($status)" >&2
    rm -rf "$corpus" "$log"
    exit 1
  fi
  rm -rf "$corpus" "$log"
done

echo "== unit and tmux tests under AddressSanitizer + UndefinedBehaviorSanitizer (clang)"
CC=clang CXX=clang++ cmake -S . -B "$root/asan" -G Ninja -DZNU_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
ninja -C "$root/asan" >/dev/null
asan_log=$(mktemp)
if ! ctest --test-dir "$root/asan" -LE e2e -j "$jobs" --output-on-failure >"$asan_log" 2>&1; then
  cat "$asan_log" >&2
  exit 1
fi
grep -E 'tests passed|tests failed' "$asan_log"
rm -f "$asan_log"

echo "== whole suite (g++)"
cmake -S . -B "$root/gcc" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZNU_BENCH=ON >/dev/null
ninja -C "$root/gcc" >/dev/null
ctest --test-dir "$root/gcc" -j "$jobs" --output-on-failure

echo "== each test binary whole, its tests shuffled (g++)"
mapfile -t binaries < <(find "$root/gcc/tests" -maxdepth 2 -type f -name 'test_*' -perm -u+x | sort)
whole_logs=$(mktemp -d)
pids=()
for binary in "${binaries[@]}"; do
  (cd "$(dirname "$binary")" && exec "./$(basename "$binary")" --gtest_shuffle) \
    >"$whole_logs/$(basename "$binary").log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!binaries[@]}"; do
  log="$whole_logs/$(basename "${binaries[$i]}").log"
  if wait "${pids[$i]}"; then
    echo "-- $(basename "${binaries[$i]}"): $(grep -E '^\[  PASSED  \]' "$log")"
  else
    tail -n 80 "$log" >&2
    # The order is replayed with --gtest_shuffle --gtest_random_seed=N.
    echo "${binaries[$i]} failed run whole; $(grep -m 1 -o 'Randomizing tests. orders with a seed of [0-9]*' "$log")" >&2
    failed=1
  fi
done
rm -rf "$whole_logs"
exit "$failed"
