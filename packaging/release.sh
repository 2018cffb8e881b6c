#!/usr/bin/env bash
# Makes a release of numcheck in DIR: every file that it ships, each built in
# a clean build folder, tested there, and checked as a user gets it:
#   numcheck-VERSION-linux-CPU.tar.gz  the static program for any Linux, for
#                                      each CPU as `uname -m` names it there:
#                                      x86_64, aarch64, armv7l, i686
#   numcheck_VERSION_amd64.deb         for Debian and its derivatives
#   numcheck-VERSION-1.x86_64.rpm      for Fedora, openSUSE and their kin
#   numcheck-VERSION-win64.zip         for 64-bit Windows
#   SHA256SUMS                         the SHA-256 sum of each of them
# Every file, and every file in each, is dated SOURCE_DATE_EPOCH: the
# commit's time unless it is set. The same commit gives the same bytes from
# any clone, in any folder, made by any user.
#
#   packaging/release.sh [--no-tests] DIR
#
# --no-tests leaves out the builds' test suites, for a run right after them
# (as CI's); the files are checked all the same. DIR must be new or empty.
set -euo pipefail

usage() {
  echo "usage: packaging/release.sh [--no-tests] DIR" >&2
  exit 2
}
tests=ON
if [ "${1-}" = --no-tests ]; then
  tests=OFF
  shift
fi
[ $# = 1 ] || usage
mkdir -p "$1"
out=$(cd "$1" && pwd)
if [ -n "$(ls -A "$out")" ]; then
  echo "release.sh: $out is not empty" >&2
  exit 1
fi
cd "$(dirname "$0")/.."

if [ -z "${SOURCE_DATE_EPOCH-}" ]; then
  # The commit's time, for the commit's files alone.
  if [ -n "$(git status --porcelain)" ]; then
    echo "release.sh: the work tree has changes that are not committed" >&2
    exit 1
  fi
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
# Modes and zip's local times from the files alone, not from whoever runs it.
umask 022
export TZ=UTC LC_ALL=C

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
started=$(date +%s)
say() { echo "== $* ($(($(date +%s) - started)) s)"; }

# build <preset>: configures, builds and tests the preset in a clean folder
# of its own, which it prints.
build() {
  local dir=build/release/$1
  if [ "$tests" = ON ]; then
    say "$1: build and test" >&2
  else
    say "$1: build" >&2
  fi
  rm -rf "$dir"
  mkdir -p build/release
  # What the compilers say shows only where the build fails: GoogleTest's
  # own code draws a warning from GCC 12 in the cross builds.
  if ! { cmake --preset "$1" -B "$dir" -DNUMCHECK_TESTS="$tests" \
    --no-warn-unused-cli && cmake --build "$dir"; } >"$dir.log" 2>&1; then
    cat "$dir.log" >&2
    exit 1
  fi
  if [ "$tests" = ON ]; then
    ctest --test-dir "$dir" --output-on-failure --no-tests=error >&2
  fi
  echo "$dir"
}

# stage <build folder>: installs the build, stripped, into a folder of the
# work folder named as CPack names the build's package, and prints the name.
stage() {
  local name
  name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' \
    "$1/CPackConfig.cmake")
  cmake --install "$1" --strip --prefix "$work/$name" >/dev/null
  echo "$name"
}

# The same dialogue on every CPU, and what it must answer.
dialogue='5 -9223372036854775808 +0042 4294967301 12abc'
answers="Wonder if a number is 5?
Enter the number to check, or 0 to exit.
5 is 5.
Enter the number to check, or 0 to exit.
-9223372036854775808 is not 5.
Enter the number to check, or 0 to exit.
42 is not 5.
Enter the number to check, or 0 to exit.
4294967301 is not 5.
Enter the number to check, or 0 to exit.
12 is not 5.
Enter the number to check, or 0 to exit."

# holds <folder> <file>...: whether each file is in the folder.
holds() {
  local folder=$1 file
  shift
  for file in "$@"; do
    if [ ! -f "$folder/$file" ]; then
      echo "release.sh: $file is missing from $(basename "$folder")" >&2
      exit 1
    fi
  done
}

# answers_as_it_must <what> <command>...: runs the command on the dialogue.
answers_as_it_must() {
  local what=$1 got
  shift
  got=$(printf '%s\n' "$dialogue" | "$@" | tr -d '\r')
  if [ "$got" != "$answers" ]; then
    printf 'release.sh: %s answers:\n%s\n' "$what" "$got" >&2
    exit 1
  fi
}

# The static program for any Linux: <preset> <CPU> <readelf's name of it>.
while read -r preset cpu machine; do
  dir=$(build "$preset")
  name=$(stage "$dir")
  program=$work/$name/bin/numcheck
  say "$name.tar.gz"
  case $name in
  numcheck-*-linux-"$cpu") ;;
  *)
    echo "release.sh: $preset makes $name, not a program for $cpu" >&2
    exit 1
    ;;
  esac
  holds "$work/$name" bin/numcheck share/man/man1/numcheck.1.gz \
    share/doc/numcheck/README.md share/doc/numcheck/LICENSE
  # A static PIE of that CPU: no loader to name, no library needed.
  readelf -h "$program" | grep -q "Machine: *$machine\$"
  readelf -d "$program" | grep -q 'FLAGS_1.*PIE'
  if readelf -l "$program" | grep -q INTERP ||
    readelf -d "$program" | grep -q NEEDED; then
    echo "release.sh: $program is not static" >&2
    exit 1
  fi
  if [ -x "$dir/run-target" ]; then
    answers_as_it_must "$name" "$dir/run-target" "$program"
  elif [ "$(id -u)" = 0 ]; then
    # In a root that holds the program and nothing else.
    mkdir "$work/root"
    cp "$program" "$work/root/"
    answers_as_it_must "$name, alone in its root" chroot "$work/root" /numcheck
    rm -r "$work/root"
  else
    answers_as_it_must "$name" "$program"
    echo "release.sh: skipped: the run in a root of its own needs root" >&2
  fi
  tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --directory="$work" "$name" |
    gzip -9n >"$out/$name.tar.gz"
