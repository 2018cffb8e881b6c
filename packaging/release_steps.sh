#!/usr/bin/env bash
# The steps of a release, which packaging/release.py runs as one child:
# release_steps.sh TESTS WORK FILES [KEY GNUPGHOME], with TESTS ON or OFF,
# the work directory, the hidden directory where the files are made, and
# the key that signs them in that keyring, if any. Each step says its name,
# and writes it in WORK/step, where the release reads where it stopped.
# Ending all that a step started, at any end, is the release's.
set -euo pipefail
# Inside $(...) too: no result is taken from a command that failed.
shopt -s inherit_errexit
tests=$1
work=$2
release=$3
key=${4-}
gnupghome=${5-}
started=$(date +%s)
# begin <step>: names the step that runs next, in a failure's report too.
begin() {
  printf '%s\n' "$1" >"$work/step"
  echo "== $1 ($(($(date +%s) - started)) s)"
}
# fail <message>: stops the release, saying why.
fail() {
  echo "release.sh: $*" >&2
  exit 1
}

# shellcheck source-path=SCRIPTDIR source=clone_check.sh
source "$(dirname "$0")/clone_check.sh"
# Modes and zip's local times from the files alone, not from whoever runs it.
umask 022
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The commit's files alone: a release of changes not committed, or of files
# that git does not track, could not be made again from its commit.
begin "the check of the work tree"
only_committed "$root" release.sh
# signing <gpg argument>...: gpg, on the keyring of the one who signs, which
# no other tool sees, without a terminal.
signing() {
  GNUPGHOME=$gnupghome gpg --batch --no-tty --quiet --no-auto-check-trustdb \
    --local-user "$key" "$@"
}
if [ -n "$key" ]; then
  begin "the signing key"
  signing --armor --detach-sign </dev/null >/dev/null 2>"$work/gpg" || {
    cat "$work/gpg" >&2
    fail "gpg cannot sign with the key $key"
  }
  # The newest of the key and its subkeys: gpg signs at no time before one.
  signing --with-colons --list-keys -- "$key" >"$work/key"
  key_created=$(awk -F: '$1 == "pub" || $1 == "sub" { print $6 }' \
    "$work/key" | sort -n | tail -n 1)
fi

begin "the project's version and time"
if [ -z "${SOURCE_DATE_EPOCH-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(numcheck VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "CMakeLists.txt names no version"

source_archive=numcheck-$version.tar.gz
begin "$source_archive"
source_archive "$root" "$release/$source_archive"
begin "$source_archive: contents"
git ls-tree -r -t --name-only HEAD |
  awk -v top="numcheck-$version/" 'BEGIN { print top } { print top $0 }' |
  sort >"$work/expected-names"
tar --list --file="$release/$source_archive" | sed 's|/$||; s|^\(numcheck-[^/]*\)$|&/|' |
  sort >"$work/names"
if ! diff "$work/expected-names" "$work/names" >&2; then
  fail "$source_archive holds otherwise than the commit (< missing, > extra)"
fi

# quietly <log> <command>...: runs the command with its output in the log,
# shown only if it fails: GoogleTest's own code draws a warning from GCC 12
# in the cross builds, which is not numcheck's.
quietly() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}

# build <preset>: configures, builds and tests the preset in a clean
# directory of its own, build/release/<preset>, which it leaves in `dir`
# and adds to `built`.
built=()
build() {
  dir=build/release/$1
  built+=("$dir")
  begin "$1: configure"
  rm -rf "$dir" "$dir.log"
  mkdir -p "$dir"
  quietly "$dir.log" cmake --preset "$1" -B "$dir" -DNUMCHECK_TESTS="$tests" \
    --no-warn-unused-cli
  begin "$1: build"
  quietly "$dir.log" cmake --build "$dir"
  if [ "$tests" = ON ]; then
    begin "$1: tests"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error
  fi
}

