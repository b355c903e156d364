#!/usr/bin/env bash
# Builds the Debian package from a finished build tree with cpack and inspects it as dpkg sees
# it: the file list, the control fields, every shared library the installed binary needs covered
# by a dependency, and the installed files being the ones the build made.
#
# Usage: deb_package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/znu-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
mapfile -t debs < <(find "$work/out" -maxdepth 1 -name '*.deb')
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one .deb, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
echo "== $(basename "$deb")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" | tee "$work/contents"

version=$(sed -n 's/^project(znupdat VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
architecture=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "znupdat_${version}_${architecture}.deb" ] ||
  fail "file name $(basename "$deb"), expected znupdat_${version}_${architecture}.deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = znupdat ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
# The package names in Depends, one a line, without versions.
depends_names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
names_dependency() { grep -Fxq "$1" <<<"$depends_names"; }
names_dependency libncursesw6 || fail "Depends does not name libncursesw6: $depends"

# The file list: exactly the program and its compressed manual page, both root-owned, the
# program executable for all, the page readable for all.
files=$(awk '$1 !~ /^d/ {print $1, $2, $6}' "$work/contents" | sort)
expected=$(printf '%s\n' "-rw-r--r-- root/root ./usr/share/man/man1/znupdat.1.gz" \
  "-rwxr-xr-x root/root ./usr/bin/znupdat" | sort)
[ "$files" = "$expected" ] || fail "files in the package:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"
if awk '$1 ~ /^d/ && $2 != "root/root"' "$work/contents" | grep -q .; then
  fail "a directory not owned by root"
fi

dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/znupdat"

# The page is the project's manual, compressed.
if ! cmp -s <(gzip -dc "$work/root/usr/share/man/man1/znupdat.1.gz") "$source/man/znupdat.1"; then
  fail "the packaged manual page differs from man/znupdat.1"
fi
if command -v man >/dev/null; then
  man -l "$work/root/usr/share/man/man1/znupdat.1.gz" 2>/dev/null | grep -q 'znupdat' ||
    fail "man cannot show the packaged page"
fi

# The installed program is this build's program (stripped, so compare its answers).
[ "$("$program" --version)" = "znupdat $version" ] || fail "installed program: $("$program" --version)"
file "$program" | grep -q 'stripped' && ! file "$program" | grep -q 'not stripped' ||
  fail "the installed program is not stripped"

# Every shared library the program loads comes from a package that Depends names.
while read -r library; do
  path=$(ldd "$program" | awk -v lib="$library" '$1 == lib {print $3}')
  [ -n "$path" ] || { fail "ldd does not resolve $library"; continue; }
  owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null || true)
  owner=${owner%%:*}
  [ -n "$owner" ] || { fail "no package owns $path"; continue; }
  if names_dependency "$owner"; then
    echo "needs $library from $owner: named in Depends"
  else
    fail "$library comes from $owner, which Depends does not name"
  fi
done < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
