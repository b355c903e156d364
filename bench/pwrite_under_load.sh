#!/usr/bin/env bash
# Times the writing of the converted file under heavy load from another writer on the same disk,
# for the program and for bench/safe_replacement_floor on the same 256 MiB data file, in
# alternating runs (A B A B ..., who goes first changing every run). The other writer is this
# script's own, bounded: it writes and syncs a file of 1 GiB over and over, one at a time, for
# as long as the runs last, in the same work directory (WRITERS of them side by side, each its
# own file). For each run it prints the wall time
# and the time spent in pwrite (the sum of every pwrite's wall time over the run's threads, as
# strace -f -c -w counts it), then the median, least and most of each and the ratios A/B pair
# by pair. The same runs without the added writer come first, for comparison.
#
#   bench/pwrite_under_load.sh BUILD_DIR [WORK_DIR] [RUNS] [WRITERS]
#
# BUILD_DIR is a build tree holding src/converter/znupdat, tools/make_bench_data and
# bench/safe_replacement_floor (configured with -DZNU_BENCH=ON). WORK_DIR (default: a fresh
# directory under the current one, so on the disk you care about) needs about 1 GiB free and
# 1 GiB more for each writer. RUNS (default 7) alternating pairs with and without the load;
# WRITERS (default 1) the added writers.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

bench_build "${1:?usage: $0 BUILD_DIR [WORK_DIR] [RUNS] [WRITERS]}"
floor=$build/bench/safe_replacement_floor
runs=${3:-7}
writers=${4:-1}
need_tools "$program" "$generate" "$floor" strace
enter_work "${2:-}"
loaders=()
stop_loader() {
  local loader
  for loader in "${loaders[@]}"; do
    kill "$loader" 2>/dev/null || true
    wait "$loader" 2>/dev/null || true
  done
  loaders=()
  rm -f "$work"/LOAD-*.BIN
}
trap 'stop_loader; rm -rf "$work"/SOURCE.LGD "$work"/run "$work"/calls.txt "$work"/out.txt' EXIT

# The other writers: each 1 GiB written and synced, again and again, until it is stopped (its
# dd with it, so nothing writes on once the runs are done).
start_loader() {
  local k
  for ((k = 1; k <= writers; k++)); do
    (
      trap 'kill "$dd" 2>/dev/null; exit' TERM
      while :; do
        dd if=/dev/zero of="$work/LOAD-$k.BIN" bs=4M count=256 conv=fsync status=none &
        dd=$!
        wait "$dd"
        rm -f "$work/LOAD-$k.BIN"
      done
    ) &
    loaders+=($!)
  done
  sleep 2  # under way before the first run
}

fresh_copy() {
  rm -rf run && mkdir run && cp SOURCE.LGD run/DATA.LGD
  sync
}

# Runs command $1 (words) with input $2 in run/ under strace; prints "WALL PWRITE" in seconds.
timed_run() {
  local command=$1 input=$2 t0 t1 status=0
  fresh_copy
  t0=$EPOCHREALTIME
  # shellcheck disable=SC2086
  (cd run && printf '%s' "$input" |
    setsid -w strace -f -qq -c -w -e trace=pwrite64 -o "$work/calls.txt" $command \
      >"$work/out.txt" 2>&1) || status=$?
  t1=$EPOCHREALTIME
  if [ "$status" -ne 0 ] || [ "$(stat -c %s run/DATA.LGD)" -ne "$new_bytes" ]; then
    echo "$command failed (status $status):" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  echo "$(elapsed "$t0" "$t1") $(awk '$NF == "pwrite64" { print $2 }' "$work/calls.txt")"
}

compare() {
  local label=$1 walls_a=() walls_b=() writes_a=() writes_b=() ratios=() a b
  echo "== $label (load $(cut -d' ' -f1-3 /proc/loadavg))"
  for ((i = 1; i <= runs; i++)); do
    if ((i % 2)); then
      a=$(timed_run "$program" xyz)
      b=$(timed_run "$floor" "")
    else
      b=$(timed_run "$floor" "")
      a=$(timed_run "$program" xyz)
    fi
    walls_a+=("${a% *}") writes_a+=("${a#* }") walls_b+=("${b% *}") writes_b+=("${b#* }")
    ratios+=("$(ratio "${a#* }" "${b#* }")")
    echo "  run $i: A ${a% *} s (pwrite ${a#* } s), B ${b% *} s (pwrite ${b#* } s)," \
      "pwrite A/B ${ratios[-1]}"
  done
  echo "  A wall (s): $(printf '%s\n' "${walls_a[@]}" | spread)"
  echo "  B wall (s): $(printf '%s\n' "${walls_b[@]}" | spread)"
  echo "  A pwrite (s): $(printf '%s\n' "${writes_a[@]}" | spread)"
  echo "  B pwrite (s): $(printf '%s\n' "${writes_b[@]}" | spread)"
  echo "  RATIO pwrite A/B, $label: $(printf '%s\n' "${ratios[@]}" | spread)"
}

"$generate" log $((256 * 1024 * 1024)) SOURCE.LGD
new_bytes=$(($(stat -c %s SOURCE.LGD) / 117 * 164))
echo "load when started: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"
compare "256 MiB, no added load: A the program, B the floor"
start_loader
compare "256 MiB, $writers other writer(s) syncing 1 GiB files on the same disk: A the program, B the floor"
stop_loader
echo "load when done: $(cut -d' ' -f1-3 /proc/loadavg)"
