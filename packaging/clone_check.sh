# shellcheck shell=bash
# What the scripts that take the commit alone share: install_test.sh,
# release_test.sh, recipes_test.sh and release.sh source it once their
# usage() is defined, and release_steps.sh for its check of the work tree
# and its source archive.

# usage_error [<what is refused>]: says it, then the usage line and where
# more is said, on standard error; status 2.
usage_error() {
  [ -z "${1-}" ] || echo "$0: $1" >&2
  usage | sed -n 1p >&2
  echo "$0 --help says more" >&2
  exit 2
}

# needs_clone <root>: stops with status 2 where the sources are no git
# work tree of their own, as an extracted source archive is not: there is
# no commit to take.
needs_clone() {
  local top
  top=$(git -C "$1" rev-parse --show-toplevel 2>/dev/null) || top=""
  if [ "$top" != "$(cd -P "$1" && pwd)" ]; then
    echo "$(basename "$0"): needs a git clone of numcheck, and $1 is none (a source archive has no commit)" >&2
    exit 2
  fi
}

# only_committed <root> [<name>]: a clone holds the commit alone, so a
# change in the work tree would not be what is tried, nor what a release
# makes. Stops with status 1 where there is one, saying so as the name,
# or as the script.
only_committed() {
  local changes
  needs_clone "$1"
  changes=$(git -C "$1" status --porcelain)
  if [ -n "$changes" ]; then
    printf '%s: the work tree has changes that are not committed, or files that git does not track:\n%s\n' \
      "${2:-$(basename "$0")}" "$changes" >&2
    exit 1
  fi
}

# source_archive <root> <archive>: the commit's tracked files, as a release
# hands them to a distribution's packager: under one directory,
# numcheck-VERSION/, every file dated at the commit and owned by 0, in git's
# order of names, with modes from git alone (its own umask and no system's
# settings), and gzip without a name or a time.
source_archive() {
  local version
  version=$(sed -n 's/^project(numcheck VERSION \([0-9.]*\).*/\1/p' \
    "$1/CMakeLists.txt")
  GIT_CONFIG_NOSYSTEM=1 git -C "$1" -c tar.umask=022 archive --format=tar \
    --prefix="numcheck-$version/" HEAD | gzip -9n >"$2"
}
