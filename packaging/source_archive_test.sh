#!/usr/bin/env bash
# Tries a release's source archive as a packager gets it:
# packaging/source_archive_test.sh --help.
set -euo pipefail
# Inside $(...) too: no result is taken from a command that failed.
shopt -s inherit_errexit

usage() {
  cat <<'USAGE'
usage: packaging/source_archive_test.sh ARCHIVE

Extracts ARCHIVE, a release's numcheck-VERSION.tar.gz, in a new directory,
and with a git first in PATH that fails, as where no git is at hand, runs
there the two commands of README.md's Quick start (the program on an input
that ends at once) and the commands of its "From the sources" that build
and install into /usr/local, with a prefix of its own in its place. Each
must pass. Then each script that needs a git clone (release.sh and the
checks that clone HEAD) must refuse to run there, with status 2 and one
line that says so. Says what failed, and ends with status 1. Needs what
the Quick start needs, and neither root nor a network.
USAGE
}
# shellcheck source-path=SCRIPTDIR source=clone_check.sh
source "$(dirname "$0")/clone_check.sh"
case $# in
1)
  if [ "$1" = -h ] || [ "$1" = --help ]; then
    usage
    exit 0
  fi
  ;;
*) usage_error "one ARCHIVE, not $# arguments" ;;
esac
archive=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=""
problem() {
  echo "source_archive_test.sh: $*" >&2
  failed=yes
}

tar -xzf "$archive" -C "$work"
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
[ "$(wc -l <<<"$top")" = 1 ] || { problem "$archive holds more than one directory"; exit 1; }
mkdir "$work/plants"
printf '#!/bin/sh\necho "git: planted: no git here" >&2\nexit 127\n' >"$work/plants/git"
chmod +x "$work/plants/git"

# block <heading> <n>: the first shell block under the heading of README.md
# (a line that starts with it), in `block`.
block() {
  block=$(awk -v heading="$1" '
    /^#+ / { inside = index($0, heading) > 0 && !done }
    inside && /^```sh$/ { code = 1; next }
    inside && code && /^```$/ { done = 1; exit }
    inside && code' "$top/README.md")
  [ -n "$block" ] || problem "README.md has no shell block under '$1'"
}
# run <what> <commands>: runs them in the extracted sources, without git.
run() {
  if ! (cd "$top" && PATH=$work/plants:$PATH bash -euo pipefail -c "$2") \
    </dev/null >"$work/log" 2>&1; then
    tail -n 30 "$work/log" >&2
    problem "$1 failed from the source archive"
  fi
}
block "## Quick start"
quick_start=$block
run "the Quick start" "$quick_start"
block "### From the sources"
run "the install from the sources" "${block//\/usr\/local/$work/prefix}"
[ -x "$work/prefix/bin/numcheck" ] || problem "the install put no bin/numcheck in place"

for script in release.sh release_test.sh install_test.sh recipes_test.sh; do
  status=0
  arguments=()
  [ "$script" != release.sh ] || arguments=("$work/dir")
  (cd "$top" && "packaging/$script" "${arguments[@]}") </dev/null \
    >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" != 2 ] || [ "$(wc -l <"$work/err")" != 1 ] ||
    ! grep -q "needs a git clone" "$work/err"; then
    cat "$work/out" "$work/err" >&2
    problem "$script ended with status $status from the source archive, not 2 with one line that it needs a git clone"
  fi
done
[ -z "$failed" ] || exit 1
echo "source_archive_test.sh: $(basename "$archive") builds, tests and installs without git, and what needs a clone says so"
