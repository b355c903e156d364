#!/usr/bin/env bash
# tools/unworded_literals.sh on small made-up trees, case by case: a literal with words in the
# code is found with its line, one in a word table, a comment or an include line is not, the
# allow-list lets through only what it names in the file it names, and the literals around a
# character literal or an escaped quote are read whole. Last, the real tree: nothing found, and
# one planted text found.
# Usage: unworded_literals_test.sh PROJECT_SOURCE_DIR
set -euo pipefail
project=$1
tool="$project/tools/unworded_literals.sh"
source "$(dirname "$0")/../support/shell_checks.sh" znu-unworded

# check NAME PATH WANT_STATUS WANT_OUTPUT ALLOWED: a tree of one file PATH whose text is on
# standard input, the allow-list ALLOWED; the tool must end with WANT_STATUS and print
# WANT_OUTPUT exactly.
check() {
  local name=$1 path=$2 want_status=$3 want_output=$4 allowed=$5
  local root="$work/$name"
  mkdir -p "$root/tools" "$root/$(dirname "$path")"
  cat >"$root/$path"
  printf '%s\n' "$allowed" >"$root/tools/unworded_literals.txt"
  local output status=0
  output=$("$tool" "$root") || status=$?
  [ "$status" -eq "$want_status" ] || fail "$name: status $status, want $want_status ($output)"
  [ "$output" = "$want_output" ] || fail "$name: printed '$output', want '$want_output'"
}

check found src/converter/a.cpp 1 'src/converter/a.cpp:2: a new text' '' <<'CODE'
int x;
const char* Text = "a new text";
CODE
check in_a_table src/converter/a_words.cpp 0 '' '' <<'CODE'
const char* Text = "a new text";
CODE
check comments_and_includes src/console/b.h 0 '' '' <<'CODE'
#include "console/texts.h"
  #  include "console/other.h"
// "a text in a comment"
/* "a text in a block
   comment" */ int y;
CODE
check after_a_block_comment src/console/b.cpp 1 'src/console/b.cpp:3: words' '' <<'CODE'
/* one
   two */
const char* A = "words";
CODE
check character_literals src/console/c.cpp 1 'src/console/c.cpp:1: after the quote' '' <<'CODE'
char q = '"'; const char* A = "after the quote"; char e = '\''; char* B = "%d";
CODE
check escaped_quotes src/console/d.cpp 1 'src/console/d.cpp:1: say \"hi\" now' '' <<'CODE'
const char* A = "say \"hi\" now";
CODE
check allowed_in_its_file src/platform/e.cpp 0 '' 'src/platform/e.cpp: /dev/null' <<'CODE'
int f = open("/dev/null");
CODE
check allowed_elsewhere_only src/platform/f.cpp 1 'src/platform/f.cpp:1: /dev/null' \
  'src/platform/e.cpp: /dev/null' <<'CODE'
int f = open("/dev/null");
CODE
check whole_file_allowed src/platform/g.cpp 0 '' 'src/platform/g.cpp: *' <<'CODE'
const char* A = "anything"; const char* B = "at all";
CODE
check capability_names src/platform/h.cpp 1 'src/platform/h.cpp:2: smso' '' <<'CODE'
std::string a = TerminfoString("smso") + TerminfoWithParameters("cup", 1, 2) + getenv("TERM");
std::string b = Other("smso");
CODE
check no_two_letters src/console/i.cpp 0 '' '' <<'CODE'
const char* A = "%d"; const char* B = "x"; const char* C = "\n  "; const char* D = "a1b";
CODE

# The real tree: every text a user reads is in a table, and a text planted in it is found.
status=0
output=$("$tool" "$project") || status=$?
[ "$status" -eq 0 ] || fail "the real tree: status $status, want 0:"$'\n'"$output"
real="$work/real"
mkdir -p "$real"
cp -r "$project/src" "$project/tools" "$real/"
printf 'const char* Planted = "LEFT AS IT WAS";\n' >>"$real/src/converter/main_flow.cpp"
lines=$(wc -l <"$real/src/converter/main_flow.cpp")
status=0
output=$("$tool" "$real") || status=$?
[ "$status" -eq 1 ] && [ "$output" = "src/converter/main_flow.cpp:$lines: LEFT AS IT WAS" ] ||
  fail "a planted text: status $status, printed '$output'"

finish "all cases passed"
