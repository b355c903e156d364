# What the bench scripts share: how each sets itself up, and the figures they print, worked out
# the same way in each; sourced, not run.
#   bench_build DIR: $build, the build tree DIR as an absolute path, and in it $program (the
#           program) and $generate (tools/make_bench_data);
#   need_tools TOOL...: each an executable file or a command here, else the script ends with
#           status 1 naming the first that is missing;
#   enter_work DIR [SUB]: $work, DIR made (or, DIR empty, a fresh directory under the current
#           one, so on the disk being measured) as an absolute path, and SUB made in it; the
#           current directory then $work/SUB (or $work);
#   median: the middle one of the numbers on standard input, one a line (of an even count, the
#           lower of the two middle ones);
#   ratio A B: A / B with two decimals;
#   elapsed T0 T1: the seconds from T0 to T1 (two $EPOCHREALTIME readings), with a newline;
#   spread: "median M (min A, max B, n N)" of the numbers on standard input, one a line.

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f\n", b - a }'; }
spread() {
  sort -g | awk '{ v[NR] = $1 } END { printf "median %s (min %s, max %s, n %d)\n", v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}

bench_build() {
  build=$(realpath "$1")
  program=$build/src/converter/znupdat
  generate=$build/tools/make_bench_data
}
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
  done
}
enter_work() {
  work=${1:-$(mktemp -d "$PWD/znu-bench-XXXXXX")}
  mkdir -p "$work/${2:-}"
  work=$(realpath "$work")
  cd "$work/${2:-}"
}
