#!/usr/bin/env bash
# tools/unused_functions.sh on the program's own objects: it lists nothing, for every function
# written in src/ is called by the program. Then on the same objects with one more, planted, of
# a made-up source tree: a function nothing calls, one called only by it, a local one called by
# nothing, and an inline function of a header called by nothing are listed, and a function the
# program calls through main is not.
# Usage: unused_functions_test.sh PROJECT_SOURCE_DIR OBJECT... -- LINK_ARGUMENT...
#   CXX names the compiler, ZNU_PROBE_FLAGS the flags the objects were compiled with.
set -euo pipefail
project=$1
shift
tool="$project/tools/unused_functions.sh"
source "$(dirname "$0")/../support/shell_checks.sh" znu-unused-test

# The objects and the link arguments, apart.
objects=()
while [ "$1" != "--" ]; do
  objects+=("$1")
  shift
done
shift
link=("$@")

# The program as it is: nothing listed.
status=0
output=$("$tool" "$project/src" "${objects[@]}" -- "${link[@]}") || status=$?
if [ "$status" -ne 0 ]; then
  fail "functions of src/ the program never calls (status $status):"$'\n'"$output"
elif [ -n "$output" ]; then
  fail "a listing with status 0:"$'\n'"$output"
fi

# A made-up tree with functions nothing calls, and one main calls: its object wraps the
# program's main in one of its own (the link's --wrap), which calls it.
mkdir -p "$work/src/planted"
cat >"$work/src/planted/planted.h" <<'EOF'
#pragma once
inline int PlantedInlineNeverCalled(int x) { return x * 3; }
int PlantedCalledByMain(int x);
EOF
cat >"$work/src/planted/planted.cpp" <<'EOF'
#include "planted/planted.h"
namespace {
int PlantedLocalNeverCalled(int x) { return x - 1; }
}  // namespace
int PlantedCalledOnlyByTheUncalled(int x) { return x + 2; }
int PlantedNeverCalled(int x) { return PlantedCalledOnlyByTheUncalled(x) + 1; }
int PlantedCalledByMain(int x) { return x; }
int PlantedLocalKeptAlive(int x) { return PlantedLocalNeverCalled(x); }
extern "C" int __real_main(int argc, char** argv);
extern "C" int __wrap_main(int argc, char** argv) {
  return __real_main(PlantedCalledByMain(argc), argv);
}
EOF
read -r -a flags <<<"${ZNU_PROBE_FLAGS:-}"
"${CXX:-c++}" "${flags[@]}" -I"$work/src" -c "$work/src/planted/planted.cpp" -o "$work/planted.o"
status=0
output=$("$tool" "$work/src" "${objects[@]}" "$work/planted.o" -- "${link[@]}" -Wl,--wrap=main) ||
  status=$?
[ "$status" -eq 1 ] || fail "planted: status $status, not 1"
for listed in \
  'planted/planted.cpp:3: (anonymous namespace)::PlantedLocalNeverCalled(int)' \
  'planted/planted.cpp:5: PlantedCalledOnlyByTheUncalled(int)' \
  'planted/planted.cpp:6: PlantedNeverCalled(int)' \
  'planted/planted.cpp:8: PlantedLocalKeptAlive(int)' \
  'planted/planted.h:2: PlantedInlineNeverCalled(int)'; do
  grep -qxF -- "$listed" <<<"$output" || fail "planted: no line '$listed' in:"$'\n'"$output"
done
! grep -qF 'PlantedCalledByMain' <<<"$output" || fail "a function main calls is listed:"$'\n'"$output"
[ "$(wc -l <<<"$output")" -eq 5 ] || fail "planted: more than the five uncalled listed:"$'\n'"$output"

finish "unused functions: none in src/; the planted ones found"
