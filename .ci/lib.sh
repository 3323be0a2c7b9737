# Sourced by the CI scripts: installing what a fresh Debian machine lacks,
# timed stages, and the README's command blocks.

# need_packages PACKAGE...: installs those of the Debian packages that are
# not installed yet. The package lists are updated once per CI run (.ci/run
# sets RTPENTRY_CI_RUN), and again after need_architecture has added an
# architecture. Another apt or dpkg at work (a fresh machine's unattended
# upgrade, say) is waited for: see apt_get.
need_packages() {
  local missing=() package lists architectures
  for package in "$@"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | contains -x 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "== installing ${missing[*]}"
  # The note names the architectures the lists were updated for; it says
  # something even with none besides the machine's own, so that a run's
  # first install updates them.
  lists=${TMPDIR:-/tmp}/rtpentry-ci-apt-lists-${RTPENTRY_CI_RUN:-$$}
  architectures="updated for: $(dpkg --print-foreign-architectures | xargs)"
  if [ "$(cat "$lists" 2>/dev/null)" != "$architectures" ]; then
    # Returns by itself: callers may run this where errexit is off (in an if).
    apt_get update -qq </dev/null || return
    echo "$architectures" >"$lists"
  fi
  DEBIAN_FRONTEND=noninteractive apt_get install -y -qq "${missing[@]}" </dev/null >/dev/null
}

# apt_get ARGUMENT...: apt-get, waiting up to RTPENTRY_APT_LOCK_TIMEOUT
# seconds (600 unless set) for the locks another apt or dpkg holds, then
# failing as apt-get does. apt-get waits for dpkg's own lock itself when
# asked (DPkg::Lock::Timeout), but not for the package lists' lock of an
# update nor for the downloads' lock: on those it fails at once, before
# doing anything, and is run again until the time is up.
apt_get() {
  local deadline=$((SECONDS + ${RTPENTRY_APT_LOCK_TIMEOUT:-600})) errors status waiting=
  errors=$(mktemp "${TMPDIR:-/tmp}/rtpentry-apt-errors.XXXXXX")
  while :; do
    status=0
    LC_ALL=C apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0)) \
      "$@" 2>"$errors" || status=$?
    if [ $status -ne 0 ] && [ $SECONDS -lt $deadline ] && grep -q '^E: Could not get lock' "$errors"; then
      [ -n "$waiting" ] || echo "== waiting up to $((deadline - SECONDS)) s: $(grep -m1 '^E: Could not get lock' "$errors")" >&2
      waiting=yes
      sleep 1
      continue
    fi
    cat "$errors" >&2
    rm -f "$errors"
    return $status
  done
}

# contains GREP_ARGUMENT...: whether standard input, read to its end
# first, holds what grep looks for. `producer | grep -q` would leave as soon
# as it matches, and a producer still writing then fails on the closed pipe,
# which under pipefail fails the check whatever the producer wrote.
contains() {
  local text
  text=$(cat)
  grep -q "$@" <<<"$text"
}

# need_architecture ARCH: lets dpkg install packages of another
# architecture beside the machine's own (multiarch).
need_architecture() {
  dpkg --print-foreign-architectures | contains -x "$1" || dpkg --add-architecture "$1"
}

# stage NAME COMMAND...: runs one stage of the CI run and notes its time;
# stage_summary prints them all.
RTPENTRY_CI_STAGES=()
stage() {
  local name=$1 started=$SECONDS
  shift
  echo
  echo "==== $name"
  if ! "$@"; then
    echo "==== $name FAILED after $((SECONDS - started)) s"
    RTPENTRY_CI_STAGES+=("$(printf '%5d s  %s (FAILED)' $((SECONDS - started)) "$name")")
    stage_summary
    exit 1
  fi
  RTPENTRY_CI_STAGES+=("$(printf '%5d s  %s' $((SECONDS - started)) "$name")")
  echo "==== $name: $((SECONDS - started)) s"
}
stage_summary() {
  echo
  echo "==== stage times"
  printf '%s\n' "${RTPENTRY_CI_STAGES[@]}"
  printf '%5d s  in all\n' "$SECONDS"
}

