#!/usr/bin/env bash
# Makes a release of numcheck: packaging/release.sh --help. Takes the
# arguments, then becomes packaging/release.py, which runs the steps,
# packaging/release_steps.sh.
set -euo pipefail
# Inside $(...) too: no result is taken from a command that failed.
shopt -s inherit_errexit

usage() {
  cat <<'USAGE'
usage: packaging/release.sh [--no-tests] [--sign KEY] [--] DIR

Makes a release of numcheck in DIR, which must be new or empty: every file
that it ships, each built in a clean build directory under build/release/,
tested there, and checked as a user gets it:
  numcheck-VERSION-linux-CPU.tar.gz  the static program for any Linux, for
                                     each CPU as `uname -m` names it there:
                                     x86_64, aarch64, armv7l, i686
  numcheck_VERSION_amd64.deb         for Debian and its derivatives
  numcheck-VERSION-1.x86_64.rpm      for Fedora, openSUSE and their kin
  numcheck-VERSION-win64.zip         for 64-bit Windows
  numcheck-VERSION.tar.gz            the commit's tracked files, the sources
                                     that a distribution's packager builds
  numcheck-VERSION.spdx.json         the code of other projects in each
                                     file, with its version and licence
  numcheck-VERSION.provenance.json   how each file was made: SLSA
                                     provenance, naming every Debian package
                                     that the builds read, with its version
  SHA256SUMS                         the SHA-256 sum of each of them
  numcheck-VERSION.tar.gz.asc, SHA256SUMS.asc
                                     with --sign, their OpenPGP signatures
Every file, and every file in each, is dated at the commit, or at
SOURCE_DATE_EPOCH where that is set: the same commit gives the same bytes
from any clone, in any directory, made by any user, whatever their
environment. The work tree must have no change that git status shows.

  --no-tests  leave out the builds' test suites, for a run right after
              them; the files are checked all the same
  --sign KEY  sign the source archive and SHA256SUMS with the OpenPGP key
              KEY (its fingerprint), in the keyring of GNUPGHOME, or of
              ~/.gnupg, which reaches gpg alone: detached and ASCII-armoured.
              A KEY that gpg cannot sign with stops the release before any
              build. Each signature is dated at the commit, as the files
              are, or at the key's creation where the key is newer, so
              that the same key gives the same bytes. The release reads no
              passphrase: gpg-agent asks for it, or holds it unlocked

Any failure, and SIGINT, SIGTERM, SIGHUP or SIGPIPE, stops the release at
once with a line that names the step, ends all that it started and leaves
DIR empty; a stop by a signal ends by that signal. Nothing that its tools
make for their own use stays outside DIR and build/release/. All that it
starts runs in a PID namespace of its own. Where the system refuses one,
it says so, and ends what descends from it, orphans too, which it adopts
(with python3); not what something else starts for it, such as a service,
nor a process hidden from its user, nor one that forks on and on. It names
each process that it started and could not end.
USAGE
}
# shellcheck source-path=SCRIPTDIR source=clone_check.sh
source "$(dirname "$0")/clone_check.sh"
options=()
dir_given=""
# given <DIR>: takes the argument as DIR, where none was given before.
given() {
  [ -z "$dir_given" ] || usage_error "one DIR, not a second: '$1'"
  [ -n "$1" ] || usage_error "DIR must be a directory's name, not ''"
  dir_given=$1
}
while (($# > 0)); do
  case $1 in
  -h | --help)
    usage
    exit 0
    ;;
  --no-tests) options+=(--no-tests) ;;
  --sign)
    (($# > 1)) || usage_error "--sign needs a KEY"
    [ -n "$2" ] || usage_error "KEY must be a key's fingerprint, not ''"
    options+=(--sign "$2")
    shift
    ;;
  --)
    shift
    for argument; do given "$argument"; done
    break
    ;;
  -*) usage_error "no such option: '$1'" ;;
  *) given "$1" ;;
  esac
  shift
done
[ -n "$dir_given" ] || usage_error "no DIR given"
needs_clone "$(dirname "$0")/.."
command -v python3 >/dev/null ||
  { echo "release.sh: python3 is missing: it runs the release" >&2; exit 1; }
# Isolated: no variable or user's setting of Python's own reaches it.
exec python3 -I "$(dirname "$0")/release.py" "${options[@]}" "$dir_given"
