#!/usr/bin/env bash
# One-line mutations of the lines the program's guarantees rest on, each applied to a copy of
# the source tree, built, and run against the tests named with it: every mutation must make at
# least one of them fail ("killed"). A mutation the tests let through ("SURVIVED") is a
# guarantee no test holds. Exits 0 when every mutation is killed, 1 when one survives, 2 when the
# list no longer fits the code (a pattern found nowhere or more than once, a mutation that does
# not build, a test name that matches no test) or the unmutated copy fails its tests.
#
#   tools/mutants.sh              every mutation
#   tools/mutants.sh NAME...      only those (names as in the list below)
#   tools/mutants.sh --list       the names
#   tools/mutants.sh --all NAME   that mutation against the whole suite, to find its tests
#
# Each mutation is found by a small literal pattern that must occur exactly once in its file
# (a few lines where one would not be unique) and replaced by a literal text that changes one
# line; so a mutation follows its line when code moves around it, and says so loudly when the
# line itself has changed. Grow the list with each guarantee added. Needs the build's packages
# (and, for the tests named here, what ./test.sh needs); runs as root, as the tests do.
# ZNU_MUTANTS_DIR keeps the copy there (rebuilt incrementally on the next run); jobs: nproc.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

names=() files=() patterns=() replacements=() tests=()
# mutation NAME FILE PATTERN REPLACEMENT TESTS: TESTS is a ctest -R regular expression.
mutation() {
  names+=("$1") files+=("$2") patterns+=("$3") replacements+=("$4") tests+=("$5")
}

mutation scratch-sync src/replacement/exchange.cpp \
  'FileError error = SyncFileHandle(scratch.handle);' \
  'FileError error = FileError::None;' \
  'ReplacementOrder\.ContentReaches|PowerCutTest\.'
mutation directory-sync-after-exchange src/replacement/exchange.cpp \
  $'SetPendingScratch(scratch.path, data.atOpen);\n  error = SyncDirectory(DirectoryOfPath(data.path));' \
  $'SetPendingScratch(scratch.path, data.atOpen);\n  error = FileError::None;' \
  'ReplacementOrder\.ContentReaches|ReplacementFaults\.EachStep'
mutation directory-sync-after-rename src/replacement/exchange.cpp \
  $'ForgetPendingScratch();\n    error = SyncDirectory(DirectoryOfPath(data.path));' \
  $'ForgetPendingScratch();\n    error = FileError::None;' \
  'ReplacementOrder\.ContentReaches'
mutation exclusive-create src/platform/files.cpp \
  'O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW |' \
  'O_RDWR | O_CREAT | O_NOFOLLOW |' \
  'ReplacementOrder\.ALinkPlanted'
mutation exclusive-create-following-links src/platform/files.cpp \
  'O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW |' \
  'O_RDWR | O_CREAT |' \
  'ReplacementOrder\.ALinkPlanted|ScratchFile'
mutation no-following-links src/platform/files.cpp \
  'OpenOrdinaryFile(path, O_RDONLY | O_NOFOLLOW,' \
  'OpenOrdinaryFile(path, O_RDONLY,' \
  'ReplacementOrder\.ADataFileSwapped'
mutation identity-before-exchange src/replacement/exchange.cpp \
  'SameFileUnchanged(checked, data.atOpen) && DataFileContentUnchanged(data) &&' \
  'DataFileContentUnchanged(data) &&' \
  'GuardFaults|HeadlessChangesTest|Exchange\.'
mutation content-before-exchange src/replacement/exchange.cpp \
  'SameFileUnchanged(checked, data.atOpen) && DataFileContentUnchanged(data) &&' \
  'SameFileUnchanged(checked, data.atOpen) &&' \
  'CoarseTimestampsTest|GuardFaults|Exchange\.'
mutation other-openers-at-start src/replacement/watch.cpp \
  $'case FileError::Locked:\n      return true;' \
  $'case FileError::Locked:\n      return false;' \
  'SharedFilesTest|GuardFaults|OpeningWatch'
mutation broken-lease src/replacement/watch.cpp \
  'if (data.leased) return !ReadLeaseHeld(data.handle);' \
  'if (data.leased) return false;' \
  'ReplacementFaults\.WhatTheExchange|SharedFilesTest|OpeningWatch'
