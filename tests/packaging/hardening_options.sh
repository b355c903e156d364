# Sourced by the package and plain-build tests: the hardening-check options that make it ask for
# what this Debian release's own packages have, no more and no less.
#
# hardening-check asks for every protection it knows, on every architecture: Debian 13's asks
# for arm64's branch protection on amd64 too, and control-flow protection (x86's IBT and SHSTK)
# is not among Debian 12's build flags. A check is left out when the release's build flags
# (dpkg-buildflags) do not have its compiler flag; an option the installed hardening-check does
# not know is not given.
#
# Sets hardening_options (an array of options) and hardening_properties (the names of the
# properties hardening-check then reports as required, as it prints them).
hardening_options=()
hardening_properties=('Position Independent Executable' 'Stack protected'
  'Fortify Source functions' 'Read-only relocations' 'Immediate binding')
release_flags=" $(dpkg-buildflags --get CXXFLAGS) "
hardening_help=$(hardening-check --help 2>&1 || true)
# option  compiler flag of the release  property
for check in "--nocfprotection -fcf-protection Control flow integrity" \
  "--nobranchprotection -mbranch-protection Branch Protection"; do
  read -r option flag property <<<"$check"
  grep -q -- "$option" <<<"$hardening_help" || continue
  if [[ $release_flags == *" $flag"* ]]; then
    hardening_properties+=("$property")
  else
    hardening_options+=("$option")
  fi
done
