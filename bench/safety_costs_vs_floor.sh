#!/usr/bin/env bash
# Times the whole program where its safety may cost most, each case against what it is held
# to, in alternating runs on the same disk (A B A B ..., who goes first changing every run), and
# prints for each the median, least and most of A, of B and of the ratios A/B pair by pair:
#   no-lease   1,000 files of 20 KB that no lease can be had on (another user's files, the
#              runner without the lease capability), against the same run with the capability;
#   checksum   a 256 MiB file modified "within its timestamp tick" (its time ahead of the
#              clock), no lease, against the same file with an old time, no lease;
#   many       10,000 files of 20 KB, against bench/safe_replacement_floor on the same files;
#   one        a directory of one 20 KB file, against the floor;
#   check      `znupdat --check` of one converted file of 358 MiB, in the cache, against cat;
#   appended   a converted file of 200 MiB with 1,000 old records appended (its new records
#              copied, the old ones converted), against the floor told where the new part ends.
# For the cases of many files it also prints the system calls of one run of each side (and
# per file), counted with `perf stat` when it can count them, else with `strace -c -f`.
#
# After every timed run of a conversion, untimed, it checks that each data file was converted,
# so a side that left files alone cannot pass for a fast one. Each case prints the load
# average when it starts and when it ends.
#
#   bench/safety_costs_vs_floor.sh BUILD_DIR [WORK_DIR] [RUNS] [CASES] [BASELINE_DIR]
#
# BUILD_DIR is a build tree holding src/converter/znupdat, tools/make_bench_data and
# bench/safe_replacement_floor (configured with -DZNU_BENCH=ON). WORK_DIR (default: a fresh
# directory under the current one, so on the disk you care about) needs about 1 GiB free.
# RUNS (default 7) alternating pairs per case; CASES (default all of them) a space-separated
# choice of the names above. The no-lease and checksum cases need root (to give the files
# to another user and to take the lease capability away with setpriv); without it they are
# left out and said so. Other work on the machine shows in the figures: look at the spread.
# With BASELINE_DIR, another build tree, each case instead times BUILD_DIR's program (A)
# against BASELINE_DIR's program (B) doing A's side of the case on the same files (without a
# lease, within the tick, --check...), to see what a change of the program moved; the ratios
# are then this build over the baseline, not against the goals.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

bench_build "${1:?usage: $0 BUILD_DIR [WORK_DIR] [RUNS] [CASES] [BASELINE_DIR]}"
floor=$build/bench/safe_replacement_floor
runs=${3:-7}
cases=${4:-no-lease checksum many one check appended}
baseline=
[ -n "${5:-}" ] && baseline=$(realpath "$5")/src/converter/znupdat
need_tools "$program" "$generate" "$floor" ${baseline:+"$baseline"}
enter_work "${2:-}"
trap 'rm -rf "$work"/SOURCE.LGD "$work"/run "$work"/master-* "$work"/out.txt "$work"/calls.txt' EXIT

