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
get a line that names it and says what it must be, the usage line,
"bench/run.sh --help says more" and status 2, and nothing else, within a
minute and before any build: a cmake first in PATH tells if one begins.
Then it runs the smallest benchmark, `bench/run.sh 1 1 1`, whose figures
are the nearest to nothing: it must end with status 0, print no figure
that is NaN or infinite, and judge the instructions per entry of each
build that its --help names, on spread and short entries: the figure, the
floor's and their ratio, met or MISSED, or skipped with a reason. Last,
with plants first in PATH, it must stop with status 1 and no figure when
numcheck answers an entry wrongly or ends with status 1, and print no
instructions when callgrind fails. Says what it
found where a check does not hold, and ends with status 1. The smallest
run builds the bench and linux-musl presets, and the builds as
distributions make them, where they are not built.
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

# refused <reason> <argument>...: bench/run.sh must refuse the arguments,
# saying the reason, then its usage line and where to read more, and build
# nothing.
refused() {
  local reason=$1 shown
  shift
  shown=$(printf ' %q' "$@")
  printf '%s\n' "bench/run.sh: $reason" \
    'usage: bench/run.sh [ENTRIES [ROUNDS [RUNS]]]' \
    'bench/run.sh --help says more' >"$work/refusal"
  planted "$@"
  [ "$status" = 2 ] || problem "bench/run.sh$shown ended with status $status, not 2"
  [ ! -e "$work/built" ] || problem "bench/run.sh$shown began a build"
  [ ! -s "$work/out" ] || problem "bench/run.sh$shown wrote: $(cat "$work/out")"
  cmp -s "$work/refusal" "$work/err" ||
    problem "bench/run.sh$shown wrote on standard error: $(cat "$work/err")"
}
# not_a_count <name> <argument>: why the argument cannot be that count.
not_a_count() {
  echo "$1 must be a whole number from 1 to 999999999, not '$2'"
}
for argument in 0 00 abc 1.5 1e3 -1 +1 0x10 '' ' 5' 1000000000 --entries=5; do
  refused "$(not_a_count ENTRIES "$argument")" "$argument"
done
refused "$(not_a_count ROUNDS x)" 20000 x
refused "$(not_a_count RUNS x)" 20000 1 x
refused "$(not_a_count RUNS '')" 20000 1 ''
refused "at most three arguments, not 4" 1 1 1 1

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
# Each build that --help names, on spread and short entries alike: its
# figure, its floor's and their ratio, judged, or skipped with a reason.
for build in "ours (the bench preset)" "-O2, no build type" \
  "-O2, the hardening flags" "clang, -O2, no build type" \
  "clang 19, -O2, no build type" "static musl (linux-musl)"; do
  judged=$(awk -v build="    $build:" '
    index($0, build) == 1 {
      rest = substr($0, length(build) + 1)
      if (rest ~ /^ +skipped: [^ ]/) { n++; next }
      if (split(rest, f, /[ ,:()]+/) == 7 && f[3] == "floor" &&
          sprintf("%.3f", f[2] / f[4]) == f[5] &&
          f[6] ~ /^(met|MISSED)$/) n++
      else print "    " build rest > "/dev/stderr"
    }
    END { print n + 0 }' "$work/out")
  [ "$judged" = 2 ] ||
    problem "bench/run.sh 1 1 1 judged \"$build\" $judged times of 2," \
      "each with its figure, its floor's and their ratio, or a reason to skip it"
done

# Each run that gives a figure is checked first. A cmake first in PATH puts
# a planted numcheck in place of the one that the bench preset built, the
# real one beside it; dated long ago, the plant is built over by the next
# build, should this check be killed before it puts the real one back.
bench_program=$PWD/build/bench/numcheck
put_back() {
  if [ -e "$bench_program.real" ]; then
    mv -f "$bench_program.real" "$bench_program"
  fi
}
trap 'put_back; rm -rf "$work"' EXIT
mkdir "$work/swap" "$work/callgrind"
cat >"$work/swap/cmake" <<SWAP
#!/bin/sh
$(printf %q "$(command -v cmake)") "\$@" || exit
case " \$* " in
*" --workflow --preset bench "*)
  mv -f $(printf %q "$bench_program") $(printf %q "$bench_program.real")
  cp $(printf %q "$work/plant") $(printf %q "$bench_program")
  chmod +x $(printf %q "$bench_program")
  touch -d @0 $(printf %q "$bench_program")
  ;;
esac
SWAP
# A valgrind whose callgrind fails.
cat >"$work/callgrind/valgrind" <<'VALGRIND'
#!/bin/sh
echo "valgrind: planted to fail" >&2
exit 1
VALGRIND
chmod +x "$work/swap/cmake" "$work/callgrind/valgrind"
# stops <what> <reason> <figures> <directory of plants>: bench/run.sh 1 1 1
# with those plants first in PATH must end with status 1, say the reason,
# and print no line that matches the figures ("." for no line at all).
stops() {
  status=0
  PATH=$4:$PATH bench/run.sh 1 1 1 </dev/null >"$work/out" 2>"$work/err" ||
    status=$?
  put_back
  [ "$status" = 1 ] || problem "with $1, bench/run.sh ended with status $status, not 1"
  grep -qF -- "$2" "$work/err" ||
    problem "with $1, bench/run.sh did not say \"$2\": $(cat "$work/err")"
  if grep -E -- "$3" "$work/out" >"$work/found"; then
    problem "with $1, bench/run.sh printed figures: $(cat "$work/found")"
  fi
}
cat >"$work/plant" <<'PLANT'
#!/bin/sh
"$0.real" | sed 's/^5 is 5\.$/5 is not 5./'
PLANT
stops "a numcheck that answers 5 as not 5" "answered otherwise than it must" \
  . "$work/swap"
cat >"$work/plant" <<'PLANT'
#!/bin/sh
"$0.real"
exit 1
PLANT
stops "a numcheck that ends with status 1" "ended with status 1" . "$work/swap"
stops "a callgrind that fails" "under callgrind" "instructions per entry" \
  "$work/callgrind"

[ -z "$failed" ] || exit 1
echo "bench/run_test.sh: every check held"
