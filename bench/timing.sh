# The figures the bench scripts print, worked out the same way in each; sourced, not run.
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