root=no
[ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && root=yes
# Another user's id for the files no lease can be had on.
other_user=65534

# The program as a script runs it, in directory $1; $2 "no-lease" runs it without the lease
# capability. The keys answer the intro, the confirmation window and the closing screen.
program_command() {
  local how=$1
  if [ "$how" = no-lease ]; then
    echo "setpriv --bounding-set -lease $program"
  else
    echo "$program"
  fi
}

# Runs command $2 (words) in directory $1 with input $3; prints its wall time in seconds. A
# failure, or anything on its output, ends the bench.
time_in() {
  local dir=$1 command=$2 input=$3 t0 t1 status=0
  sync
  t0=$EPOCHREALTIME
  # shellcheck disable=SC2086
  (cd "$dir" && printf '%s' "$input" | setsid -w $command >"$work/out.txt" 2>&1) || status=$?
  t1=$EPOCHREALTIME
  if [ "$status" -ne 0 ] || { [ -s "$work/out.txt" ] && [ "$input" = xyz ]; }; then
    echo "$command failed in $dir (status $status):" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  elapsed "$t0" "$t1"
}

# Every *.LGD of directory $1 is in the new layout (a whole number of 164-byte records, more
# than it had of 117 bytes): the run converted them all.
all_converted() {
  local dir=$1 expected=$2
  local sizes
  sizes=$(find "$dir" -name '*.LGD' -printf '%s\n' | sort -u)
  if [ "$sizes" != "$expected" ]; then
    echo "not every file in $dir was converted (sizes: $sizes, expected $expected)" >&2
    exit 1
  fi
}

# The system calls of command $2 run once in directory $1 (input $3), counted with its
# children; prints the count.
count_calls() {
  local dir=$1 command=$2 input=$3
  # shellcheck disable=SC2086
  if perf stat -e raw_syscalls:sys_enter -x, -o "$work/calls.txt" true 2>/dev/null; then
    (cd "$dir" && printf '%s' "$input" |
      setsid -w perf stat -e raw_syscalls:sys_enter -x, -o "$work/calls.txt" $command >/dev/null 2>&1)
    awk -F, '/raw_syscalls:sys_enter/ { print $1 }' "$work/calls.txt"
  else
    (cd "$dir" && printf '%s' "$input" |
      setsid -w strace -f -qq -c -o "$work/calls.txt" $command >/dev/null 2>&1)
    awk '$NF == "total" { print $4 }' "$work/calls.txt"
  fi
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# Runs command $2 in directory $1 with input $3, timed as time_in does, then (untimed), when
# $4 is given, checks that every data file there has $4 bytes, as a converted one has.
time_checked() {
  local dir=$1 command=$2 input=$3 expected=${4:-} t
  t=$(time_in "$dir" "$command" "$input") || exit 1
  [ -z "$expected" ] || all_converted "$dir" "$expected"
  echo "$t"
}

# Alternating runs of A and B: each run of either side first prepares its directory (not
# timed: $prepare_a / $prepare_b, functions given the directory), then is timed, then its
# result is checked when a converted size is given. Prints the three spreads and the goal.
# With a baseline build, B is A's preparation, command and input with the baseline's program.
#   compare LABEL GOAL PREPARE_A COMMAND_A INPUT_A PREPARE_B COMMAND_B INPUT_B [SIZE]
compare() {
  local label=$1 goal=$2 prep_a=$3 command_a=$4 input_a=$5 prep_b=$6 command_b=$7 input_b=$8
  local size=${9:-} as=() bs=() rs=() a b against="goal at most $goal"
  if [ -n "$baseline" ]; then
    label="${label%%: A *}: A this build, B the baseline build, both on A's side"
    against="this build over the baseline"
    prep_b=$prep_a command_b=${command_a//"$program"/"$baseline"} input_b=$input_a
  fi
  echo "== $label (load $(load))"
  for ((i = 1; i <= runs; i++)); do
    if ((i % 2)); then
      "$prep_a" run && a=$(time_checked run "$command_a" "$input_a" "$size")
      "$prep_b" run && b=$(time_checked run "$command_b" "$input_b" "$size")
    else
      "$prep_b" run && b=$(time_checked run "$command_b" "$input_b" "$size")
      "$prep_a" run && a=$(time_checked run "$command_a" "$input_a" "$size")
    fi
    as+=("$a") bs+=("$b") rs+=("$(ratio "$a" "$b")")
    echo "  run $i: A $a s, B $b s, A/B ${rs[-1]}"
  done
  echo "  A (s): $(printf '%s\n' "${as[@]}" | spread)"
  echo "  B (s): $(printf '%s\n' "${bs[@]}" | spread)"
  echo "  RATIO A/B, $label: $(printf '%s\n' "${rs[@]}" | spread); $against"
  echo "  load when the case ended: $(load)"
}

# Directories of $1 files of 20 KB, all alike, hard links of one master made once.
small_master() {
  local count=$1
  [ -d "master-$count" ] && return
  "$generate" log 20480 SOURCE.LGD
  mkdir "master-$count"
  for ((n = 1; n <= count; n++)); do
    printf -v name 'F%05d.LGD' "$n"
    ln SOURCE.LGD "master-$count/$name"
  done
}
converted_size() { echo $(($(stat -c %s SOURCE.LGD) / 117 * 164)); }
fresh_copy() {
  rm -rf run
  cp -r "master-$1" run
}
fresh_foreign_copy() {
  fresh_copy "$1"
  chown -R "$other_user:$other_user" run
  chown 0:0 run
}
many_1000_foreign() { fresh_foreign_copy 1000; }
many_10000() { fresh_copy 10000; }
one_file() { fresh_copy 1; }

# With a baseline build, a command of the program is counted for the baseline's program too.
calls_per_file() {
  local label=$1 files=$2 prepare=$3 command=$4 input=$5 calls
  local labels=("$label") commands=("$command") i
  if [ -n "$baseline" ] && [[ "$command" == *"$program"* ]]; then
    labels+=("$label, the baseline build") commands+=("${command//"$program"/"$baseline"}")
  fi
  for i in "${!labels[@]}"; do
    "$prepare" run
    calls=$(count_calls run "${commands[i]}" "$input")
    echo "  system calls, ${labels[i]}: $calls," \
      "$(awk -v c="$calls" -v f="$files" 'BEGIN { printf "%.1f", c / f }') per file"
  done
}

has_case() { [[ " $cases " == *" $1 "* ]]; }

echo "load when started: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors;" \
  "$(find /proc -maxdepth 1 -name '[0-9]*' | wc -l) processes"

if has_case no-lease; then
  if [ "$root" = yes ]; then
    small_master 1000
    compare "1,000 files of 20 KB, another user's: A without a lease, B with one" 1.5 \
      many_1000_foreign "$(program_command no-lease)" xyz \
      many_1000_foreign "$(program_command lease)" xyz "$(converted_size)"
    calls_per_file "without a lease" 1000 many_1000_foreign "$(program_command no-lease)" xyz
    calls_per_file "with a lease" 1000 many_1000_foreign "$(program_command lease)" xyz
    calls_per_file "the floor" 1000 many_1000_foreign "$floor" ""
  else
    echo "== 1,000 files without a lease: left out (needs root and setpriv)"
  fi
fi

if has_case checksum; then
  if [ "$root" = yes ]; then
    "$generate" log $((256 * 1024 * 1024)) SOURCE.LGD
    large_fresh() {
      rm -rf run && mkdir run && cp SOURCE.LGD run/DATA.LGD
      chown "$other_user:$other_user" run/DATA.LGD
      # An hour ahead of the clock: its time cannot show a change made now.
      touch -d "@$(($(date +%s) + 3600))" run/DATA.LGD
    }
    large_old() {
      rm -rf run && mkdir run && cp SOURCE.LGD run/DATA.LGD
      chown "$other_user:$other_user" run/DATA.LGD
      touch -d "@$(($(date +%s) - 86400))" run/DATA.LGD
    }
    compare "256 MiB without a lease: A its time within the tick, B an old time" 1.2 \
      large_fresh "$(program_command no-lease)" xyz large_old "$(program_command no-lease)" xyz \
      "$(converted_size)"
  else
    echo "== 256 MiB within its timestamp tick: left out (needs root and setpriv)"
  fi
fi

if has_case many; then
  small_master 10000
  compare "10,000 files of 20 KB: A the program, B the floor" 1.05 \
    many_10000 "$program" xyz many_10000 "$floor" "" "$(converted_size)"
  calls_per_file "the program" 10000 many_10000 "$program" xyz
  calls_per_file "the floor" 10000 many_10000 "$floor" ""
fi

if has_case one; then
  small_master 1
  compare "one file of 20 KB: A the program, B the floor" 1.2 \
    one_file "$program" xyz one_file "$floor" "" "$(converted_size)"
  calls_per_file "the program" 1 one_file "$program" xyz
  calls_per_file "the floor" 1 one_file "$floor" ""
fi

if has_case check; then
  rm -rf run && mkdir run
  "$generate" log $((256 * 1024 * 1024)) run/BIG.LGD
  (cd run && printf xyz | setsid -w "$program" >"$work/out.txt" 2>&1)
  echo "  converted file: $(stat -c %s run/BIG.LGD) bytes"
  cat run/BIG.LGD >/dev/null
  keep() { :; }
  # cat's reading, in its block size, into nothing.
  compare "--check of a converted 358 MiB file, cached: A the check, B cat" 1.2 \
    keep "$program --check" "" keep "dd if=BIG.LGD of=/dev/null bs=128K status=none" ""
  (cd run && "$program" --check </dev/null >"$work/out.txt" 2>&1) || true
  grep -q '1 up to date' "$work/out.txt" || {
    echo "the check did not find the converted file:" >&2
    cat "$work/out.txt" >&2
    exit 1
  }
fi

if has_case appended; then
  # 143 MiB of old records converted once: 200 MiB of new ones; then 1,000 old records appended,
  # as an old logbook program appends them.
  rm -rf run master-appended && mkdir run master-appended
  "$generate" log $((143 * 1024 * 1024)) run/DATA.LGD
  (cd run && printf xyz | setsid -w "$program" >"$work/out.txt" 2>&1)
  new_bytes=$(stat -c %s run/DATA.LGD)
  "$generate" log $((1000 * 117)) SOURCE.LGD
  cat run/DATA.LGD SOURCE.LGD >master-appended/DATA.LGD
  appended_fresh() { rm -rf run && mkdir run && cp master-appended/DATA.LGD run/; }
  appended_fresh
  (cd run && "$program" --check </dev/null >"$work/out.txt" 2>&1) || true
  grep -q '1000 old records appended' "$work/out.txt" || {
    echo "the check did not see the appended records:" >&2
    cat "$work/out.txt" >&2
    exit 1
  }
  echo "  new part: $new_bytes bytes, then 1,000 old records"
  compare "converted 200 MiB + 1,000 old records appended: A the program, B the floor" 1.2 \
    appended_fresh "$program" xyz appended_fresh "$floor $new_bytes" "" \
    "$((new_bytes + 1000 * 164))"
  # The program's own result: the new part as it was, the old records converted.
  appended_fresh
  (cd run && printf xyz | setsid -w "$program" >"$work/out.txt" 2>&1)
  all_converted run "$((new_bytes + 1000 * 164))"
  cmp -s -n "$new_bytes" run/DATA.LGD master-appended/DATA.LGD || {
    echo "the program changed the new part" >&2
    exit 1
  }
fi