mutation look-without-lease src/replacement/watch.cpp \
  $'BeginOpeningWatch(handle);\n  return OpenInAnotherProcess(handle);' \
  $'BeginOpeningWatch(handle);\n  return false;' \
  'NoLeaseOpeners|GuardFaults'
mutation opening-watch src/platform/opening_watch.cpp \
  'if ((event.mask & IN_OPEN) != 0) file.opened = true;' \
  'if (false) file.opened = true;' \
  'NoLeaseOpeners|OpeningWatch'
mutation look-ahead-holders src/platform/opening_watch.cpp \
  'Watched[i].heldAtLook = sought[i].found;' \
  'Watched[i].heldAtLook = false;' \
  'NoLeaseOpeners|OpeningWatch'
mutation look-ahead-openings src/platform/opening_watch.cpp \
  'return !file->opened && !file->written;' \
  'return !file->written;' \
  'OpeningWatch'
mutation look-ahead-before-watch src/platform/opening_watch.cpp \
  'if (file == nullptr || !file->lookedAt || file->heldAtLook) return false;' \
  'if (file == nullptr || file->heldAtLook) return false;' \
  'OpeningWatch'
mutation opened-ahead-name src/console/record_files_ahead.cpp \
  'SameFile(named, file.identity) &&' \
  'true &&' \
  'NoLeaseOpeners'
mutation opened-ahead-identity src/console/record_files_ahead.cpp \
  'FileHandleIdentity(file.handle, atOpen) == FileError::None) {' \
  '(atOpen = file.identity, true)) {' \
  'NoLeaseOpeners'
mutation checksum-after-records src/replacement/transform_parts.cpp \
  'if (last && held < chunkEnd) {' \
  'if (false) {' \
  'RecordTransformTest|CoarseTimestampsTest'
mutation leftover-rule src/converter/leftover_content.cpp \
  'if (HeldByADataFile(JudgedFileNumber)) {' \
  'if (true) {' \
  'Leftover|SharedDirectoryTest'
mutation leftover-of-appended-records src/converter/leftover_content.cpp \
  'if (dataLayout.layout == DataFileLayout::NewLayoutOldAppended) {' \
  'if (false) {' \
  'LeftoverContent|AppendedRecordsStops'
mutation checksum-chunks-of-two-parts src/replacement/transform_parts.cpp \
  'if (parts.size() == 1) return ContentChunks{0, 1, chunk(parts[0])};' \
  'if (true) return ContentChunks{0, 1, chunk(parts[0])};' \
  'RecordTransformTest|FuseViewTest'
mutation type-ahead-discard src/converter/startup_dialogue.cpp \
  'if (whole) DiscardTypedAheadKeys();' \
  'if (whole) {}' \
  'ExitKeys\.KeysTypedBefore|ConfirmationGuard'
mutation whole-again-discard src/converter/startup_dialogue.cpp \
  'if (wholeNow && !whole) DiscardTypedAheadKeys();' \
  'if (wholeNow && !whole) {}' \
  'UnreadableWindow\.KeysWaiting'
mutation resize-repaint src/platform/terminal.cpp \
  'if (Active && !Suspended && SignalKeys && !Presenting) RepaintScreenNow();' \
  'if (false) RepaintScreenNow();' \
  'SuspendRedraw\.Resize'
mutation three-quarter-rule src/converter/already_converted.h \
  'return 4 * part >= 3 * whole;' \
  'return 4 * part >= 2 * whole;' \
  'AlreadyConverted'
mutation run-lock src/replacement/run_lock.cpp \
  'if (taken == FileError::Locked || OtherRunsLockHeld()) {' \
  'if (false) {' \
  'RunLock|SecondRun|SharedDirectoryTest'
mutation leap-rule src/datetime/date_to_day_number.cpp \
  'if (offset % 4 == 0 && month > 2)' \
  'if (offset % 4 == 0 && month > 3)' \
  'DateToDayNumberTest|DateFieldToDayNumber'
mutation record-rounding src/converter/log_records.h \
  'return (length + static_cast<std::int64_t>(LogRecordOldSize / 2)) /' \
  'return (length + static_cast<std::int64_t>(LogRecordOldSize / 2 + 1)) /' \
  'ConvertFileTest\.EveryLengthClass|CheckModeTest'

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
