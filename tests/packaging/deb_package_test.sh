#!/usr/bin/env bash
# Builds the Debian package as the README has a user build it (its lines, run verbatim on a
# copy of the source) and inspects it as dpkg and a distribution's packager see it: lintian as
# the README runs it with no tag at all, the file list, the control fields (the Maintainer the
# build was configured with), every shared library the installed binary needs covered by a
# dependency, the installed files being the ones the build made (the manual, the changelog,
# LICENSE as the machine-readable copyright file), and the installed binary hardened
# (hardening-check, with the checks this Debian release's own build flags pass), which an
# unhardened binary is shown to fail. Without dpkg-shlibdeps or file, cpack refuses to make a
# package (as root: they are hidden in a mount namespace of the test's own).
#
# Usage: deb_package_test.sh BUILD_DIR SOURCE_DIR   (BUILD_DIR gives the compiler)
set -euo pipefail
build=$1
source=$(cd "$2" && pwd)
source "$(dirname "$0")/../support/shell_checks.sh" znu-deb

# The README's package lines: from its configure line up to (not including) its lintian line,
# without the comments at their ends.
readme_block=$(sed -n '/^    cmake -S \. -B build\/release /,/^    lintian /p' "$source/README.md")
lintian_line=$(tail -n 1 <<<"$readme_block" | sed 's/^    //')
package_lines=$(sed '$d; s/^    //; s/  *# .*$//' <<<"$readme_block")
[ -n "$package_lines" ] && [[ $lintian_line == lintian* ]] ||
  { echo "FAIL: the README no longer shows how to build the package" >&2; exit 1; }
mkdir "$work/source"
(cd "$source" && find . \( -path './build*' -o -path ./scratch -o -path ./.git \) -prune -o \
  -type f -print0 | xargs -0 cp --parents -t "$work/source")
echo "== the README's lines:"$'\n'"$package_lines"
(cd "$work/source" && bash -euo pipefail -c "$package_lines") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: the README's package lines" >&2; exit 1; }
release="$work/source/build/release"
mapfile -t debs < <(find "$release" -maxdepth 1 -name '*.deb')
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one .deb, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
echo "== $(basename "$deb")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" | tee "$work/contents"

version=$(sed -n 's/^project(znupdat VERSION \([0-9.]*\).*/\1/p' "$work/source/CMakeLists.txt")
architecture=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "znupdat_${version}_${architecture}.deb" ] ||
  fail "file name $(basename "$deb"), expected znupdat_${version}_${architecture}.deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = znupdat ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
maintainer=$(sed -n 's/^ZNU_MAINTAINER:STRING=//p' "$release/CMakeCache.txt")
[ -n "$maintainer" ] || fail "no ZNU_MAINTAINER in $release/CMakeCache.txt"
[ "$(field Maintainer)" = "$maintainer" ] ||
  fail "Maintainer: $(field Maintainer), configured: $maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
# The package names in Depends, one a line, without versions.
depends_names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
names_dependency() { grep -Fxq "$1" <<<"$depends_names"; }
names_dependency libncursesw6 || fail "Depends does not name libncursesw6: $depends"

# The file list: exactly the program, its compressed manual page, the copyright file, the
# compressed changelog and lintian's overrides, all root-owned, the program executable for
# all, the rest readable for all.
files=$(awk '$1 !~ /^d/ {print $1, $2, $6}' "$work/contents" | sort)
expected=$(printf '%s\n' "-rw-r--r-- root/root ./usr/share/man/man1/znupdat.1.gz" \
  "-rwxr-xr-x root/root ./usr/bin/znupdat" \
  "-rw-r--r-- root/root ./usr/share/doc/znupdat/copyright" \
  "-rw-r--r-- root/root ./usr/share/doc/znupdat/changelog.gz" \
  "-rw-r--r-- root/root ./usr/share/lintian/overrides/znupdat" | sort)
[ "$files" = "$expected" ] || fail "files in the package:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"
if awk '$1 ~ /^d/ && $2 != "root/root"' "$work/contents" | grep -q .; then
  fail "a directory not owned by root"
fi

dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/znupdat"

# The page is the project's manual, compressed.
if ! cmp -s <(gzip -dc "$work/root/usr/share/man/man1/znupdat.1.gz") "$work/source/man/znupdat.1"; then
  fail "the packaged manual page differs from man/znupdat.1"
fi
if command -v man >/dev/null; then
  man -l "$work/root/usr/share/man/man1/znupdat.1.gz" 2>/dev/null | grep -q 'znupdat' ||
    fail "man cannot show the packaged page"
fi