done <<'CPUS'
linux-musl x86_64 Advanced Micro Devices X86-64
linux-musl-aarch64 aarch64 AArch64
linux-musl-armhf armv7l ARM
linux-musl-i686 i686 Intel 80386
CPUS

dir=$(build windows)
name=$(stage "$dir")
say "$name.zip"
holds "$work/$name" numcheck.exe README.md LICENSE
answers_as_it_must "$name" "$dir/run-wine" "$work/$name/numcheck.exe"
"$dir/run-wine" --stop
# zip keeps the files' own times, in local time: here UTC.
find "$work/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$work" && find "$name" -type f | sort | zip -X -D -q -@ "$out/$name.zip")

dir=$(build packages)
(cd "$dir" && cpack -G DEB >/dev/null && cpack -G RPM >/dev/null)
deb=$(echo "$dir"/numcheck_*.deb)
rpm=$(echo "$dir"/numcheck-*.rpm)
say "$(basename "$deb")"
dpkg-deb --extract "$deb" "$work/deb"
program=$work/deb/usr/bin/numcheck
holds "$work/deb" usr/bin/numcheck usr/share/man/man1/numcheck.1.gz \
  usr/share/doc/numcheck/README.md usr/share/doc/numcheck/copyright
answers_as_it_must "$(basename "$deb")" "$program"
# Hardened: a PIE with full RELRO and BIND_NOW, as lintian sees it too.
readelf -h "$program" | grep -q 'DYN (Position-Independent'
readelf -l "$program" | grep -q GNU_RELRO
readelf -d "$program" | grep -q 'FLAGS.*BIND_NOW'
lintian --pedantic -I --fail-on error,warning "$deb" | tee "$work/lintian"
if grep -q hardening "$work/lintian"; then
  echo "release.sh: lintian finds the program not hardened" >&2
  exit 1
fi
say "$(basename "$rpm")"
# rpmlint fails the unsigned package: a signature is the distributor's. Any
# other error fails here, and so does any warning but those CONTRIBUTING.md
# names.
rpmlint "$rpm" >"$work/rpmlint" 2>&1 || true
grep -q '1 packages and 0 specfiles checked' "$work/rpmlint"
sed -n 's/^[^ ]*: \([EW]\): \([^ ]*\).*/\1 \2/p' "$work/rpmlint" | sort >"$work/found"
sort >"$work/known" <<'KNOWN'
E no-signature
W invalid-license
W manpage-not-compressed
W no-manual-page-for-binary
W no-url-tag
KNOWN
if ! diff "$work/known" "$work/found"; then
  cat "$work/rpmlint"
  echo "release.sh: rpmlint finds what it did not (>) or no longer (<)" >&2
  exit 1
fi
mv "$deb" "$rpm" "$out/"

say "SHA256SUMS"
(
  cd "$out"
  sha256sum -- * >SHA256SUMS
  touch -d "@$SOURCE_DATE_EPOCH" -- *
  sha256sum --check --strict --quiet SHA256SUMS
  ls -l
)
