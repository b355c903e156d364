#!/usr/bin/env bash
# One-line mutations of the lines the program's guarantees rest on, each applied to a copy of
# the source tree, built, and run against the tests named with it: every mutation must make at
# least one of them fail ("killed"). A mutation the tests let through ("SURVIVED") is a
# guarantee no test holds. Exits 0 when every mutation is killed, 1 when one survives, 2 when the
# list no longer fits the code (a pattern found nowhere or more than once, a mutation that does
# not build, a test name that matches no test, a line of the list it cannot read) or the
# unmutated copy fails its tests.
#
#   tools/mutants.sh              every mutation
#   tools/mutants.sh NAME...      only those (names as in the list)
#   tools/mutants.sh --list       the names
#   tools/mutants.sh --all NAME   that mutation against the whole suite, to find its tests
#
# Each mutation is found by a small literal pattern that must occur exactly once in its file
# (a few lines where one would not be unique) and replaced by a literal text that changes one
# line; so a mutation follows its line when code moves around it, and says so loudly when the
# line itself has changed. The list is tools/mutations.txt, each mutation there with the tests
# that must catch it; grow it with each guarantee added. Needs the build's packages (and, for
# the tests named there, what ./test.sh needs); runs as root, as the tests do.
# ZNU_MUTANTS_DIR keeps the copy there (rebuilt incrementally on the next run); jobs: nproc.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

names=() files=() patterns=() replacements=() tests=()
# Reads the list, tools/mutations.txt (its format at its top), into the arrays above; ends with
# status 2 at a line it cannot read, or at a mutation without its tests or its text.
read_list() {
  local line number=0 i=-1
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    case $line in
      '' | '#'*) continue ;;
      'tests '* | '= '* | '- '* | '+ '*) [ "$i" -ge 0 ] || line="" ;;
      *' '*)
        i=${#names[@]}
        names+=("${line%% *}") files+=("${line#* }") patterns+=("") replacements+=("") tests+=("")
        continue
        ;;
      *) line="" ;;
    esac
    # Each text gets a newline before each of its lines, the first one taken off below.
    case $line in
      'tests '*) tests[i]=${line#tests } ;;
      '= '*) patterns[i]+=$'\n'${line:2} replacements[i]+=$'\n'${line:2} ;;
      '- '*) patterns[i]+=$'\n'${line:2} ;;
      '+ '*) replacements[i]+=$'\n'${line:2} ;;
      *)
        echo "LIST OUT OF DATE: tools/mutations.txt:$number: not a line of the list" >&2
        exit 2
        ;;
    esac
  done <"$root/tools/mutations.txt"
  for i in "${!names[@]}"; do
    patterns[i]=${patterns[i]#$'\n'} replacements[i]=${replacements[i]#$'\n'}
    if [ -z "${tests[i]}" ] || [ -z "${patterns[i]}" ]; then
      echo "LIST OUT OF DATE: ${names[i]}: its tests or its text to look for missing" >&2
      exit 2
    fi
  done
}
read_list

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

