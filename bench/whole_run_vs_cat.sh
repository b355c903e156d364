#!/usr/bin/env bash
# Times the whole program, run without a terminal as a user's script runs it (a new session, its
# keys from a pipe, its output into a file), against `cat F > C && sync C` on the same file, in
# alternating runs on the same disk, and prints the median, least and most of each side and of
# the ratios run by run:
#   - a 256 MiB data file whose dates rarely repeat, and a realistic log (dates in order, 1 to 5
#     records a day, mostly MM-DD-YY): program / (cat + sync);
#   - the program's peak resident memory for the 256 MiB and a 1 MiB file;
#   - a run over one 20 KB file, in seconds;
#   - the file-count scaling: the time for 10,000 files of 20 KB over the time for 1,000;
#   - for each large file, the floor under any conversion that replaces the file safely: writing
#     a file of the converted size the program's way without reading or converting anything
#     (bench/write_floor), plus freeing the replaced file's blocks (removing a synced, uncached
#     copy of it), both against cat+sync and the program against their sum;
#   - for each large file, `znupdat --revert` on the program's output (the same file, turned
#     back), against the run and against cat+sync, its peak resident memory, and whether it gave
#     back the source's bytes.
# It also prints a checksum of each converted file, to compare the output of two builds.
#
#   bench/whole_run_vs_cat.sh BUILD_DIR [WORK_DIR] [RUNS] [SCALE_RUNS]
#
# BUILD_DIR is a build tree holding src/converter/znupdat, tools/make_bench_data and
# bench/write_floor (configured with -DZNU_BENCH=ON). WORK_DIR
# (default: a fresh directory under the current one, so on the disk you care about) needs about
# 1.5 GiB free. RUNS (default 7) alternating runs for each large file, SCALE_RUNS (default 3) for
# the file counts. Other work on the machine shows in the figures: look at the spread of the
# single runs it prints.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

bench_build "${1:?usage: $0 BUILD_DIR [WORK_DIR] [RUNS] [SCALE_RUNS]}"
floor_writer=$build/bench/write_floor
runs=${3:-7}
scale_runs=${4:-3}
need_tools "$program" "$generate" "$floor_writer" /usr/bin/time
enter_work "${2:-}"
trap 'rm -rf "$work"/SOURCE.LGD "$work"/COPY "$work"/run "$work"/many-* "$work"/out.txt "$work"/rss.txt "$work"/FLOOR "$work"/OLD' EXIT

# Runs the program in directory $1 as a script would; prints its wall time in seconds. The keys
# answer the intro, the confirmation window and the closing screen.
time_program() {
  local t0 t1 status=0
  sync
  t0=$EPOCHREALTIME
  (cd "$1" && printf 'xyz' | setsid -w "$program" >"$work/out.txt" 2>&1) || status=$?
  t1=$EPOCHREALTIME
  if [ "$status" -ne 0 ] || [ -s "$work/out.txt" ]; then
    echo "the program failed (status $status):" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  elapsed "$t0" "$t1"
}

time_cat_sync() {
  local t0 t1
  rm -f COPY
  sync
  t0=$EPOCHREALTIME
  cat SOURCE.LGD >COPY && sync COPY
  t1=$EPOCHREALTIME
  rm -f COPY
  elapsed "$t0" "$t1"
}

# Writes a file of $1 bytes as the program writes its scratch file, reading nothing; prints the
# wall time in seconds.
time_write_floor() {
  local t0 t1
  rm -f FLOOR
  sync
  t0=$EPOCHREALTIME
  "$floor_writer" FLOOR "$1"
  t1=$EPOCHREALTIME
  rm -f FLOOR
  elapsed "$t0" "$t1"
}

