# shellcheck shell=bash
# What the checks that try a clone of HEAD share: install_test.sh,
# release_test.sh and recipes_test.sh source it once their usage() is
# defined.

# usage_error: the usage line, and where more is said, on standard error;
# status 2.
usage_error() {
  usage | sed -n 1p >&2
  echo "$0 --help says more" >&2
  exit 2
}

# only_committed <root>: a clone holds the commit alone, so a change in the
# work tree would not be what is tried. Stops with status 1 where there is
# one.
only_committed() {
  local changes
  changes=$(git -C "$1" status --porcelain)
  if [ -n "$changes" ]; then
    printf '%s: the work tree has changes that are not committed, which a clone of HEAD would not try:\n%s\n' \
      "$(basename "$0")" "$changes" >&2
    exit 1
  fi
}
