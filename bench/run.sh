#!/usr/bin/env bash
# Measures numcheck on bulk input against its floor, a program that makes the
# same two write calls per entry and nothing else, and its peak memory.
#
#   bench/run.sh [entries] [rounds]     (defaults: 1000000 entries, 5 rounds)
#
# Needs /usr/bin/time (Debian's "time"); strace is used where present.
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-1000000}
rounds=${2:-5}

cmake --workflow --preset bench >/dev/null
numcheck=build/bench/numcheck
floor=build/bench/bench/numcheck_floor

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Entries of 1 to 18 digits (all within range), a third of them negative,
# some with '+', one a line, then the 0 that ends the dialogue.
make_entries() {
  awk -v n="$1" 'BEGIN {
    srand(1)
    for (i = 0; i < n; i++) {
      r = rand()
      s = (r < 0.3 ? "-" : (r < 0.4 ? "+" : "")) (1 + int(rand() * 9))
      for (j = int(rand() * rand() * 18); j > 0; j--) s = s int(rand() * 10)
      print s
    }
    print 0
  }'
}
make_entries "$entries" >"$work/entries"

# measure <program> <input> <to>: runs the program once, with standard output
# to /dev/null or through a pipe, and prints "CPU-seconds wall-seconds peak-KiB".
measure() {
  if [ "$3" = pipe ]; then
    /usr/bin/time -f '%U %S %e %M' -o "$work/time" "$1" <"$2" | cat >/dev/null
  else
    /usr/bin/time -f '%U %S %e %M' -o "$work/time" "$1" <"$2" >/dev/null
  fi
  awk '{ printf "%.2f %.2f %d\n", $1 + $2, $3, $4 }' "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for to in devnull pipe; do
  : >"$work/$to.numcheck"
  : >"$work/$to.floor"
  : >"$work/$to.ratio"
  for ((round = 1; round <= rounds; round++)); do
    ours=$(measure "$numcheck" "$work/entries" "$to")
    theirs=$(measure "$floor" "$work/entries" "$to")
    echo "$ours" >>"$work/$to.numcheck"
    echo "$theirs" >>"$work/$to.floor"
    awk -v a="${ours%% *}" -v b="${theirs%% *}" \
      'BEGIN { printf "%.3f\n", (b > 0 ? a / b : 0) }' >>"$work/$to.ratio"
  done
done

printf 'numcheck against its floor: %d entries, medians of %d rounds\n\n' \
  "$entries" "$rounds"
printf '%-22s %8s %8s %12s %10s\n' run "CPU s" "wall s" entries/s "peak KiB"
for to in devnull pipe; do
  for program in numcheck floor; do
    cpu=$(cut -d' ' -f1 "$work/$to.$program" | median)
    wall=$(cut -d' ' -f2 "$work/$to.$program" | median)
    peak=$(cut -d' ' -f3 "$work/$to.$program" | median)
    label="$program > /dev/null"
    [ "$to" = pipe ] && label="$program | cat"
    printf '%-22s %8s %8s %12.0f %10s\n' "$label" "$cpu" "$wall" \
      "$(awk -v n="$entries" -v t="$wall" 'BEGIN { print (t > 0 ? n / t : 0) }')" \
      "$peak"
  done
done
echo
# goal <figure> <at-most>: whether the figure meets its goal.
goal() {
  awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g ? "met" : "MISSED") }'
}
devnull=$(median <"$work/devnull.ratio")
pipe=$(median <"$work/pipe.ratio")
printf 'CPU time / floor, to /dev/null: %s (goal: at most 1.08, %s)\n' \
  "$devnull" "$(goal "$devnull" 1.08)"
printf 'CPU time / floor, to a pipe:    %s (goal: at most 1.08, %s)\n' \
  "$pipe" "$(goal "$pipe" 1.08)"

if command -v strace >/dev/null; then
  sample=$((entries < 100000 ? entries : 100000))
  make_entries "$sample" >"$work/sample"
  strace -f -c -e trace=write -o "$work/strace" "$numcheck" <"$work/sample" >/dev/null
  calls=$(awk '$NF == "write" { print $4 }' "$work/strace")
  # Two lines an entry, and the greeting and the first prompt.
  printf 'write calls per entry:          %s (%s calls for %d entries, strace; goal: 2.000, %s)\n' \
    "$(awk -v c="$calls" -v n="$sample" 'BEGIN { printf "%.3f", (c - 2) / n }')" \
    "$calls" "$sample" \
    "$(awk -v c="$calls" -v n="$sample" 'BEGIN { print (c == 2 * n + 2 ? "met" : "MISSED") }')"
fi

{ head -c $((64 << 20)) /dev/zero | tr '\0' 9; printf '\n0\n'; } >"$work/huge"
many=$(measure "$numcheck" "$work/entries" devnull | cut -d' ' -f3)
huge=$(measure "$numcheck" "$work/huge" devnull | cut -d' ' -f3)
printf 'peak resident memory:           %s KiB for %d entries, %s KiB for one entry of 64 MiB (goal: at most 2048, %s)\n' \
  "$many" "$entries" "$huge" "$(goal "$((many > huge ? many : huge))" 2048)"