# Removes a synced copy of SOURCE.LGD whose pages are out of the cache, as the program's
# replaced file is by then; prints the wall time in seconds. What this costs is the file
# system's work of freeing the blocks (on a disk mounted with discard, telling the disk too).
time_freeing() {
  local t0 t1
  cp SOURCE.LGD OLD
  sync
  dd if=OLD iflag=nocache count=0 status=none
  t0=$EPOCHREALTIME
  rm -f OLD
  t1=$EPOCHREALTIME
  elapsed "$t0" "$t1"
}

# Runs `znupdat --revert` in directory $1; prints its wall time in seconds.
time_revert() {
  local t0 t1 status=0
  sync
  t0=$EPOCHREALTIME
  (cd "$1" && setsid -w "$program" --revert </dev/null >"$work/out.txt" 2>&1) || status=$?
  t1=$EPOCHREALTIME
  if [ "$status" -ne 0 ] || ! grep -q ': turned back to the old format$' "$work/out.txt"; then
    echo "the revert failed (status $status):" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  elapsed "$t0" "$t1"
}

# Whether run/DATA.LGD holds the whole records of SOURCE.LGD, as a run then a revert leaves it.
gives_back_source() {
  local whole=$(($(stat -c %s SOURCE.LGD) / 117 * 117))
  if [ "$(stat -c %s run/DATA.LGD)" -eq "$whole" ] && cmp -s -n "$whole" run/DATA.LGD SOURCE.LGD; then
    echo yes
  else
    echo no
  fi
}

fresh_run_directory() {
  rm -rf run
  mkdir run
  cp SOURCE.LGD run/DATA.LGD
}

# Peak resident set of one program run on SOURCE.LGD, in KiB.
peak_rss() {
  fresh_run_directory
  (cd run && printf 'xyz' | setsid -w /usr/bin/time -v -o "$work/rss.txt" "$program" >/dev/null 2>&1)
  awk -F': ' '/Maximum resident set size/ { print $2 }' rss.txt
}

# Peak resident set of one revert of the program's output of SOURCE.LGD, in KiB.
peak_rss_revert() {
  fresh_run_directory
  (cd run && printf 'xyz' | setsid -w "$program" >/dev/null 2>&1)
  (cd run && setsid -w /usr/bin/time -v -o "$work/rss.txt" "$program" --revert </dev/null >/dev/null 2>&1)
  awk -F': ' '/Maximum resident set size/ { print $2 }' rss.txt
}

large_file() {
  local kind=$1 bytes=$2 label=$3
  "$generate" "$kind" "$bytes" SOURCE.LGD
  echo "== $label ($kind dates): $(stat -c %s SOURCE.LGD) bytes (load $(cut -d' ' -f1-3 /proc/loadavg))"
  local new_bytes=$(($(stat -c %s SOURCE.LGD) / 117 * 164))
  local program_times=() cat_times=() ratios=() floor_ratios=() above_floor=()
  local revert_times=() revert_ratios=() revert_cat_ratios=()
  for ((i = 1; i <= runs; i++)); do
    local p c w f
    fresh_run_directory
    # The three timed commands take turns at going first.
    case $((i % 3)) in
      1) p=$(time_program run) c=$(time_cat_sync) w=$(time_write_floor "$new_bytes") ;;
      2) c=$(time_cat_sync) w=$(time_write_floor "$new_bytes") p=$(time_program run) ;;
      0) w=$(time_write_floor "$new_bytes") p=$(time_program run) c=$(time_cat_sync) ;;
    esac
    f=$(time_freeing)
    [ "$i" -eq 1 ] && echo "  converted file sha256 $(sha256sum <run/DATA.LGD | cut -c1-16)"
    # The revert of what the run just wrote, right after it, as a user who changes their mind.
    local r
    r=$(time_revert run)
    [ "$i" -eq 1 ] && echo "  revert gives back the source's whole records: $(gives_back_source)"
    revert_times+=("$r")
    revert_ratios+=("$(ratio "$r" "$p")")
    revert_cat_ratios+=("$(ratio "$r" "$c")")
    program_times+=("$p")
    cat_times+=("$c")
    ratios+=("$(ratio "$p" "$c")")
    floor_ratios+=("$(awk -v w="$w" -v f="$f" -v c="$c" 'BEGIN { printf "%.2f", (w + f) / c }')")
    above_floor+=("$(awk -v w="$w" -v f="$f" -v p="$p" 'BEGIN { printf "%.2f", p / (w + f) }')")
    echo "  run $i: program $p s, cat+sync $c s, ratio ${ratios[-1]};" \
      "floor: writing $w s + freeing $f s, ${floor_ratios[-1]} of cat+sync;" \
      "revert $r s, ${revert_ratios[-1]} of the run"
  done
  echo "  program (s): $(printf '%s\n' "${program_times[@]}" | spread)"
  echo "  cat+sync (s): $(printf '%s\n' "${cat_times[@]}" | spread)"
  echo "  RATIO program / (cat + sync), $label $kind: $(printf '%s\n' "${ratios[@]}" | spread)"
  echo "  FLOOR (writing + freeing) / (cat + sync), $label $kind:" \
    "$(printf '%s\n' "${floor_ratios[@]}" | spread)"
  echo "  RATIO program / floor, $label $kind: $(printf '%s\n' "${above_floor[@]}" | spread)"
  echo "  revert (s): $(printf '%s\n' "${revert_times[@]}" | spread)"
  echo "  RATIO revert / run, $label $kind: $(printf '%s\n' "${revert_ratios[@]}" | spread)"
  echo "  RATIO revert / (cat + sync), $label $kind:" \
    "$(printf '%s\n' "${revert_cat_ratios[@]}" | spread)"
  echo "  PEAK RSS, $label $kind: $(peak_rss) KiB"
  echo "  PEAK RSS of the revert, $label $kind: $(peak_rss_revert) KiB"
  rm -rf run
}

