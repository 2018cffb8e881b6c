#!/usr/bin/env bash
# Measures numcheck on bulk input against its floor, a program that makes the
# same two write calls per entry and parses nothing: user-space instructions
# per entry (callgrind, the figure that does not move with the machine), CPU
# time (the kernel's accounting, in microseconds), write calls per entry and
# peak memory; then the CPU time of one short run, as scripts start it, for
# the glibc and the static musl program against a static C program that
# makes the same system calls; and the size of the program's code. Each
# against its goal. Then the entry reader alone, on input in memory.
#
# Before any figure, every program runs once on every input it is measured
# on, fed as the measure feeds it (the short run's input through a pipe,
# every other from a file), and must answer every entry and read the input
# to its final 0: a run cut short is an error, not a figure, since a broken
# program is fast.
#
#   bench/run.sh [entries] [rounds] [runs]
#                        (defaults: 1000000 entries, 5 rounds, 300 runs)
#
# Needs python3, valgrind, /usr/bin/time (Debian's "time") and musl-tools;
# strace is used where present.
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-1000000}
rounds=${2:-5}
short_runs=${3:-300}

cmake --workflow --preset bench >/dev/null
numcheck=build/bench/numcheck
floor=build/bench/bench/numcheck_floor
cmake --preset linux-musl >/dev/null
cmake --build --preset linux-musl --target numcheck >/dev/null
static_numcheck=build/linux-musl/numcheck

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# read_on <program>: runs the program on standard input, then `cat` on what
# it left there, and returns the program's status.
read_on() {
  local status=0
  "$1" >"$work/answered" || status=$?
  cat >"$work/left"
  return "$status"
}

# does_all_its_work <program> <input> <answers> <most left> [pipe]: runs
# the program on the input, a file (or, with "pipe", the file through a
# pipe), and `cat` after it, and stops the benchmark unless the program
# ends with status 0 and has written the greeting and the prompt, then a
# verdict and the prompt for each of `answers` entries, and at most `most
# left` bytes of the input stay for `cat`: numcheck hands back the line end
# after the final 0, which the floor reads.
does_all_its_work() {
  local status=0 lines left
  if [ "${5-}" = pipe ]; then
    # shellcheck disable=SC2002 # a pipe, as the short run is fed
    cat "$2" | read_on "$1" || status=$?
  else
    read_on "$1" <"$2" || status=$?
  fi
  lines=$(wc -l <"$work/answered")
  left=$(wc -c <"$work/left")
  if [ "$status" != 0 ] || [ "$lines" != $((2 * $3 + 2)) ] ||
    [ "$left" -gt "$4" ]; then
    echo "bench/run.sh: $1 stopped short on $2${5:+ through a pipe}: status $status, $lines lines where $((2 * $3 + 2)) were due, $left bytes unread where at most $4 may be" >&2
    exit 1
  fi
}

# make_entries <kind> <count>: one entry a line, then the 0 that ends the
# dialogue. "spread": 1 to 19 digits, each length as likely, all within
# range; "short": mostly a few digits, as typed by hand. 30% of them are
# negative, 10% have '+'.
make_entries() {
  awk -v kind="$1" -v n="$2" 'BEGIN {
    srand(1)
    for (i = 0; i < n; i++) {
      r = rand()
      s = r < 0.3 ? "-" : (r < 0.4 ? "+" : "")
      if (kind == "spread") {
        len = 1 + int(rand() * 19)
        s = s (1 + int(rand() * (len == 19 ? 8 : 9)))
        for (j = 1; j < len; j++) s = s int(rand() * 10)
      } else {
        s = s (1 + int(rand() * 9))
        for (j = int(rand() * rand() * 18); j > 0; j--) s = s int(rand() * 10)
      }
      print s
    }
    print 0
  }'
}

