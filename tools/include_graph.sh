#!/usr/bin/env bash
# Prints the import picture of the source tree, read from its #include "..." lines only (no
# build needed, nothing but bash and awk):
#   - room -> room edges, each with the number of include lines behind it;
#   - include cycles between files: a file counts together with its header (name.cpp + name.h
#     are one unit), and a cycle is a unit that includes one that includes it back, directly or
#     through others. Each group of units tied by cycles is printed with one cycle through it.
# With --files it also prints every unit -> unit edge, so the owner of each concept can be read.
# When tools/room_directions.txt is there, it also checks the directions it allows between the
# rooms of src/: every include line and every CMake link (LINKS and target_link_libraries lines
# of src/ROOM/CMakeLists.txt) of a listed room against the rooms it may use. Each one against
# them is printed.
#
# Exits 1 when there is a cycle or a forbidden direction, 0 otherwise.
#
# Usage: tools/include_graph.sh [--files] [DIR...]   (DIRs default to src; run from the checkout)
# A room is a file's folder without the leading "src/" (src/console/texts.cpp is in "console").
# An include is looked up beside the including file, then under src/, then under tests/;
# system headers and names found nowhere are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
show_files=0
if [ "${1:-}" = "--files" ]; then
  show_files=1
  shift
fi
[ $# -gt 0 ] || set -- src

edges=$(
find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) | sort | while read -r file; do
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" |
    while read -r name; do
      # Shell words only, no process per include line: a busy machine makes each one slow.
      directory=.
      [[ $file == */* ]] && directory=${file%/*}
      for candidate in "$directory/$name" "src/$name" "tests/$name"; do
        if [ -f "$candidate" ]; then
          case $candidate in
            ./* | */./* | *../* | *//*) candidate=$(realpath --relative-to=. "$candidate") ;;
          esac
          printf '%s %s\n' "$file" "$candidate"
          break
        fi
      done
    done
done
)

status=0
printf '%s\n' "$edges" | awk -v show_files="$show_files" '
function room(path) {
  sub(/\/[^\/]*$/, "", path)
  sub(/^src\//, "", path)
  return path
}
function unit(path) {
  sub(/\.(h|cpp)$/, "", path)
  sub(/^src\//, "", path)
  return path
}
# Tarjan: groups of units that reach each other.
function connect(v,    i, w) {
  index_of[v] = next_index; low[v] = next_index; next_index++
  stack[++depth] = v; on_stack[v] = 1
  for (i = 1; i <= out_count[v]; i++) {
    w = out[v, i]
    if (!(w in index_of)) {
      connect(w)
      if (low[w] < low[v]) low[v] = low[w]
    } else if (on_stack[w] && index_of[w] < low[v]) {
      low[v] = index_of[w]
    }
  }
  if (low[v] == index_of[v]) {
    groups++; group_size[groups] = 0
    do {
      w = stack[depth--]; on_stack[w] = 0
      group_of[w] = groups; group_member[groups, ++group_size[groups]] = w
    } while (w != v)
  }
}
# A shortest way from start back to itself inside its group (breadth first), as "a -> b -> a".
function cycle_through(start, g,    head, tail, queue, seen, parent, v, i, w, path) {
  head = 1; tail = 0
  for (i = 1; i <= out_count[start]; i++) {
    w = out[start, i]
    if (group_of[w] == g && !(w in seen)) { seen[w] = 1; parent[w] = start; queue[++tail] = w }
  }
  while (head <= tail) {
    v = queue[head++]
    if (v == start) break
    for (i = 1; i <= out_count[v]; i++) {
      w = out[v, i]
      if (group_of[w] == g && !(w in seen)) { seen[w] = 1; parent[w] = v; queue[++tail] = w }
    }
  }
  if (!(start in parent)) return start " -> (no way back found)"
  path = start
  for (v = parent[start]; v != start; v = parent[v]) path = v " -> " path
  return start " -> " path
}
NF == 2 {
  from_room = room($1); to_room = room($2)
  if (from_room != to_room) room_edges[from_room " -> " to_room]++
  from = unit($1); to = unit($2)
  units[from] = 1; units[to] = 1
  if (from != to && !((from, to) in has_edge)) {
    has_edge[from, to] = 1
    out[from, ++out_count[from]] = to
    unit_edges[from " -> " to] = 1
  }
}
END {
  print "== rooms (from -> to: include lines)"
  n = 0
  for (e in room_edges) sorted[++n] = e
  sort_strings(sorted, n)
  for (i = 1; i <= n; i++) printf "%-34s %d\n", sorted[i], room_edges[sorted[i]]
  if (n == 0) print "(none)"

  if (show_files) {
    print ""
    print "== files (unit -> unit; a unit is name.h with name.cpp)"
    n = 0
    delete sorted
    for (e in unit_edges) sorted[++n] = e
    sort_strings(sorted, n)
    for (i = 1; i <= n; i++) print sorted[i]
  }

  next_index = 0; depth = 0; groups = 0
  n = 0
  delete sorted
  for (u in units) sorted[++n] = u
  sort_strings(sorted, n)
  for (i = 1; i <= n; i++) if (!(sorted[i] in index_of)) connect(sorted[i])
  print ""
  print "== include cycles between files"
  found = 0
  for (g = 1; g <= groups; g++) {
    if (group_size[g] < 2) continue
    found++
    m = 0
    delete members
    for (i = 1; i <= group_size[g]; i++) members[++m] = group_member[g, i]
    sort_strings(members, m)
    line = members[1]
    for (i = 2; i <= m; i++) line = line ", " members[i]
    print "tied: " line
    print "  e.g. " cycle_through(members[1], g)
  }
  if (found == 0) print "(none)"
  exit found > 0 ? 1 : 0
}
function sort_strings(a, n,    i, j, t) {
  for (i = 2; i <= n; i++) {
    t = a[i]
    for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]
    a[j + 1] = t
  }
}
' || status=$?

directions=tools/room_directions.txt
if [ -f "$directions" ]; then
  echo ""
  echo "== room directions against $directions"
  # The CMake links of each listed room, as "src/ROOM/CMakeLists.txt src/OTHER/linked" lines.
  links=$(
    sed -n 's/^[[:space:]]*\([a-z_]*\):.*/\1/p' "$directions" | while read -r room; do
      lists="src/$room/CMakeLists.txt"
      [ -f "$lists" ] || continue
      { grep -E 'LINKS|target_link_libraries' "$lists" || true; } | { grep -o 'znu_[a-z_]*' || true; } |
        while read -r target; do printf '%s src/%s/linked\n' "$lists" "${target#znu_}"; done
    done
  )
  printf '%s\n%s\n' "$edges" "$links" | awk -v directions="$directions" '
  BEGIN {
    while ((getline line < directions) > 0) {
      if (line ~ /^[[:space:]]*(#|$)/) continue
      split(line, parts, ":")
      room = parts[1]; gsub(/[[:space:]]/, "", room)
      listed[room] = 1
      n = split(parts[2], uses, " ")
      for (i = 1; i <= n; i++) allowed[room, uses[i]] = 1
    }
  }
  function room_of(path) {
    if (path !~ /^src\//) return ""
    sub(/^src\//, "", path); sub(/\/[^\/]*$/, "", path)
    return path
  }
  NF == 2 {
    from = room_of($1); to = room_of($2)
    if (from == "" || to == "" || from == to || !(from in listed) || ((from, to) in allowed)) next
    what = $2 ~ /\/linked$/ ? "links znu_" to : "includes " $2
    printf "forbidden: %s -> %s (%s %s)\n", from, to, $1, what
    forbidden++
  }
  END {
    if (forbidden == 0) print "(none)"
    exit forbidden > 0 ? 1 : 0
  }' || status=1
fi
exit "$status"
