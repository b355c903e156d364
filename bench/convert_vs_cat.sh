#!/usr/bin/env bash
# Times converting an old-layout data file against copying it with cat and syncing the copy, on
# the same disk, in alternating runs; prints the median time ratio and the converter's peak
# resident memory, for a 1 MiB and a 256 MiB file.
#
#   bench/convert_vs_cat.sh CONVERT_ONE [WORK_DIR] [RUNS]
#
# CONVERT_ONE is the driver built from bench/convert_one.cpp (it converts the file named on its
# command line in the current directory). WORK_DIR (default: a fresh directory under the current
# one, so on the disk you care about) needs about 1 GiB free. RUNS defaults to 5.
set -euo pipefail

driver=$(realpath "${1:?usage: $0 CONVERT_ONE [WORK_DIR] [RUNS]}")
work=${2:-$(mktemp -d "$PWD/znu-bench-XXXXXX")}
runs=${3:-5}
mkdir -p "$work"
cd "$work"
trap 'rm -f "$work"/SOURCE.LGD "$work"/BENCH.LGD "$work"/COPY "$work"/VUZ.TMP' EXIT

# About 1 MiB of realistic old records (text fields, dates in several forms, some invalid).
make_chunk() {
  python3 - <<'PY'
import random, sys
random.seed(1)
dates = [b"12-31-99", b"01/01/80", b"02-29-96", b"12311999", b"7/4/1976", b"13-45-90", b"        "]
letters = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789"
out = bytearray()
for r in range(8962):
    record = bytearray(random.choice(letters) for _ in range(117))
    record[8:16] = random.choice(dates)
    out += record
sys.stdout.buffer.write(out)
PY
}

now() { date +%s.%N; }

# Peak resident set of one converter run, in KiB.
peak_rss() {
  cp SOURCE.LGD BENCH.LGD
  /usr/bin/time -f '%M' -o rss.txt "$driver" BENCH.LGD
  cat rss.txt
  rm -f rss.txt
}

measure() {
  local label=$1 ratios=()
  for ((i = 0; i < runs; i++)); do
    cp SOURCE.LGD BENCH.LGD
    sync
    local t0 t1 t2
    t0=$(now)
    "$driver" BENCH.LGD
    t1=$(now)
    cat SOURCE.LGD >COPY && sync COPY
    t2=$(now)
    rm -f COPY
    ratios+=("$(python3 -c "print(($t1 - $t0) / ($t2 - $t1))")")
    printf '  %s run %d: convert %.3f s, cat+sync %.3f s\n' "$label" $((i + 1)) \
      "$(python3 -c "print($t1 - $t0)")" "$(python3 -c "print($t2 - $t1)")"
  done
  local median
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | python3 -c \
    "import sys; v=[float(x) for x in sys.stdin]; print('%.2f' % v[len(v)//2])")
  printf '%s: median ratio convert / (cat + sync) = %s over %d runs\n' "$label" "$median" "$runs"
  printf '%s: converter peak RSS = %s KiB\n' "$label" "$(peak_rss)"
}

make_chunk >CHUNK
cp CHUNK SOURCE.LGD
echo "1 MiB file: $(stat -c %s SOURCE.LGD) bytes"
measure "1 MiB"

: >SOURCE.LGD
for ((i = 0; i < 256; i++)); do cat CHUNK >>SOURCE.LGD; done
rm -f CHUNK
echo "256 MiB file: $(stat -c %s SOURCE.LGD) bytes"
measure "256 MiB"
