#!/usr/bin/env bash
# tools/include_graph.sh on small made-up trees: room edges are counted per include line, a
# header and its .cpp count as one file, cycles through two and three files are found (and a
# file including its own header is none), includes resolve beside the file first, the rooms'
# allowed directions are checked for includes and CMake links, and the exit status says whether
# there is a cycle or a forbidden direction. Last, the real tree with one planted include.
# Usage: include_graph_test.sh PROJECT_SOURCE_DIR
set -euo pipefail
tool="$1/tools/include_graph.sh"
source "$(dirname "$0")/../support/shell_checks.sh" znu-include-graph

# Makes a tree under $work/$1 from "path: include include ..." lines on standard input.
make_tree() {
  local root="$work/$1"
  mkdir -p "$root/tools"
  cp "$tool" "$root/tools/"
  while read -r path includes; do
    path=${path%:}
    mkdir -p "$root/$(dirname "$path")"
    : >"$root/$path"
    for name in $includes; do printf '#include "%s"\n' "$name" >>"$root/$path"; done
    printf '#include <vector>\n' >>"$root/$path"
  done
}

# Runs the tool in a tree; sets output and status.
run_tool() {
  status=0
  output=$("$work/$1/tools/include_graph.sh" "${@:2}") || status=$?
}

expect_line() {
  grep -qxF -- "$2" <<<"$output" || fail "$1: no line '$2' in:"$'\n'"$output"
}

# A layered tree: no cycle, edges counted per include line.
make_tree layered <<'TREE'
src/low/base.h:
src/low/base.cpp: low/base.h
src/mid/use.h: low/base.h
src/mid/use.cpp: mid/use.h low/base.h
src/top/main.cpp: mid/use.h low/base.h
TREE
run_tool layered --files
[ "$status" -eq 0 ] || fail "layered: status $status, want 0"
expect_line layered "$(printf '%-34s %d' 'mid -> low' 2)"
expect_line layered "$(printf '%-34s %d' 'top -> low' 1)"
expect_line layered "$(printf '%-34s %d' 'top -> mid' 1)"
expect_line layered "mid/use -> low/base"
expect_line layered "(none)"
grep -q 'low/base -> low/base' <<<"$output" && fail "layered: a file's own header is an edge"

# A .cpp including a header whose .cpp includes the first one's header: a cycle of two files,
# and a separate cycle of three; a quoted name found beside the file before under src/.
make_tree tied <<'TREE'
src/a/one.h:
src/a/one.cpp: a/one.h b/two.h
src/b/two.h:
src/b/two.cpp: b/two.h a/one.h
src/c/p.cpp: c/q.h
src/c/q.cpp: c/r.h
src/c/r.cpp: c/p.h
src/c/p.h:
src/c/q.h:
src/c/r.h:
src/d/near.cpp: local.h
src/d/local.h:
src/local.h:
TREE
run_tool tied --files
[ "$status" -eq 1 ] || fail "tied: status $status, want 1"
expect_line tied "tied: a/one, b/two"
expect_line tied "  e.g. a/one -> b/two -> a/one"
expect_line tied "tied: c/p, c/q, c/r"
expect_line tied "  e.g. c/p -> c/q -> c/r -> c/p"
expect_line tied "d/near -> d/local"
grep -q 'd/near -> local' <<<"$output" && fail "tied: include not resolved beside the file first"

# Directions: top may use mid and low, mid only low, low nothing. The layered tree keeps them;
# an include and a CMake link against them are each named, and either fails the check.
make_tree directed <<'TREE'
src/low/base.h:
src/low/base.cpp: low/base.h
src/mid/use.cpp: low/base.h
src/top/main.cpp: mid/use.h low/base.h
src/mid/use.h:
TREE
printf '# comment\ntop: mid low\nmid: low\nlow:\n' >"$work/directed/tools/room_directions.txt"
printf 'znu_room(mid\n  SOURCES use.cpp\n  LINKS znu_low)\n' >"$work/directed/src/mid/CMakeLists.txt"
run_tool directed
[ "$status" -eq 0 ] || fail "directed: status $status, want 0"$'\n'"$output"
expect_line directed "== room directions against tools/room_directions.txt"
expect_line directed "(none)"
printf '#include "top/main.h"\n' >>"$work/directed/src/low/base.cpp"
: >"$work/directed/src/top/main.h"
printf 'target_link_libraries(znu_mid PUBLIC znu_top)\n' >>"$work/directed/src/mid/CMakeLists.txt"
run_tool directed
[ "$status" -eq 1 ] || fail "directed, planted: status $status, want 1"
expect_line directed "forbidden: low -> top (src/low/base.cpp includes src/top/main.h)"
expect_line directed "forbidden: mid -> top (src/mid/CMakeLists.txt links znu_top)"
grep -q 'forbidden: top' <<<"$output" && fail "directed: an allowed direction reported"

# The real tree and its directions pass; with the converter including a platform header they
# fail, naming the include.
mkdir -p "$work/real/tools"
cp "$tool" "$1/tools/room_directions.txt" "$work/real/tools/"
cp -r "$1/src" "$work/real/src"
run_tool real
[ "$status" -eq 0 ] || fail "real tree: status $status, want 0"$'\n'"$output"
printf '#include "platform/process.h"\n' >>"$work/real/src/converter/main_flow.cpp"
run_tool real
[ "$status" -eq 1 ] || fail "real tree, planted: status $status, want 1"
expect_line real \
  "forbidden: converter -> platform (src/converter/main_flow.cpp includes src/platform/process.h)"

finish "include graph: all cases passed"