# stage <build directory>: installs the build, stripped, into a directory
# of the work directory named as CPack names the build's package, which it
# leaves in `name`.
stage() {
  begin "$(basename "$1"): install"
  name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' \
    "$1/CPackConfig.cmake")
  [ -n "$name" ] || fail "$1 names no package"
  quietly "$1.log" cmake --install "$1" --strip --prefix "$work/$name"
}

# The same dialogue for every program: the limits, signs, zeros, a number
# equal to 5 in its low 32 bits alone, an entry ended by the next one's sign,
# and an entry past the limit, which is answered with it and ends the
# dialogue before the 7.
printf '%s\n' '5 -9223372036854775808 +0042 4294967301 9223372036854775807' \
  '12-5 99999999999999999999 7' >"$work/dialogue"
prompt='Enter the number to check, or 0 to exit.'
printf '%s\n' 'Wonder if a number is 5?' "$prompt" '5 is 5.' "$prompt" \
  '-9223372036854775808 is not 5.' "$prompt" '42 is not 5.' "$prompt" \
  '4294967301 is not 5.' "$prompt" '9223372036854775807 is not 5.' "$prompt" \
  '12 is not 5.' "$prompt" '-5 is not 5.' "$prompt" \
  '9223372036854775807 is not 5.' "$prompt" >"$work/answers"
# Windows ends each line in CR LF.
sed 's/$/\r/' "$work/answers" >"$work/answers-crlf"


# timed <what> <input> <output> <error> <command>...: runs the command with
# those standard streams, for a minute at most, since an emulator or Wine
# may run it, then ends it. Unless it ends with status 0 in time, it stops
# the release, naming it, with what it wrote on standard error.
timed() {
  local what=$1 input=$2 output=$3 error=$4 status=0 began=$SECONDS
  shift 4
  timeout -k 5 60 "$@" <"$input" >"$output" 2>"$error" || status=$?
  if [ "$status" != 0 ]; then
    cat "$error" >&2
    if ((SECONDS - began >= 60)); then
      fail "$what did not end within 60 s"
    elif ((status > 128)); then
      fail "$what was ended by signal $((status - 128)) after $((SECONDS - began)) s"
    fi
    fail "$what ended with status $status"
  fi
}
# answers <what> <answers file> <command>...: runs the command on the
# dialogue, timed. It must write exactly the answers, nothing on standard
# error, and end with status 0.
answers() {
  local what=$1 expected=$2
  shift 2
  begin "$what: the dialogue"
  timed "$what" "$work/dialogue" "$work/got" "$work/error" "$@"
  [ ! -s "$work/error" ] || fail "$what wrote on standard error: $(cat "$work/error")"
  if ! cmp "$expected" "$work/got"; then
    diff "$expected" "$work/got" >&2 || true
    fail "$what answers otherwise than it must (> what it wrote)"
  fi
}

# holds <what> <listing> <expected listing>: the listing of the archive or
# package, as "mode owner/group name" lines (zip: "mode name"), must be the
# expected one, no file missing and none extra.
holds() {
  sort "$3" >"$work/expected"
  sort "$2" >"$work/listed"
  if ! diff "$work/expected" "$work/listed" >&2; then
    fail "$1 holds otherwise than it must (< missing, > extra)"
  fi
}

# hardened <what> <build directory> <option>...: checks the hardening of
# what the build directory built, with those options of
# hardening_check.py, and stops the release where it does not hold.
hardened() {
  local what=$1 dir=$2
  shift 2
  begin "$what: hardening"
  if ! packaging/hardening_check.py "$@" "$dir" >"$work/hardening"; then
    cat "$work/hardening" >&2
    fail "$what is not hardened as it must be"
  fi
  grep -v '^src/' "$work/hardening"
}

# elf <program>: its ELF header, program headers and dynamic section, as
# readelf shows them, in `header`, `segments` and `dynamic`.
elf() {
  header=$(readelf -h "$1")
  segments=$(readelf -l "$1")
  dynamic=$(readelf -d "$1")
}

# tarball <name>: the tarball of the staged directory <name>.
tarball() {
  tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --directory="$work" "$1" |
    gzip -9n >"$release/$1.tar.gz"
}

