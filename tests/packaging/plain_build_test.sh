#!/usr/bin/env bash
# The README's plain build on a machine without GoogleTest (hidden from CMake here with
# -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE): configuring says once that the tests are left out
# and defines none, the program builds warning-free, is hardened (as this Debian release's
# packages are), and installs with its manual page, copyright file and changelog.
#
# Usage: plain_build_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
source "$(dirname "$0")/../support/shell_checks.sh" znu-plain

# The lines as the README gives them, run on a copy of the source in the build directory's place.
configure='cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release'
build='ninja -C build znupdat'
install='cmake --install build --prefix ~/.local'
for line in "$configure" "$build"; do
  grep -qxF "    $line" "$source/README.md" || fail "the README no longer gives: $line"
done
grep -qF "    $install " "$source/README.md" || fail "the README no longer gives: $install"
mkdir "$work/source"
(cd "$source" && find . \( -path './build*' -o -path ./scratch -o -path ./.git \) -prune -o \
  -type f -print0 | xargs -0 cp --parents -t "$work/source")
cd "$work/source"

echo "== $configure -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE"
$configure -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; echo "FAIL: configuring" >&2; exit 1; }
cat "$work/configure.log"
[ "$(grep -c 'GoogleTest' "$work/configure.log")" -eq 1 ] ||
  fail "configuring should say once that the tests are left out"
grep -q '^-- GoogleTest not found: the tests are left out' "$work/configure.log" ||
  fail "no message that the tests are left out"
tests=$(ctest --test-dir build -N | sed -n 's/^Total Tests: //p')
[ "$tests" = 0 ] || fail "$tests tests defined without GoogleTest"
if ninja -C build -t targets all | grep -q '^tests/'; then fail "targets under tests/ defined"; fi

echo "== $build"
$build -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; echo "FAIL: building" >&2; exit 1; }
tail -n 1 "$work/build.log"
if grep -q 'warning:' "$work/build.log"; then fail "warnings:"$'\n'"$(grep 'warning:' "$work/build.log")"; fi

prefix="$work/prefix"
echo "== ${install/'~/.local'/$prefix}"
${install/'~/.local'/$prefix} >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "FAIL: installing" >&2; exit 1; }
installed=$(cd "$prefix" && find . -type f | sort)
expected=$(printf '%s\n' ./bin/znupdat ./share/doc/znupdat/changelog.gz \
  ./share/doc/znupdat/copyright ./share/man/man1/znupdat.1.gz | sort)
[ "$installed" = "$expected" ] || fail "installed:"$'\n'"$installed"$'\n'"expected:"$'\n'"$expected"
version=$(sed -n 's/^project(znupdat VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$("$prefix/bin/znupdat" --version)" = "znupdat $version" ] || fail "znupdat --version"
source "$source/tests/packaging/hardening_options.sh"
echo "== hardening-check ${hardening_options[*]}"
hardening-check "${hardening_options[@]}" "$prefix/bin/znupdat" ||
  fail "the plain build's program is not hardened"

finish "plain build checks passed"