all=0
chosen=()
case "${1:-}" in
  --list) printf '%s\n' "${names[@]}"; exit 0 ;;
  --help | -h) usage; exit 0 ;;
  --all) all=1; shift; [ $# -gt 0 ] || { echo "--all needs a mutation's name" >&2; exit 2; } ;;
esac
for name in "$@"; do
  found=""
  for i in "${!names[@]}"; do [ "${names[$i]}" != "$name" ] || found=$i; done
  [ -n "$found" ] || { echo "no mutation named $name (tools/mutants.sh --list)" >&2; exit 2; }
  chosen+=("$found")
done
[ ${#chosen[@]} -gt 0 ] || chosen=("${!names[@]}")

# How often the pattern occurs in the file (literally, across lines).
occurrences() {
  PATTERN="$2" perl -0777 -ne 'my $n = () = /\Q$ENV{PATTERN}\E/g; print $n' "$1"
}
# Replaces the one occurrence of the pattern by the replacement, in place.
apply() {
  PATTERN="$2" REPLACEMENT="$3" perl -0777 -i -pe 's/\Q$ENV{PATTERN}\E/$ENV{REPLACEMENT}/' "$1"
}

# The list must fit the code before anything is built.
unfit=0
for i in "${chosen[@]}"; do
  file="$root/${files[$i]}"
  if [ ! -f "$file" ]; then
    echo "LIST OUT OF DATE: ${names[$i]}: ${files[$i]} is gone" >&2
    unfit=1
    continue
  fi
  count=$(occurrences "$file" "${patterns[$i]}")
  if [ "$count" -ne 1 ]; then
    echo "LIST OUT OF DATE: ${names[$i]}: ${files[$i]} holds its pattern $count times, not once:" >&2
    printf '    %s\n' "${patterns[$i]}" >&2
    unfit=1
  fi
done
[ "$unfit" -eq 0 ] || exit 2

copy=${ZNU_MUTANTS_DIR:-}
if [ -z "$copy" ]; then
  copy=$(mktemp -d "${TMPDIR:-/tmp}/znu-mutants.XXXXXX")
  trap 'rm -rf "$copy"' EXIT
fi
# One run at a time in a kept copy.
mkdir -p "$copy"
exec 8>"$copy/lock"
flock -n 8 || { echo "another tools/mutants.sh works in $copy" >&2; exit 2; }
# A fresh copy each time (nothing left of files since removed); tar keeps the files' times, so
# a kept build rebuilds only what changed.
rm -rf "$copy/tree"
mkdir -p "$copy/tree"
echo "== copying the tree to $copy/tree"
tar -C "$root" --exclude=./build --exclude=./.git --exclude=./scratch -cf - . | tar -C "$copy/tree" -xf -
# The files the list mutates are built afresh: a kept build may hold a mutation's objects from a
# run that was stopped.
for file in "${files[@]}"; do touch "$copy/tree/$file"; done
build="$copy/build"
echo "== building the unmutated copy"
cmake -S "$copy/tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j "$jobs" >/dev/null

# ctest on the copy's build with a test-name expression; its log in $copy/ctest.log.
run_tests() {
  ctest --test-dir "$build" -j "$jobs" --no-tests=error --timeout 300 ${1:+-R "$1"} \
    >"$copy/ctest.log" 2>&1
}

echo "== the named tests on the unmutated copy"
for i in "${chosen[@]}"; do
  listed=$(ctest --test-dir "$build" -N -R "${tests[$i]}")
  if ! grep -q 'Test *#' <<<"$listed"; then
    echo "LIST OUT OF DATE: ${names[$i]}: no test matches ${tests[$i]}" >&2
    unfit=1
  fi
done
[ "$unfit" -eq 0 ] || exit 2
union=$(for i in "${chosen[@]}"; do printf '%s|' "${tests[$i]}"; done)
if ! run_tests "$([ "$all" -eq 1 ] || echo "${union%|}")"; then
  grep -E 'Failed|\*\*\*' "$copy/ctest.log" >&2 || true
  echo "the unmutated copy fails its tests: nothing can be told from the mutations" >&2
  exit 2
fi

survived=0
for i in "${chosen[@]}"; do
  name=${names[$i]} file="$copy/tree/${files[$i]}"
  cp -p "$file" "$copy/original"
  apply "$file" "${patterns[$i]}" "${replacements[$i]}"
  start=$SECONDS
  if ! ninja -C "$build" -j "$jobs" >"$copy/ninja.log" 2>&1; then
    tail -n 20 "$copy/ninja.log" >&2
    echo "LIST OUT OF DATE: $name: the mutated copy does not build" >&2
    cp "$copy/original" "$file"
    exit 2
  fi
  expression=${tests[$i]}
  [ "$all" -eq 0 ] || expression=""
  if run_tests "$expression"; then
    echo "SURVIVED  $name (${files[$i]}; tests: ${expression:-all}) $((SECONDS - start))s"
    survived=$((survived + 1))
  else
    failed=$(grep -cE '\(Failed\)|\(Timeout\)|Exception|\(Subprocess' "$copy/ctest.log" || true)
    echo "killed    $name by $failed of its tests $((SECONDS - start))s:" \
      "$(grep -oE '[0-9]+ - [A-Za-z0-9_.]+ \((Failed|Timeout|Subprocess[^)]*|Exception[^)]*)\)' \
        "$copy/ctest.log" | head -n 3 | sed 's/^[0-9]* - //' | paste -sd ' ')"
  fi
  # The original back, newer than the mutated build, so that the next build redoes it.
  cp "$copy/original" "$file"
  touch "$file"
done
ninja -C "$build" -j "$jobs" >/dev/null

total=${#chosen[@]}
if [ "$survived" -gt 0 ]; then
  echo "$survived of $total mutations survived"
  exit 1
fi
echo "all $total mutations killed"
