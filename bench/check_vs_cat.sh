#!/usr/bin/env bash
# Times `znupdat --check` on one large converted data file against `cat F > /dev/null` on the
# same file, in alternating runs, and prints median ratios:
#   - cached: the file in the page cache for both (each read once before);
#   - uncached: the file's pages dropped before each run (dd iflag=nocache, no root needed).
# The check reads the whole of a converted file (every record's day number is checked), so this
# is its heaviest case.
#
#   bench/check_vs_cat.sh BUILD_DIR [WORK_DIR] [RUNS] [MIB]
#
# BUILD_DIR is a build tree holding src/converter/znupdat and tools/make_bench_data. WORK_DIR
# (default: a fresh directory under the current one, so on the disk you care about) needs about
# twice MIB free; MIB (default 256) is the old file's size before its conversion (358 MiB
# after it for the default). RUNS (default 7) alternating runs of each kind.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

bench_build "${1:?usage: $0 BUILD_DIR [WORK_DIR] [RUNS] [MIB]}"
runs=${3:-7}
mib=${4:-256}
need_tools "$program" "$generate"
enter_work "${2:-}" data
trap 'rm -rf "$work/data" "$work/out.txt"' EXIT

drop_cache() { dd if=BIG.LGD iflag=nocache count=0 status=none; }

time_check() {
  local t0 t1 status=0
  t0=$EPOCHREALTIME
  "$program" --check >"$work/out.txt" 2>&1 </dev/null || status=$?
  t1=$EPOCHREALTIME
  if [ "$status" -ne 0 ] || ! grep -q '1 up to date' "$work/out.txt"; then
    echo "the check did not find the converted file (status $status):" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  elapsed "$t0" "$t1"
}

time_cat() {
  local t0 t1
  t0=$EPOCHREALTIME
  cat BIG.LGD >/dev/null
  t1=$EPOCHREALTIME
  elapsed "$t0" "$t1"
}

"$generate" log $((mib * 1024 * 1024)) BIG.LGD
printf "xyz" | setsid -w "$program" >"$work/out.txt" 2>&1 || {
  echo "the conversion failed:" >&2
  cat "$work/out.txt" >&2
  exit 1
}
echo "converted file: $(stat -c %s BIG.LGD) bytes"

for kind in cached uncached; do
  checks=() cats=()
  cat BIG.LGD >/dev/null
  for ((i = 0; i < runs; i++)); do
    [ "$kind" = uncached ] && drop_cache
    checks+=("$(time_check)")
    [ "$kind" = uncached ] && drop_cache
    cats+=("$(time_cat)")
  done
  check=$(printf '%s\n' "${checks[@]}" | median)
  plain=$(printf '%s\n' "${cats[@]}" | median)
  echo "$kind: --check ${check}s (runs: ${checks[*]}), cat ${plain}s (runs: ${cats[*]})"
  echo "$kind: --check / cat = $(ratio "$check" "$plain")"
done