# zip_of <name>: the zip of the staged directory <name>, in sorted order.
zip_of() {
  (cd "$work" && find "$1" -type f | sort | zip -X -D -q -@ "$release/$1.zip")
}

# The static program for any Linux: <preset> <CPU> <readelf's name of it>.
statics=(
  "linux-musl x86_64 Advanced Micro Devices X86-64"
  "linux-musl-aarch64 aarch64 AArch64"
  "linux-musl-armhf armv7l ARM"
  "linux-musl-i686 i686 Intel 80386"
)
# Each shipped file and the linker's map of the program in it, for the SBOM.
maps=()
for static in "${statics[@]}"; do
  read -r preset cpu machine <<<"$static"
  build "$preset"
  stage "$dir"
  [ "$name" = "numcheck-$version-linux-$cpu" ] ||
    fail "$preset makes $name, not a program for $cpu"
  # The notices that the licences of what the program holds ask for.
  packaging/components.py notices "$dir/numcheck.map" \
    "$work/$name/share/doc/numcheck"
  maps+=("$name.tar.gz=$dir/numcheck.map")
  program=$work/$name/bin/numcheck
  hardened "$name" "$dir" --guide --fortify 3 --program "$program"
  begin "$name: a static program"
  elf "$program"
  grep -q "Machine: *$machine\$" <<<"$header" ||
    fail "$program is not a program for $machine"
  grep -q 'FLAGS_1.*PIE' <<<"$dynamic" ||
    fail "$program is not position independent"
  [[ $segments != *INTERP* ]] ||
    fail "$program names a loader: it is not static"
  [[ $dynamic != *NEEDED* ]] ||
    fail "$program needs a library: it is not static"
  if [ -x "$dir/run-target" ]; then
    answers "$name" "$work/answers" "$dir/run-target" "$program"
  elif [ "$(id -u)" = 0 ]; then
    # In a root that holds the program and nothing else.
    mkdir "$work/root"
    cp "$program" "$work/root/"
    answers "$name, alone in its root" "$work/answers" \
      chroot "$work/root" /numcheck
    rm -r "$work/root"
  else
    answers "$name" "$work/answers" "$program"
    echo "release.sh: skipped: the run in a root of its own needs root" >&2
  fi
  begin "$name.tar.gz"
  tarball "$name"
  begin "$name.tar.gz: contents"
  tar --list --verbose --numeric-owner --file="$release/$name.tar.gz" |
    awk '{ print $1, $2, $6 }' >"$work/listing"
  sed "s|@|$name|" >"$work/contents" <<'CONTENTS'
drwxr-xr-x 0/0 @/
drwxr-xr-x 0/0 @/bin/
-rwxr-xr-x 0/0 @/bin/numcheck
drwxr-xr-x 0/0 @/share/
drwxr-xr-x 0/0 @/share/doc/
drwxr-xr-x 0/0 @/share/doc/numcheck/
-rw-r--r-- 0/0 @/share/doc/numcheck/LICENSE
-rw-r--r-- 0/0 @/share/doc/numcheck/README.md
-rw-r--r-- 0/0 @/share/doc/numcheck/changelog.gz
-rw-r--r-- 0/0 @/share/doc/numcheck/copyright
-rw-r--r-- 0/0 @/share/doc/numcheck/musl-copyright
drwxr-xr-x 0/0 @/share/man/
drwxr-xr-x 0/0 @/share/man/man1/
-rw-r--r-- 0/0 @/share/man/man1/numcheck.1.gz
CONTENTS
  holds "$name.tar.gz" "$work/listing" "$work/contents"
done

wine=$root/build/release/windows/run-wine
build windows
stage "$dir"
[ "$name" = "numcheck-$version-win64" ] ||
  fail "windows makes $name, not numcheck-$version-win64"
