# What the tests written in bash share; sourced, not run:
#   source shell_checks.sh STEM   a work directory of the test's own, $work (under TMPDIR, named
#                                 STEM-XXXXXX), removed when the test exits;
#   fail MESSAGE...               says one failure on standard error and counts it;
#   finish LINE                   ends the test: status 1 with the count when a check failed,
#                                 else LINE on standard output and status 0.
work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1"
}