# at_most <figure> <goal> [<least measurable>]: whether the figure meets its
# goal, or n/a when it is too small to tell.
at_most() {
  awk -v v="$1" -v g="$2" -v least="${3:-0}" \
    'BEGIN { print (v <= least ? "n/a" : (v <= g ? "met" : "MISSED")) }'
}
# ratio <a> <b> <places>: a / b, to that many decimal places.
ratio() { awk -v a="$1" -v b="$2" -v p="$3" 'BEGIN { printf "%.*f", p, a / b }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# instructions <program> <input-prefix>: user-space instructions per entry,
# from two runs whose difference leaves out starting and ending the process.
instructions() {
  local runs=()
  for size in half full; do
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" \
      <"$2.$size" >/dev/null 2>"$work/callgrind"
    runs+=("$(sed -n 's/.*Collected : //p' "$work/callgrind")")
  done
  awk -v a="${runs[0]}" -v b="${runs[1]}" -v n="$sample" \
    'BEGIN { printf "%.1f\n", (b - a) / (n - int(n / 2)) }'
}

# Callgrind runs some 50 times slower: it counts on a sample.
sample=$((entries < 100000 ? entries : 100000))
# Below this much CPU time a process's start outweighs its work.
least_cpu=0.05

# The inputs, and every program's run on each, before any figure.
musl-gcc -O2 -static -o "$work/run_floor" bench/run_floor.c
printf '5\n0\n' >"$work/one"
for program in "$work/run_floor" "$numcheck" "$static_numcheck"; do
  does_all_its_work "$program" "$work/one" 1 1
  does_all_its_work "$program" "$work/one" 1 1 pipe
done
for kind in spread short; do
  make_entries "$kind" "$entries" >"$work/$kind"
  make_entries "$kind" "$sample" >"$work/$kind.full"
  { head -n $((sample / 2)) "$work/$kind.full"; echo 0; } >"$work/$kind.half"
  for program in "$numcheck" "$floor"; do
    does_all_its_work "$program" "$work/$kind" "$entries" 1
    does_all_its_work "$program" "$work/$kind.full" "$sample" 1
    does_all_its_work "$program" "$work/$kind.half" $((sample / 2)) 1
  done
done
{ head -c $((64 << 20)) /dev/zero | tr '\0' 9; printf '\n0\n'; } >"$work/huge"
# Out of range: answered with the limit, and the dialogue ends there. What
# numcheck read past the digits, it hands back: the line end, the 0 and its
# line end stay for `cat`.
does_all_its_work "$numcheck" "$work/huge" 1 3

printf 'numcheck against its floor: %d entries, medians of %d rounds\n' \
  "$entries" "$rounds"
for kind in spread short; do
  printf '\n%s entries (%s bytes an entry):\n' "$kind" \
    "$(awk -v b="$(wc -c <"$work/$kind")" -v n="$entries" \
      'BEGIN { printf "%.1f", b / (n + 1) }')"
  ours=$(instructions "$numcheck" "$work/$kind")
  theirs=$(instructions "$floor" "$work/$kind")
  instruction_ratio=$(ratio "$ours" "$theirs" 3)
  goal=1.3
  [ "$kind" = short ] && goal=1.34
  printf '  instructions per entry: %s, floor %s: %s (goal: at most %s, %s)\n' \
    "$ours" "$theirs" "$instruction_ratio" "$goal" \
    "$(at_most "$instruction_ratio" "$goal")"

  for to in devnull pipe; do
    : >"$work/cpu"
    for ((round = 1; round <= rounds; round++)); do
      a=$(bench/cpu_time.py "$numcheck" "$work/$kind" "$to")
      b=$(bench/cpu_time.py "$floor" "$work/$kind" "$to")
      echo "${a%% *} ${b%% *}" >>"$work/cpu"
    done
    cpu=$(cut -d' ' -f1 "$work/cpu" | median)
    floor_cpu=$(cut -d' ' -f2 "$work/cpu" | median)
    smaller=$(awk -v a="$cpu" -v b="$floor_cpu" 'BEGIN { print (a < b ? a : b) }')
    cpu_ratio=$(awk '{ print ($2 > 0 ? $1 / $2 : 0) }' "$work/cpu" | median)
    label="to /dev/null"
    [ "$to" = pipe ] && label="through a pipe"
    if [ "$kind/$to" = short/devnull ]; then
      write_cost=$(awk -v t="$floor_cpu" -v n="$entries" \
        'BEGIN { printf "%.2f", t / (2 * n) * 1e6 }')
    fi
    printf '  CPU s %-14s %.3f, floor %.3f: %.3f (goal: at most 1.05, %s)\n' \
      "$label:" "$cpu" "$floor_cpu" "$cpu_ratio" \
      "$(at_most "$cpu_ratio" 1.05 "$(awk -v s="$smaller" -v l="$least_cpu" \
        'BEGIN { print (s < l ? 1e9 : 0) }')")"
  done
done
printf '\nA write call costs about %s us of CPU time here (the floor'"'"'s time per\ncall on short entries, nearly all of it the call itself).\n\n' "$write_cost"

if command -v strace >/dev/null; then
  strace -f -c -e trace=write -o "$work/strace" "$numcheck" \
    <"$work/spread.full" >/dev/null
  calls=$(awk '$NF == "write" { print $4 }' "$work/strace")
  # Two lines an entry, and the greeting and the first prompt.
  printf 'write calls per entry: %s (%s calls for %d entries, strace; goal: 2.000, %s)\n' \
    "$(awk -v c="$calls" -v n="$sample" 'BEGIN { printf "%.3f", (c - 2) / n }')" \
    "$calls" "$sample" \
    "$(awk -v c="$calls" -v n="$sample" 'BEGIN { print (c == 2 * n + 2 ? "met" : "MISSED") }')"
fi

# Peak memory from /usr/bin/time, whose own small image is what the child
# starts as; a Python parent's would count instead.
peak() {
  /usr/bin/time -f '%M' -o "$work/time" "$numcheck" <"$1" >/dev/null
  cat "$work/time"
}
many=$(peak "$work/spread")
huge=$(peak "$work/huge")
printf 'peak resident memory: %s KiB for %d entries, %s KiB for one entry of 64 MiB (goal: at most 2048, %s)\n' \
  "$many" "$entries" "$huge" "$(at_most "$((many > huge ? many : huge))" 2048)"

# One short run, as a script makes it for each number: starting the program
# is most of its cost, and the dynamic loader most of that.
read -r floor_run glibc_run musl_run < <(bench/per_run.py "$short_runs" \
  "$work/run_floor" "$numcheck" "$static_numcheck")
glibc_ratio=$(ratio "$glibc_run" "$floor_run" 2)
musl_ratio=$(ratio "$musl_run" "$floor_run" 2)
printf '\nCPU time of one run of numcheck on "5\\n0\\n" from a pipe, mean of %d runs each, in turn:\n' \
  "$short_runs"
printf '  static C floor %.1f us; glibc program %.1f us: %s; static musl program %.1f us: %s (goal: at most 1.1, %s)\n' \
  "$floor_run" "$glibc_run" "$glibc_ratio" "$musl_run" "$musl_ratio" \
  "$(at_most "$musl_ratio" 1.1)"

text=$(size "$numcheck" | awk 'NR == 2 { print $1 }')
printf '\nprogram code (text, size): %s bytes (goal: at most 16384, %s)\n' \
  "$text" "$(at_most "$text" 16384)"

# The reader alone, on input in memory: it fails a pass cut short itself.
printf '\nthe entry reader alone, on input in memory (Google Benchmark):\n'
if ! build/bench/bench/entry_reader_bench 2>/dev/null | grep '^BM_'; then
  echo "bench/run.sh: the entry reader's benchmark failed" >&2
  exit 1
fi