# The changelog is packaging/changelog signed by the configured maintainer, its newest entry
# this version.
changelog="$work/root/usr/share/doc/znupdat/changelog.gz"
signed=$(cat "$work/source/packaging/changelog")
signed=${signed//@ZNU_MAINTAINER@/"$maintainer"}
gzip -dc "$changelog" >"$work/changelog"
[ "$(cat "$work/changelog")" = "$signed" ] ||
  fail "the packaged changelog is not packaging/changelog signed by $maintainer"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$changelog_version" = "$version" ] || fail "changelog's newest entry: $changelog_version"

# The copyright file holds LICENSE's notice and whole text, one Expat paragraph for every file.
copyright="$work/root/usr/share/doc/znupdat/copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file has no paragraph for every file"
notice=$(sed -n 's/^Copyright (c) //p' "$work/source/LICENSE")
grep -qxF "Copyright: $notice" "$copyright" || fail "the copyright file does not say: $notice"
if ! cmp -s <(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//') \
  <(sed '1,/^Copyright (c)/d' "$work/source/LICENSE" | sed '1{/^$/d}'); then
  fail "the copyright file's licence text is not LICENSE's"
fi

# lintian as the README runs it, which shows every tag (informational, pedantic and
# experimental ones too): it shows none.
echo "== $lintian_line (lintian $(lintian --version | awk '{print $2}'))"
lintian_status=0
# (lintian leaves a cache file in its temporary directory: it goes with the work directory)
mkdir "$work/lintian-tmp"
(cd "$work/source" && TMPDIR="$work/lintian-tmp" bash -c "$lintian_line") >"$work/lintian" 2>&1 ||
  lintian_status=$?
tags=$(grep -v '^running with root privileges is not recommended!$' "$work/lintian" || true)
echo "${tags:-(no tags)}"
[ -z "$tags" ] || fail "lintian shows tags"
[ "$lintian_status" -eq 0 ] || fail "lintian ended with status $lintian_status"

# The installed program is hardened: PIE, stack protector, fortified functions, read-only
# relocations, immediate binding, and the control-flow protection of this release's flags.
source "$source/tests/packaging/hardening_options.sh"
echo "== hardening-check ${hardening_options[*]}"
hardening-check "${hardening_options[@]}" "$program" || fail "the installed program is not hardened"
# The same check on a binary built without each of them says no to each: a build that loses
# one is caught.
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
cat >"$work/plain.cpp" <<'PROGRAM'
#include <cstdio>
#include <cstring>
#include <unistd.h>
int main(int argc, char** argv) {
  char buffer[64];
  ssize_t n = read(0, buffer, static_cast<std::size_t>(argc) * 16);
  std::memcpy(buffer + 1, argv[0], std::strlen(argv[0]) % 32);
  std::printf("%zd %s\n", n, buffer);
}
PROGRAM
"$compiler" -O2 -U_FORTIFY_SOURCE -fno-stack-protector -no-pie -fno-pie -Wl,-z,norelro -Wl,-z,lazy \
  -fcf-protection=none \
  "$work/plain.cpp" -o "$work/plain"
hardening-check "${hardening_options[@]}" "$work/plain" >"$work/plain.check" 2>&1 &&
  fail "hardening-check passes an unhardened binary"
for property in "${hardening_properties[@]}"; do
  grep -q "^ $property: no" "$work/plain.check" ||
    fail "hardening-check does not see '$property' missing:"$'\n'"$(cat "$work/plain.check")"
done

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

# Without dpkg-shlibdeps (dpkg-dev) or file, cpack would make a package with no Depends: it
# refuses, naming what to install, and makes none. Each tool is hidden by mounting /dev/null
# over it in a mount namespace of this test's own.
hide() { # hide TOOL-PATH COMMAND...: runs the command with /dev/null mounted over the tool
  unshare -m sh -c 'mount --bind /dev/null "$1" && shift && exec "$@"' sh "$@"
}
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
  echo "not root or no unshare: the refusal without dpkg-shlibdeps or file is not tried"
elif ! hide "$(command -v file)" true 2>"$work/hide.log"; then
  echo "no mount namespace here ($(cat "$work/hide.log")): the refusal is not tried"
else
  for hidden in "dpkg-shlibdeps dpkg-dev" "file file"; do
    read -r tool package <<<"$hidden"
    tool_path=$(command -v "$tool")
    refused="$work/refused-$tool"
    status=0
    (cd "$release" && hide "$tool_path" cpack -G DEB -B "$refused") >"$refused.log" 2>&1 ||
      status=$?
    if [ "$status" -eq 0 ]; then
      fail "cpack without $tool succeeded:"$'\n'"$(cat "$refused.log")"
    elif ! grep -q "needs $tool (package $package)" "$refused.log"; then
      fail "cpack without $tool does not name $package:"$'\n'"$(cat "$refused.log")"
    else
      echo "without $tool: cpack refuses (status $status) and names $package"
    fi
    if find "$refused" -name '*.deb' 2>/dev/null | grep -q .; then
      fail "cpack without $tool left a package"
    fi
  done
fi

finish "package checks passed"
