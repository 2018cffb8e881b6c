#!/usr/bin/env bash
# Tries the README's install from the sources, and its removal:
# packaging/install_test.sh --help.
set -euo pipefail
# Inside $(...) too: no result is taken from a command that failed.
shopt -s inherit_errexit

usage() {
  cat <<'USAGE'
usage: packaging/install_test.sh

Runs the commands of README.md's "From the sources" that build numcheck and
install it into /usr/local, then those that remove it, in a new clone of
HEAD, each with a prefix of its own in place of /usr/local. The prefix
already holds another program's files in bin, share/man/man1 and
share/doc, as /usr/local often does. Checks that the install put the
program in place, hardened as the README says (hardening_check.py
--guide), and that the removal leaves the prefix as it was before, each
file and directory. Then the same into a prefix that the install makes,
which the removal must leave with bin, share/doc and share/man/man1
alone, empty. Says what differs, and ends with status 1, where any of
these does not hold. Takes about as long as one build of the program.
USAGE
}
# shellcheck source-path=SCRIPTDIR source=clone_check.sh
source "$(dirname "$0")/clone_check.sh"
case $# in
0) ;;
*)
  if [ "$1" = -h ] || [ "$1" = --help ]; then
    usage
    exit 0
  fi
  usage_error "it takes no argument, not '$1'"
  ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
only_committed "$root"
fail() {
  echo "install_test.sh: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/clone"

# block <pattern>: the first shell block of the README's "From the sources"
# that holds a line matching the pattern, in `block`.
block() {
  block=$(awk -v pattern="$1" '
    /^### / { inside = ($0 == "### From the sources") }
    !inside { next }
    /^```sh$/ { code = 1; text = ""; next }
    code && /^```$/ { code = 0; if (text ~ pattern) { printf "%s", text; exit } }
    code { text = text $0 "\n" }' "$work/clone/README.md")
  [ -n "$block" ] ||
    fail "README.md's \"From the sources\" has no shell block with /$1/"
}
block 'cmake --install [^\n]* --prefix /usr/local\n'
install=$block
block 'install_manifest\.txt'
removal=$block

# listing: each file and directory of the prefix, with its type.
listing() { (cd "$prefix" && find . -printf '%y %p\n' | sort); }
prefix=$work/prefix
mkdir -p "$prefix/bin" "$prefix/share/man/man1" "$prefix/share/doc/other"
echo other >"$prefix/bin/other"
echo other >"$prefix/share/man/man1/other.1"
echo other >"$prefix/share/doc/other/README"
listing >"$work/before"

# run <commands>: runs them in the clone, with the prefix for /usr/local.
run() {
  (cd "$work/clone" && bash -euo pipefail -c "${1//\/usr\/local/$prefix}") \
    >"$work/log" 2>&1 || {
    cat "$work/log" >&2
    fail "these commands of README.md failed:"$'\n'"$1"
  }
}
run "$install"
[ -x "$prefix/bin/numcheck" ] || fail "the install put no bin/numcheck in place"
# The README says how the program is built: hardened, and needing the C
# library alone.
if ! "$root/packaging/hardening_check.py" --guide --fortify 3 \
  --program "$prefix/bin/numcheck" "$work/clone/build/install" \
  >"$work/hardening"; then
  cat "$work/hardening" >&2
  fail "the installed program is not built as README.md says"
fi
listing >"$work/installed"
run "$removal"
listing >"$work/after"
if ! diff "$work/before" "$work/after" >&2; then
  fail "the removal left the prefix otherwise than it was (< before, > after)"
fi
# Into a prefix that the install makes: the removal leaves the directories
# that README.md says it keeps, empty, and nothing else.
prefix=$work/fresh
run "$install"
run "$removal"
listing >"$work/after"
printf '%s\n' 'd .' 'd ./bin' 'd ./share' 'd ./share/doc' 'd ./share/man' \
  'd ./share/man/man1' >"$work/kept"
if ! diff "$work/kept" "$work/after" >&2; then
  fail "the removal left a fresh prefix otherwise than README.md says (< said, > left)"
fi
echo "install_test.sh: the removal took away the $(($(wc -l <"$work/installed") - $(wc -l <"$work/before"))) entries that the install added, and nothing else"
