#!/usr/bin/env bash
# Lists the functions written under SOURCE_DIR that the program never calls: links the
# program's objects with the linker's garbage collection and prints each function defined in a
# file under SOURCE_DIR whose code the link left out, as "file:line: name", sorted.
#
# Usage: tools/unused_functions.sh SOURCE_DIR OBJECT... -- LINK_ARGUMENT...
#   The objects are the program's own (main included), compiled with
#   -O0 -g -ffunction-sections -fkeep-inline-functions: a section for each function, so the
#   linker can leave out one function at a time, debug lines to find where each is written, no
#   inlining, and every inline function of a header emitted, so that one written in a header
#   and called by nothing is seen too. LINK_ARGUMENTs are the libraries the program needs.
#   CXX names the compiler driver that links (c++ when unset).
# A function counts as called when the linked program keeps its code: reached from main, from a
# table of function pointers the program keeps, or from another function it keeps. It cannot
# see a template that nothing instantiates, a function of a header no object includes, nor code
# that is kept but never reached at run time. What the compiler writes itself (implicit
# constructors, destructors and assignments, the pieces of a lambda) is not listed: a line of
# source that does not name the function did not write it.
#
# Exits 1 when it lists any function, 0 when none, 2 on a usage error or a failed link.
set -euo pipefail
if [ $# -lt 3 ] || [ ! -d "$1" ]; then
  echo "usage: $0 SOURCE_DIR OBJECT... -- LINK_ARGUMENT..." >&2
  exit 2
fi
source_dir=$(cd "$1" && pwd)
shift
objects=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  objects+=("$1")
  shift
done
[ $# -gt 0 ] && shift
work=$(mktemp -d "${TMPDIR:-/tmp}/znu-unused-XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! "${CXX:-c++}" -o "$work/program" "${objects[@]}" -Wl,--gc-sections -Wl,--print-gc-sections \
  "$@" 2>"$work/link.txt"; then
  grep -v 'removing unused section' "$work/link.txt" >&2 || true
  echo "$0: the link failed" >&2
  exit 2
fi

# The functions the link left out of each object, "object symbol": a local one is told apart from
# a namesake of another object only this way.
sed -n "s/.*removing unused section '\.text\.\([^'[]*\)[^']*' in file '\([^']*\)'.*/\2 \1/p" \
  "$work/link.txt" | sort -u >"$work/removed"
# The functions the program kept.
nm --defined-only "$work/program" | awk '{ print $NF }' | sort -u >"$work/kept"

# Each function of the objects written under SOURCE_DIR, "symbol file:line", when left out: a
# local one when its own object's copy was removed, a global or inline one when the program
# kept no copy of it. nm reads the debug lines of each object, four at a time.
printf '%s\n' "${objects[@]}" | awk '{ print NR "\t" $0 }' >"$work/objects"
mkdir "$work/symbols"
awk '{ printf "%s%c%s%c", $1, 0, substr($0, length($1) + 2), 0 }' "$work/objects" |
  xargs -0 -n 2 -P 4 sh -c 'nm -l --defined-only "$2" >"$0/$1"' "$work/symbols"
while IFS=$'\t' read -r number object; do
  awk -v object="$object" -v dir="$source_dir/" -F '\t' '
      {
        split($1, field, " ")
        where = $2
        if (field[2] !~ /^[TtWw]$/ || index(where, dir) != 1) next
        print object, field[2], field[3], where
      }' "$work/symbols/$number"
done <"$work/objects" | awk -v removed="$work/removed" -v kept="$work/kept" '
  BEGIN {
    while ((getline line < removed) > 0) gone[line] = 1
    while ((getline line < kept) > 0) have[line] = 1
  }
  ($2 == "t" && ($1 " " $3) in gone) || ($2 != "t" && !($3 in have)) { print $3, $4 }
' | sort -u >"$work/unused"

# Demangled, and only what a line of source wrote: the function's own name (without its
# namespaces, classes, template arguments and parameters) stands on the line it is said to be
# written on, followed by its parameters' parenthesis.
cut -d ' ' -f 2 "$work/unused" >"$work/where"
cut -d ' ' -f 1 "$work/unused" | c++filt | paste -d '\t' "$work/where" - |
  awk -F '\t' -v dir="$source_dir/" '
    function own_name(s,    depth, i, c) {
      # Drop the parameters (the last balanced parentheses) and what follows them.
      depth = 0
      for (i = length(s); i > 0; i--) {
        c = substr(s, i, 1)
        if (c == ")") depth++
        if (c == "(" && --depth == 0) { s = substr(s, 1, i - 1); break }
      }
      gsub(/\[abi:[^]]*\]/, "", s)
      while (gsub(/<[^<>]*>/, "", s)) {}
      sub(/.*::/, "", s)
      sub(/.* /, "", s)
      return s
    }
    {
      where = $1
      name = $2
      if (index(name, "{lambda(")) next
      file = where
      sub(/:[0-9]+$/, "", file)
      line = substr(where, length(file) + 2) + 0
      own = own_name(name)
      if (own == "") next
      text = ""
      for (n = 1; n <= line && (getline text < file) > 0; n++) {}
      close(file)
      if (n <= line || !index(text, own "(")) next
      print substr(file, length(dir) + 1) ":" line ": " name
    }' | sort -u >"$work/listed"
cat "$work/listed"
[ ! -s "$work/listed" ]