packaging/components.py notices "$dir/numcheck.map" "$work/$name"
maps+=("$name.zip=$dir/numcheck.map")
# Wine's start has its own limit, in that script; the dialogue has its
# minute.
# The guide's flags and the C++ library's assertions; Windows goes without
# _FORTIFY_SOURCE (cmake/hardening.cmake says why).
hardened "$name" "$dir" --guide
begin "$name: start Wine"
tests/start_wine_services.sh "$wine"
answers "$name" "$work/answers-crlf" "$wine" "$work/$name/numcheck.exe"
begin "$name: stop Wine"
timed "Wine's stop" /dev/null /dev/null "$work/error" "$wine" --stop
begin "$name.zip"
# zip keeps the files' own times, in local time (here UTC), in steps of
# two seconds: an odd second becomes the next even one, in every build.
find "$work/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
zip_of "$name"
begin "$name.zip: contents"
zipinfo "$release/$name.zip" | awk '/^[-d]/ { print $1, $9 }' \
  >"$work/listing"
sed "s|@|$name|" >"$work/contents" <<'CONTENTS'
-rw-r--r-- @/LICENSE
-rw-r--r-- @/README.md
-rw-r--r-- @/mingw-w64-copyright
-rwxr-xr-x @/numcheck.exe
CONTENTS
holds "$name.zip" "$work/listing" "$work/contents"

build packages
deb=numcheck_${version}_amd64.deb
rpm=numcheck-$version-1.x86_64.rpm
begin "$deb and $rpm: package"
(cd "$dir" && quietly cpack.log cpack -G DEB && quietly cpack.log cpack -G RPM)
mv "$dir/$deb" "$dir/$rpm" "$release/"
maps+=("$deb=$dir/numcheck.map" "$rpm=$dir/numcheck.map")
deb=$release/$deb
rpm=$release/$rpm

begin "$(basename "$deb"): contents"
dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }' >"$work/listing"
cat >"$work/contents" <<'CONTENTS'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/numcheck
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/numcheck/
-rw-r--r-- root/root ./usr/share/doc/numcheck/README.md
-rw-r--r-- root/root ./usr/share/doc/numcheck/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/numcheck/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/numcheck.1.gz
CONTENTS
holds "$(basename "$deb")" "$work/listing" "$work/contents"
begin "$(basename "$deb"): unpack"
dpkg-deb --extract "$deb" "$work/deb"
program=$work/deb/usr/bin/numcheck
answers "$(basename "$deb")" "$work/answers" "$program"
hardened "$(basename "$deb")" "$dir" --guide --fortify 3 --program "$program"
begin "$(basename "$deb"): lintian"
# Run as root, lintian first says that it should not be: that line is
# expected. Its one informational tag is the compiler's .comment section.
lintian --pedantic -I --fail-on error,warning "$deb" >"$work/lintian" || {
  cat "$work/lintian" >&2
  fail "lintian finds errors or warnings in $(basename "$deb")"
}
cat "$work/lintian"
if grep -q hardening "$work/lintian"; then
  fail "lintian finds the program not hardened"
fi

