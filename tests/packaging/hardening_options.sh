# Sourced by the package and plain-build tests: the hardening-check options that make it ask for
# what this Debian release's own packages have, no more and no less.
#
# hardening-check asks for every protection it knows, on every architecture: Debian 13's asks
# for arm64's branch protection on amd64 too, and for x86's control-flow protection (IBT and
# SHSTK), which no program linked with the release's C library start files has, whatever its
# flags, Debian's own packages included. So a small program is built with the release's own
# build flags (dpkg-buildflags): a check that this program does not pass is left out. An
# option the installed hardening-check does not know is not given.
#
# Sets hardening_options (an array of options) and hardening_properties (the names of the
# properties hardening-check then asks for, as it prints them).
hardening_options=()
hardening_properties=('Position Independent Executable' 'Stack protected'
  'Fortify Source functions' 'Read-only relocations' 'Immediate binding')
hardening_reference=$(mktemp -d "${TMPDIR:-/tmp}/znu-hardening-XXXXXX")
printf '%s\n' '#include <cstdio>' '#include <cstring>' \
  'int main(int argc, char** argv) {' '  char name[32];' \
  '  std::strcpy(name, argc > 5 ? argv[0] : "x");' '  std::puts(name);' '}' \
  >"$hardening_reference/reference.cpp"
# shellcheck disable=SC2046 # the flags are words
g++ $(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) \
  $(dpkg-buildflags --get LDFLAGS) "$hardening_reference/reference.cpp" \
  -o "$hardening_reference/reference"
hardening-check "$hardening_reference/reference" >"$hardening_reference/report" 2>&1 || true
hardening_help=$(hardening-check --help 2>&1 || true)
for check in "--nocfprotection Control flow integrity" "--nobranchprotection Branch Protection"; do
  read -r option property <<<"$check"
  grep -q -- "$option" <<<"$hardening_help" || continue
  if grep -q "^ $property: yes" "$hardening_reference/report"; then
    hardening_properties+=("$property")
  else
    hardening_options+=("$option")
  fi
done
rm -rf "$hardening_reference"