# readme_block HEADING [FILE]: the first ```sh block of the section whose
# heading is HEADING (with its #s; "## HEADING" when it has none) in FILE
# (README.md), as it stands. The section ends at the next heading.
readme_block() {
  local heading=$1
  [[ $heading == \#* ]] || heading="## $heading"
  awk -v heading="$heading" '
    $0 == heading { inside = 1; next }
    inside && /^#+ / { exit }
    inside && /^```sh$/ { block = 1; next }
    block && /^```$/ { exit }
    block { print }
  ' "${2:-README.md}"
}

# convert_example DIRECTORY COMMAND...: runs the program (COMMAND, an
# emulator's words first where there is one) on examples/ethanol.itp in
# DIRECTORY, which it creates; standard output goes to DIRECTORY/console.
convert_example() {
  local directory=$1 command=() word
  shift
  for word in "$@"; do
    # Relative paths are taken from here, not from DIRECTORY.
    if [[ $word == */* && -e $word ]]; then command+=("$(realpath "$word")"); else command+=("$word"); fi
  done
  mkdir -p "$directory"
  cp examples/ethanol.itp "$directory/"
  (cd "$directory" && printf 'ethanol.itp\n\n' | "${command[@]}" >console)
  [ -s "$directory/result.rtp" ]
}

# make_deb BUILD_DIRECTORY ARCHITECTURE: cpack's .deb of the build, its
# control fields and files checked; sets deb to its path.
make_deb() {
  rm -f "$1"/rtpentry_*.deb
  (cd "$1" && cpack -G DEB)
  deb=$(echo "$1"/rtpentry_*_"$2".deb)
  check_deb "$deb" "$2" "$(build_version "$1")"
  echo "== $(basename "$deb"): $(stat -c %s "$deb") bytes"
}

# check_deb PACKAGE ARCHITECTURE VERSION: the control fields and the files
# of a .deb of the build of VERSION.
check_deb() {
  local deb=$1 architecture=$2 version=$3 field changelog
  dpkg-deb --field "$deb"
  [ "$(dpkg-deb --field "$deb" Package)" = rtpentry ]
  [ "$(dpkg-deb --field "$deb" Architecture)" = "$architecture" ]
  [ "$(dpkg-deb --field "$deb" Version)" = "$version-$(deb_revision)" ]
  # The release's version, or one between releases above it and below the next.
  [[ $version == "$(project_version)" || $version =~ ^$(project_version)\+git[0-9]{14}(\.[0-9]+)?\.[0-9a-f]{7,}$ ]] ||
    { echo "not a version of $(project_version) or after it: $version"; return 1; }
  dpkg --compare-versions "$version" ge "$(project_version)"
  dpkg --compare-versions "$version" lt "$(next_version)"
  # Its Debian changelog and its manual page name the same version.
  changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/rtpentry/changelog.Debian.gz | gzip -dc)
  [ "$(head -1 <<<"$changelog")" = "rtpentry ($version-$(deb_revision)) unstable; urgency=medium" ] ||
    { echo "changelog.Debian: $(head -1 <<<"$changelog")"; return 1; }
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/man/man1/rtpentry.1.gz | gzip -dc |
    contains "^\.TH RTPENTRY 1 [0-9-]* \"rtpentry $version\"" || { echo "the manual page does not name $version"; return 1; }
  # A distribution's own package of the same version sorts above ours.
  dpkg --compare-versions "$(dpkg-deb --field "$deb" Version)" lt "$version-1" ||
    { echo "the version does not sort below $version-1"; return 1; }
  dpkg --compare-versions "$(dpkg-deb --field "$deb" Version)" lt "$version-0.1" ||
    { echo "the version does not sort below $version-0.1"; return 1; }
  for field in Maintainer Description Section; do
    [ -n "$(dpkg-deb --field "$deb" "$field")" ] || { echo "no $field field"; return 1; }
  done
  # dpkg-shlibdeps found the libraries of the target.
  dpkg-deb --field "$deb" Depends | contains -E '(^|, )libc6 \(>= [0-9.]+\)' ||
    { echo "no libc6 dependency"; return 1; }
  diff <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $NF }') - <<'FILES'
./usr/bin/rtpentry
./usr/share/doc/rtpentry/README.md
./usr/share/doc/rtpentry/changelog.Debian.gz
./usr/share/doc/rtpentry/changelog.gz
./usr/share/doc/rtpentry/copyright
./usr/share/doc/rtpentry/examples/build-system.sh
./usr/share/doc/rtpentry/examples/chemical_groups.js
./usr/share/doc/rtpentry/examples/em-water.mdp
./usr/share/doc/rtpentry/examples/em.mdp
./usr/share/doc/rtpentry/examples/ethanol.gro
./usr/share/doc/rtpentry/examples/ethanol.itp
./usr/share/doc/rtpentry/examples/fill-system.sh
./usr/share/doc/rtpentry/examples/gromos_charges.py
./usr/share/doc/rtpentry/examples/hdb_entry.py
./usr/share/doc/rtpentry/examples/npt.mdp
./usr/share/doc/rtpentry/examples/nvt.mdp
./usr/share/doc/rtpentry/examples/peptide.pdb
./usr/share/man/man1/rtpentry.1.gz
FILES
}

# project_version: the version in the top CMakeLists.
project_version() {
  sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt | sed -n 1p
}

# next_version: the release after project()'s, its last number one up.
next_version() {
  local version
  version=$(project_version)
  echo "${version%.*}.$((${version##*.} + 1))"
}

# build_version BUILD_DIRECTORY: the version of that build (cmake/version.cmake).
build_version() {
  sed -n 's/^RTPENTRY_BUILD_VERSION:INTERNAL=//p' "$1/CMakeCache.txt"
}

# deb_revision: the Debian revision of our .deb (cmake/package.cmake).
deb_revision() {
  sed -n 's/^ *set(CPACK_DEBIAN_PACKAGE_RELEASE \(.*\))$/\1/p' cmake/package.cmake
}

# check_gromacs_run DIRECTORY LOG: the GROMACS steps of the READMEs ran in
# DIRECTORY: topol.top holds the molecule built from the entry, and the
# energy minimisation converged (its words in LOG, mdrun's output).
check_gromacs_run() {
  local atoms converged
  atoms=$(awk '/^\[ atoms \]/ { inside = 1; next } /^\[/ { inside = 0 }
               inside && !/^;/ && $4 == "EOH" { print $5 }' "$1/topol.top" | xargs)
  echo "topol.top: residue EOH with atoms $atoms"
  [ "$atoms" = "CAA CAB OAC HAD" ]
  converged=$(grep -m1 'converged to Fmax <' "$2") || { tail -30 "$2"; return 1; }
  echo "mdrun: $converged"
  [ -s "$1/em.gro" ]
}