large_file scattered $((256 * 1024 * 1024)) "256 MiB"
large_file log $((256 * 1024 * 1024)) "256 MiB"
"$generate" log $((1024 * 1024)) SOURCE.LGD
echo "== 1 MiB (log dates): $(stat -c %s SOURCE.LGD) bytes"
echo "  PEAK RSS, 1 MiB log: $(peak_rss) KiB"

# Directories of many 20 KB files, all alike, copied afresh from a master before each run.
"$generate" log 20480 SOURCE.LGD
for count in 1 1000 10000; do
  rm -rf "many-master-$count"
  mkdir "many-master-$count"
  for ((n = 1; n <= count; n++)); do
    printf -v name 'F%05d.LGD' "$n"
    ln SOURCE.LGD "many-master-$count/$name"
  done
done
make_many() {
  rm -rf "many-$1"
  cp -r "many-master-$1" "many-$1"
}
echo "== one 20 KB file"
one_times=()
for ((i = 1; i <= runs; i++)); do
  make_many 1
  one_times+=("$(time_program many-1)")
done
echo "  runs: ${one_times[*]} s"
echo "  one-file run (s): $(printf '%s\n' "${one_times[@]}" | spread)"

echo "== 1,000 and 10,000 files of 20 KB"
small_times=()
large_times=()
for ((i = 1; i <= scale_runs; i++)); do
  make_many 1000
  make_many 10000
  if ((i % 2)); then
    s=$(time_program many-1000)
    l=$(time_program many-10000)
  else
    l=$(time_program many-10000)
    s=$(time_program many-1000)
  fi
  small_times+=("$s")
  large_times+=("$l")
  echo "  run $i: 1,000 files $s s, 10,000 files $l s, ratio $(ratio "$l" "$s")"
done
s=$(printf '%s\n' "${small_times[@]}" | median)
l=$(printf '%s\n' "${large_times[@]}" | median)
echo "  1,000 files (s): $(printf '%s\n' "${small_times[@]}" | spread)"
echo "  10,000 files (s): $(printf '%s\n' "${large_times[@]}" | spread)"
echo "  MEDIAN RATIO 10,000 files / 1,000 files: $(ratio "$l" "$s")"