# The program's build ID names the link that the .rpm has to it.
begin "$(basename "$rpm"): unpack"
mkdir "$work/rpm"
(cd "$work/rpm" && rpm2cpio "$rpm" | cpio --extract --make-directories --quiet)
program=$work/rpm/usr/bin/numcheck
build_id=$(readelf -n "$program" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
[ -n "$build_id" ] || fail "$program has no build ID"
begin "$(basename "$rpm"): contents"
rpm --query --list --verbose --package "$rpm" |
  awk '{ print $1, $3 "/" $4, $9, $10, $11 }' | sed 's/ *$//' >"$work/listing"
sed "s|<id>|${build_id:0:2}|; s|<rest>|${build_id:2}|" >"$work/contents" <<'CONTENTS'
-rwxr-xr-x root/root /usr/bin/numcheck
drwxr-xr-x root/root /usr/lib/.build-id
drwxr-xr-x root/root /usr/lib/.build-id/<id>
lrwxrwxrwx root/root /usr/lib/.build-id/<id>/<rest> -> ../../../../usr/bin/numcheck
drwxr-xr-x root/root /usr/share/doc/numcheck
-rw-r--r-- root/root /usr/share/doc/numcheck/LICENSE
-rw-r--r-- root/root /usr/share/doc/numcheck/README.md
-rw-r--r-- root/root /usr/share/doc/numcheck/changelog.gz
-rw-r--r-- root/root /usr/share/doc/numcheck/copyright
-rw-r--r-- root/root /usr/share/man/man1/numcheck.1.gz
CONTENTS
holds "$(basename "$rpm")" "$work/listing" "$work/contents"
answers "$(basename "$rpm")" "$work/answers" "$program"
begin "$(basename "$rpm"): rpmlint"
# rpmlint fails the unsigned package: a signature is the distributor's. Any
# other error fails here, and so does any warning but these: no URL
# (numcheck has no home page); no-manual-page-for-binary, which rpmlint 2.4
# gives every program, as it looks for a page named after the manual's
# section instead of the program; and two that come from Debian's rpmlint
# settings, not the package: manual pages compressed with gzip, not bzip2,
# and no list of known licenses to find MIT in.
rpmlint "$rpm" >"$work/rpmlint" 2>&1 || true
grep -q '1 packages and 0 specfiles checked' "$work/rpmlint" || {
  cat "$work/rpmlint" >&2
  fail "rpmlint did not check $(basename "$rpm")"
}
sed -n 's/^[^ ]*: \([EW]\): \([^ ]*\).*/\1 \2/p' "$work/rpmlint" |
  sort >"$work/found"
sort >"$work/known" <<'KNOWN'
E no-signature
W invalid-license
W manpage-not-compressed
W no-manual-page-for-binary
W no-url-tag
KNOWN
if ! diff "$work/known" "$work/found" >&2; then
  cat "$work/rpmlint" >&2
  fail "rpmlint finds what it did not (>) or no longer (<)"
fi

sbom=numcheck-$version.spdx.json
begin "$sbom"
commit=$(git rev-parse HEAD)
packaging/components.py sbom "$release/$sbom" "$version" "$commit" "${maps[@]}"
packaging/components.py check "$release/$sbom" "$version" "$commit" "${maps[@]}"
provenance=numcheck-$version.provenance.json
begin "$provenance"
packaging/provenance.py make "$release/$provenance" "$release" "$commit" \
  "${built[@]}"
packaging/provenance.py check "$release/$provenance" "$release" "$commit"

begin "SHA256SUMS"
(
  cd "$release"
  sha256sum -- * >SHA256SUMS
  touch -d "@$SOURCE_DATE_EPOCH" -- *
  sha256sum --check --strict --quiet SHA256SUMS
)
signatures=()
if [ -n "$key" ]; then
  # At the commit, as the files are, or at the key's creation, where the key
  # is newer: the same key gives the same bytes.
  signed_at=$((SOURCE_DATE_EPOCH > key_created ? SOURCE_DATE_EPOCH : key_created))
  for file in "$source_archive" SHA256SUMS; do
    begin "$file.asc"
    signing --armor --detach-sign --faked-system-time "$signed_at!" \
      --output "$release/$file.asc" "$release/$file"
    touch -d "@$SOURCE_DATE_EPOCH" "$release/$file.asc"
    signatures+=("$file.asc")
  done
fi
# Exactly the files that a release ships, no more and no fewer.
begin "the release: contents"
ls -A "$release" >"$work/listing"
printf '%s\n' "numcheck-$version-linux-x86_64.tar.gz" \
  "numcheck-$version-linux-aarch64.tar.gz" \
  "numcheck-$version-linux-armv7l.tar.gz" \
  "numcheck-$version-linux-i686.tar.gz" "numcheck_${version}_amd64.deb" \
  "numcheck-$version-1.x86_64.rpm" "numcheck-$version-win64.zip" \
  "$source_archive" "$sbom" "$provenance" SHA256SUMS "${signatures[@]}" \
  >"$work/contents"
holds "the release" "$work/listing" "$work/contents"
