#!/usr/bin/env bash
# Holds bench/run.sh to what its --help says of its arguments and figures:
# bench/run_test.sh --help.
set -euo pipefail
# Inside $(...) too: no result is taken from a command that failed.
shopt -s inherit_errexit

usage() {
  cat <<'USAGE'
usage: bench/run_test.sh

Checks bench/run.sh as its --help describes it. Each argument that it
cannot use (no whole number from 1 to 999999999, or a fourth argument) must
get its usage line, "bench/run.sh --help says more" and status 2, and
nothing else, within a minute and before any build: a cmake first in PATH
tells if one begins. Then it runs the smallest benchmark, `bench/run.sh 1 1
1`, whose figures are the nearest to nothing: it must end with status 0,
and print no figure that is NaN or infinite. Says what it found where a
check does not hold, and ends with status 1. The smallest run builds the
bench and linux-musl presets where they are not built.
USAGE
}
if (($# > 0)); then
  if [ "$1" = -h ] || [ "$1" = --help ]; then
    usage
    exit 0
  fi
  usage | sed -n 1p >&2
  echo "$0 --help says more" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=""
problem() {
  echo "bench/run_test.sh: $*" >&2
  failed=yes
}

# A cmake that leaves a mark that a build began, and fails it.
mkdir "$work/plants"
printf '#!/bin/sh\n: >%q\nexit 1\n' "$work/built" >"$work/plants/cmake"
chmod +x "$work/plants/cmake"
# planted <argument>...: runs bench/run.sh with them and the planted cmake,
# for a minute at most; leaves its status in `status`.
planted() {
  rm -f "$work/built"
  status=0
  PATH=$work/plants:$PATH timeout 60 bench/run.sh "$@" \
    </dev/null >"$work/out" 2>"$work/err" || status=$?
}

printf '%s\n' 'usage: bench/run.sh [ENTRIES [ROUNDS [RUNS]]]' \
  'bench/run.sh --help says more' >"$work/usage"
# refused <argument>...: bench/run.sh must refuse them, and build nothing.
refused() {
  local shown
  shown=$(printf ' %q' "$@")
  planted "$@"
  [ "$status" = 2 ] || problem "bench/run.sh$shown ended with status $status, not 2"
  [ ! -e "$work/built" ] || problem "bench/run.sh$shown began a build"
  [ ! -s "$work/out" ] || problem "bench/run.sh$shown wrote: $(cat "$work/out")"
  cmp -s "$work/usage" "$work/err" ||
    problem "bench/run.sh$shown wrote on standard error: $(cat "$work/err")"
}
refused 0
refused 00
refused abc
refused 1.5
refused 1e3
refused -1
refused +1
refused 0x10
refused ''
refused ' 5'
refused 1000000000
refused 20000 x
refused 20000 1 x
refused 20000 1 ''
refused 1 1 1 1
refused --entries=5

# Else a refusal that builds would pass unseen.
planted 1 1 1
[ -e "$work/built" ] ||
  problem "the planted cmake did not see bench/run.sh 1 1 1 begin its build"

status=0
bench/run.sh 1 1 1 </dev/null >"$work/out" 2>"$work/err" || status=$?
if [ "$status" != 0 ]; then
  cat "$work/err" >&2
  problem "bench/run.sh 1 1 1 ended with status $status"
fi
if grep -Eiw -- '-?(nan|inf|infinity)' "$work/out" >"$work/found"; then
  cat "$work/out" >&2
  problem "bench/run.sh 1 1 1 printed figures that are not numbers:" \
    "$(cat "$work/found")"
fi
[ -z "$failed" ] || exit 1
echo "bench/run_test.sh: every check held"
