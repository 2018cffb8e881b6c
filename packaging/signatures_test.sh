#!/usr/bin/env bash
# Checks a signed release's signatures as a user or a distribution's tools
# do: packaging/signatures_test.sh --help.
set -euo pipefail
# Inside $(...) too: no result is taken from a command that failed.
shopt -s inherit_errexit

usage() {
  cat <<'USAGE'
usage: packaging/signatures_test.sh DIR PUBLIC_KEY

Verifies the signatures of the release in DIR, made with --sign, with gpgv
against a keyring that holds PUBLIC_KEY (an exported public key) alone:
numcheck-VERSION.tar.gz.asc and SHA256SUMS.asc must each be good, by that
key, and dated at the release's SOURCE_DATE_EPOCH (the commit's time,
where it is not set); and with one byte of SHA256SUMS, and one of the
source archive, changed, each must fail. Says what does not hold, and ends
with status 1. Needs gpg's gpgv, and neither root nor a network.
USAGE
}
# shellcheck source-path=SCRIPTDIR source=clone_check.sh
source "$(dirname "$0")/clone_check.sh"
if [ "${1-}" = -h ] || [ "${1-}" = --help ]; then
  usage
  exit 0
fi
(($# == 2)) || usage_error "DIR and PUBLIC_KEY, not $# arguments"
dir=$1
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=""
problem() {
  echo "signatures_test.sh: $*" >&2
  failed=yes
}
gpg --batch --quiet --no-default-keyring --homedir "$work" \
  --keyring "$work/public.kbx" --import "$2"
signed_at=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
version=$(sed -n 's/^project(numcheck VERSION \([0-9.]*\).*/\1/p' \
  "$root/CMakeLists.txt")
archive=numcheck-$version.tar.gz

# verify <signature> <file>: gpgv's verdict, in `verdict`, and the time of
# a good signature, in `made`.
verify() {
  verdict=good
  gpgv --homedir "$work" --keyring "$work/public.kbx" --status-fd 3 \
    "$1" "$2" 3>"$work/status" 2>"$work/said" || verdict=bad
  made=$(awk '$2 == "VALIDSIG" { print $5 }' "$work/status")
}
for file in "$archive" SHA256SUMS; do
  verify "$dir/$file.asc" "$dir/$file"
  if [ "$verdict" != good ]; then
    cat "$work/said" >&2
    problem "$file.asc is no good signature of $file by that key"
  elif [ "$made" != "$signed_at" ]; then
    problem "$file.asc is dated $made, not at $signed_at"
  fi
  # One byte changed, in the middle.
  cp "$dir/$file" "$work/changed"
  size=$(wc -c <"$work/changed")
  printf '\xff' | dd of="$work/changed" bs=1 seek=$((size / 2)) \
    conv=notrunc status=none
  if cmp -s "$dir/$file" "$work/changed"; then
    printf '\x00' | dd of="$work/changed" bs=1 seek=$((size / 2)) \
      conv=notrunc status=none
  fi
  verify "$dir/$file.asc" "$work/changed"
  [ "$verdict" = bad ] || problem "$file.asc holds for $file with a byte changed"
done
[ -z "$failed" ] || exit 1
echo "signatures_test.sh: both signatures hold, dated at $signed_at, and fail for a byte changed"
