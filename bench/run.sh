#!/usr/bin/env bash
# Measures numcheck against its floors and goals: bench/run.sh --help.
set -euo pipefail
# Inside $(...) too: no figure is taken from a command that failed.
shopt -s inherit_errexit
# The goals, which --help states and each figure is judged against.
goal_instructions_spread=1.3
goal_instructions_short=1.34
goal_cpu=1.05
goal_writes=2
goal_peak_kib=2048
goal_short_run=1.1
goal_text_bytes=16384
# Below this much CPU time a process's start outweighs its work.
least_cpu=0.05
usage() {
  cat <<USAGE
usage: bench/run.sh [ENTRIES [ROUNDS [RUNS]]]

Measures numcheck against its floor, a program that makes the same two
write calls per entry and parses nothing, and judges each figure against
its goal:
  user-space instructions per entry on bulk input (callgrind), against the
    floor's of the program's own C library: at most $goal_instructions_spread times on spread
    entries (1 to 19 digits), $goal_instructions_short on short ones (mostly a few digits);
    the figure that does not move with the machine or its load. For each
    build a user gets: ours (the bench preset); as distributions build
    it, the program alone with no build type, g++ at -O2, the same with
    the hardening guide's flags (cmake/hardening_flags.txt) in CXXFLAGS
    and LDFLAGS, clang++ at -O2, and clang++-19 at -O2 where it is
    installed (skipped, with its reason, where not); and the static musl
    program of the linux-musl preset, against the same floor linked
    statically with musl
  CPU time on bulk input (the kernel's accounting), to a file and through
    a pipe, against the floor's: at most $goal_cpu times
  write calls per entry (strace, where present): exactly $goal_writes
  peak resident memory, for ENTRIES entries and for one entry of 64 MiB:
    at most $goal_peak_kib KiB
  CPU time of one short run, as a script that starts numcheck once per
    number makes it, of the static musl program against a static C
    program that makes the same system calls: at most $goal_short_run times;
    the glibc program's is shown beside it
  the size of the program's code (text): at most $goal_text_bytes bytes
Last it shows the entry reader alone, on input in memory (Google
Benchmark), which has no goal.

  ENTRIES  entries in each bulk input (default 1000000); callgrind counts
           on at most 100000 of them
  ROUNDS   rounds of CPU time, each numcheck's and the floor's in turn;
           the round of the median ratio counts (default 5)
  RUNS     short runs of each program, of which the mean counts (default 300)
Each is a whole number from 1 to 999999999.

Every run that gives a figure is checked: it must end with status 0 and
write exactly the bytes of its answers, or the script stops with status 1
before that figure. A goal missed is marked MISSED; a figure too small to
judge, such as a CPU time below $least_cpu s, is marked n/a, and is never met.
The status stays 0. Builds the bench preset, the linux-musl preset with
its floor in build/bench-musl, and the program alone in build/bench-o2,
build/bench-hardened, build/bench-clang-o2 and build/bench-clang-19-o2;
needs python3, valgrind, /usr/bin/time, clang, musl-tools and Google
Benchmark.
USAGE
}
# usage_error <what is wrong>: says it, with the usage line, and ends.
usage_error() {
  echo "$0: $1" >&2
  usage | sed -n 1p >&2
  echo "$0 --help says more" >&2
  exit 2
}
case ${1-} in
-h | --help)
  usage
  exit 0
  ;;
esac
(($# <= 3)) || usage_error "at most three arguments, not $#"
names=(ENTRIES ROUNDS RUNS)
for ((i = 1; i <= $#; i++)); do
  # At most nine digits, so that bash's arithmetic and awk's stay exact.
  [[ ${!i} =~ ^0*[1-9][0-9]{0,8}$ ]] ||
    usage_error "${names[i - 1]} must be a whole number from 1 to 999999999, not '${!i}'"
done
cd "$(dirname "$0")/.."
entries=$((10#${1:-1000000}))
rounds=$((10#${2:-5}))
short_runs=$((10#${3:-300}))

cmake --workflow --preset bench >/dev/null
numcheck=build/bench/numcheck
floor=build/bench/bench/numcheck_floor
# The static program of the linux-musl preset, with a floor linked as it is.
cmake --preset linux-musl -B build/bench-musl -DNUMCHECK_TESTS=OFF \
  -DNUMCHECK_BENCHMARKS=ON >/dev/null
cmake --build build/bench-musl --target numcheck numcheck_floor >/dev/null
static_numcheck=build/bench-musl/numcheck
static_floor=build/bench-musl/bench/numcheck_floor
# packager_build <name> <compiler> <CXXFLAGS> <LDFLAGS>: the program alone,
# as a distribution builds it, in build/bench-<name>.
packager_build() {
  cmake -S . -B "build/bench-$1" -DCMAKE_BUILD_TYPE=None \
    -DNUMCHECK_TESTS=OFF "-DCMAKE_CXX_COMPILER=$2" "-DCMAKE_CXX_FLAGS=$3" \
    "-DCMAKE_EXE_LINKER_FLAGS=$4" >/dev/null
  cmake --build "build/bench-$1" --target numcheck >/dev/null
}
packager_build o2 g++ -O2 ""
packager_build clang-o2 clang++ -O2 ""
# guide_flags <kind>...: the hardening guide's flags of those kinds, from
# the build's table, each that the compiler takes, as a packager gives them.
guide_flags() {
  local flag flags=()
  while read -r flag; do
    if c++ -Werror -Wformat "$flag" -fsyntax-only -x c++ /dev/null \
      2>/dev/null; then
      flags+=("$flag")
    fi
  done < <(awk -v kinds=" $* " 'index(kinds, " " $1 " ") { print $2 }' \
    cmake/hardening_flags.txt)
  if ((${#flags[@]} == 0)); then
    echo "bench/run.sh: the compiler takes no flag of kind $* of cmake/hardening_flags.txt" >&2
    exit 1
  fi
  echo "${flags[*]}"
}
hardened_cxxflags=$(guide_flags warning macro code)
hardened_ldflags=$(guide_flags link guide)
packager_build hardened g++ "-O2 $hardened_cxxflags" "$hardened_ldflags"
# The builds whose instructions are counted, how each is named, and the
# floor of its own C library that it is judged against.
builds=("$numcheck" build/bench-o2/numcheck build/bench-hardened/numcheck
  build/bench-clang-o2/numcheck)
build_names=("ours (the bench preset)" "-O2, no build type"
  "-O2, the hardening flags" "clang, -O2, no build type")
build_floors=("$floor" "$floor" "$floor" "$floor")
# A build that cannot be made here, with its reason.
skipped_names=()
skipped_reasons=()
if command -v clang++-19 >/dev/null; then
  packager_build clang-19-o2 clang++-19 -O2 ""
  builds+=(build/bench-clang-19-o2/numcheck)
  build_names+=("clang 19, -O2, no build type")
  build_floors+=("$floor")
else
  skipped_names+=("clang 19, -O2, no build type")
  skipped_reasons+=("clang++-19 is not installed")
fi
builds+=("$static_numcheck")
build_names+=("static musl (linux-musl)")
build_floors+=("$static_floor")

work=$(mktemp -d)
greeting='Wonder if a number is 5?'
prompt='Enter the number to check, or 0 to exit.'
trap 'rm -rf "$work"' EXIT

# answered <what> <status> <output> <expected>: stops the benchmark unless
# the run ended with status 0 and its output holds exactly the expected
# bytes.
answered() {
  if [ "$2" != 0 ]; then
    echo "bench/run.sh: $1 ended with status $2" >&2
    exit 1
  fi
  if ! cmp -s "$4" "$3"; then
    echo "bench/run.sh: $1 answered otherwise than it must: $(cmp "$4" "$3" 2>&1 || true)" >&2
    exit 1
  fi
}

# expected <program> <input>: the bytes that the program must write for the
# input, one entry per line: the greeting and the prompt, then a verdict and
# the prompt for each entry before the final 0. numcheck writes the value,
# without a '+'; the floor writes each entry as it stands, as not 5.
expected() {
  local is_floor=0
  [ "$(basename "$1")" != numcheck_floor ] || is_floor=1
  awk -v floor="$is_floor" -v greeting="$greeting" -v prompt="$prompt" '
    BEGIN {
      print greeting
      print prompt
    }
    $0 == "0" { exit }
    {
      v = $0
      if (!floor) sub(/^\+/, "", v)
      print v ((!floor && v == "5") ? " is 5." : " is not 5.")
      print prompt
    }' "$2"
}

# read_on <program>: runs the program on standard input, then `cat` on what
# it left there, and returns the program's status.
read_on() {
  local status=0
  "$1" >"$work/answered" || status=$?
  cat >"$work/left"
  return "$status"
}

# does_all_its_work <program> <input> <most left> [pipe]: runs the program
# on the input, a file (or, with "pipe", the file through a pipe), and
# `cat` after it, and stops the benchmark unless the program answers as it
# must and at most `most left` bytes of the input stay for `cat`: numcheck
# hands back the line end after the final 0, which the floor reads.
does_all_its_work() {
  local status=0 left
  if [ "${4-}" = pipe ]; then
    # shellcheck disable=SC2002 # a pipe, as the short run is fed
    cat "$2" | read_on "$1" || status=$?
  else
    read_on "$1" <"$2" || status=$?
  fi
  answered "$1 on $2${4:+ through a pipe}" "$status" "$work/answered" \
    "$2.$(basename "$1")"
  left=$(wc -c <"$work/left")
  if [ "$left" -gt "$3" ]; then
    echo "bench/run.sh: $1 left $left bytes of $2 unread, where at most $3 may be" >&2
    exit 1
  fi
}

# make_entries <kind> <count>: one entry per line, then the 0 that ends the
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

# A figure as the script prints it: awk's "nan" and "inf", or nothing at
# all, are not one.
figure='^-?[0-9]+(\.[0-9]+)?$'
# at_most <figure> <goal>: "met" where the figure is above 0 and at most
# the goal, "MISSED" where it is above the goal, and "n/a" where it is no
# figure, or 0, which nothing measured gives.
at_most() {
  awk -v v="$1" -v g="$2" -v figure="$figure" 'BEGIN {
    if (v !~ figure || v + 0 <= 0) print "n/a"
    else print (v + 0 <= g + 0 ? "met" : "MISSED")
  }'
}
# ratio <a> <b> <places>: a / b, to that many decimal places, or n/a where
# either is no figure or b is not above 0.
ratio() {
  awk -v a="$1" -v b="$2" -v p="$3" -v figure="$figure" 'BEGIN {
    if (a !~ figure || b !~ figure || b + 0 <= 0) print "n/a"
    else printf "%.*f\n", p, a / b
  }'
}
# counted <number> <noun> <plural>: "1 entry", "2 entries".
counted() { if [ "$1" = 1 ]; then echo "1 $2"; else echo "$1 $3"; fi; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# instructions <program> <input-prefix>: user-space instructions per entry,
# from two runs whose difference leaves out starting and ending the process.
instructions() {
  local runs=() status
  for size in half full; do
    status=0
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" \
      <"$2.$size" >"$work/out" 2>"$work/callgrind" || status=$?
    answered "$1 under callgrind on $2.$size" "$status" "$work/out" \
      "$2.$size.$(basename "$1")"
    runs+=("$(sed -n 's/.*Collected : //p' "$work/callgrind")")
    if ! [[ ${runs[-1]} =~ ^[0-9]+$ ]]; then
      echo "bench/run.sh: callgrind counted no instructions of $1 on $2.$size" >&2
      exit 1
    fi
  done
  awk -v a="${runs[0]}" -v b="${runs[1]}" -v n="$sample" \
    'BEGIN { printf "%.1f\n", (b - a) / (n - int(n / 2)) }'
}

# cpu_of <program> <kind> <file|pipe>: the CPU seconds of one run on the
# input of that kind, its output to a file or through a pipe; the output is
# checked.
cpu_of() {
  bench/cpu_time.py "$1" "$work/$2" "$3" "$work/out" >"$work/time"
  answered "$1 on $work/$2, timed, to a $3" 0 "$work/out" \
    "$work/$2.$(basename "$1")"
  cut -d' ' -f1 "$work/time"
}

# Callgrind runs some 50 times slower: it counts on a sample.
sample=$((entries < 100000 ? entries : 100000))

# The inputs, and every program's run on each, before any figure.
musl-gcc -O2 -static -o "$work/run_floor" bench/run_floor.c
printf '5\n0\n' >"$work/one"
for program in "$work/run_floor" "$numcheck" "$static_numcheck"; do
  expected "$numcheck" "$work/one" >"$work/one.$(basename "$program")"
  does_all_its_work "$program" "$work/one" 1
  does_all_its_work "$program" "$work/one" 1 pipe
done
for kind in spread short; do
  make_entries "$kind" "$entries" >"$work/$kind"
  make_entries "$kind" "$sample" >"$work/$kind.full"
  { head -n $((sample / 2)) "$work/$kind.full"; echo 0; } >"$work/$kind.half"
  for input in "$work/$kind" "$work/$kind.full" "$work/$kind.half"; do
    for program in "${builds[@]}" "$floor" "$static_floor"; do
      expected "$program" "$input" >"$input.$(basename "$program")"
      does_all_its_work "$program" "$input" 1
    done
  done
done
{ head -c $((64 << 20)) /dev/zero | tr '\0' 9; printf '\n0\n'; } >"$work/huge"
# Out of range: answered with the limit, and the dialogue ends there. What
# numcheck read past the digits, it hands back: the line end, the 0 and its
# line end stay for `cat`.
printf '%s\n' "$greeting" "$prompt" '9223372036854775807 is not 5.' "$prompt" \
  >"$work/huge.numcheck"
does_all_its_work "$numcheck" "$work/huge" 3

printf 'numcheck against its floor: %s; CPU time: one of %s\n' \
  "$(counted "$entries" entry entries)" "$(counted "$rounds" round rounds)"
write_cost=""
for kind in spread short; do
  printf '\n%s entries (%s bytes per entry):\n' "$kind" \
    "$(awk -v b="$(wc -c <"$work/$kind")" -v n="$entries" \
      'BEGIN { printf "%.1f", b / (n + 1) }')"
  goal=$goal_instructions_spread
  [ "$kind" = short ] && goal=$goal_instructions_short
  theirs=$(instructions "$floor" "$work/$kind")
  static_theirs=$(instructions "$static_floor" "$work/$kind")
  printf '  instructions per entry, against the floor of its C library (goal: at most %s times):\n' \
    "$goal"
  for ((build = 0; build < ${#builds[@]}; build++)); do
    ours=$(instructions "${builds[build]}" "$work/$kind")
    against=$theirs
    [ "${build_floors[build]}" = "$floor" ] || against=$static_theirs
    instruction_ratio=$(ratio "$ours" "$against" 3)
    printf '    %-30s %s, floor %s: %s (%s)\n' "${build_names[build]}:" \
      "$ours" "$against" "$instruction_ratio" \
      "$(at_most "$instruction_ratio" "$goal")"
  done
  for ((build = 0; build < ${#skipped_names[@]}; build++)); do
    printf '    %-30s skipped: %s\n' "${skipped_names[build]}:" \
      "${skipped_reasons[build]}"
  done

  for to in file pipe; do
    : >"$work/cpu"
    for ((round = 1; round <= rounds; round++)); do
      a=$(cpu_of "$numcheck" "$kind" "$to")
      b=$(cpu_of "$floor" "$kind" "$to")
      echo "$a $b" >>"$work/cpu"
    done
    # The round judged: of those in which both times are long enough to
    # judge, the one whose ratio is the median. Its two times, to the
    # millisecond, and their ratio are what is printed.
    judged=$(awk -v l="$least_cpu" '
      { a = sprintf("%.3f", $1); b = sprintf("%.3f", $2) }
      a + 0 >= l && b + 0 >= l { printf "%s %s %.3f\n", a, b, a / b }' \
      "$work/cpu" | sort -k3,3g |
      awk '{ r[NR] = $0 } END { if (NR > 0) print r[int((NR + 1) / 2)] }')
    judged_as="the round of the median ratio"
    if [ -n "$judged" ]; then
      read -r cpu floor_cpu cpu_ratio <<<"$judged"
    else
      cpu=$(cut -d' ' -f1 "$work/cpu" | median)
      floor_cpu=$(cut -d' ' -f2 "$work/cpu" | median)
      cpu_ratio=n/a
      judged_as="medians; no round of $least_cpu s or more to judge"
    fi
    label="to a file"
    [ "$to" = pipe ] && label="through a pipe"
    if [ "$kind/$to" = short/file ]; then
      write_cost=$(awk -v t="$floor_cpu" -v n="$entries" -v l="$least_cpu" \
        'BEGIN { if (t >= l) printf "%.2f", t / (2 * n) * 1e6 }')
    fi
    printf '  CPU s %-14s %.3f, floor %.3f: %s (%s; goal: at most %s, %s)\n' \
      "$label:" "$cpu" "$floor_cpu" "$cpu_ratio" "$judged_as" "$goal_cpu" \
      "$(at_most "$cpu_ratio" "$goal_cpu")"
  done
done
if [ -n "$write_cost" ]; then
  printf '\nA write call costs about %s us of CPU time here (the floor'"'"'s time per\ncall on short entries, nearly all of it the call itself).\n\n' "$write_cost"
else
  printf '\nThe floor ran too short a time here to tell what a write call costs.\n\n'
fi

if command -v strace >/dev/null; then
  status=0
  strace -f -c -e trace=write -o "$work/strace" "$numcheck" \
    <"$work/spread.full" >"$work/out" || status=$?
  answered "$numcheck under strace" "$status" "$work/out" \
    "$work/spread.full.numcheck"
  calls=$(awk '$NF == "write" { print $4 }' "$work/strace")
  if ! [[ $calls =~ ^[0-9]+$ ]]; then
    echo "bench/run.sh: strace counted no write call of $numcheck" >&2
    exit 1
  fi
  # The lines of each entry, and the greeting and the first prompt.
  printf 'write calls per entry: %s (%s calls for %s, strace; goal: exactly %s, %s)\n' \
    "$(awk -v c="$calls" -v n="$sample" 'BEGIN { printf "%.3f", (c - 2) / n }')" \
    "$calls" "$(counted "$sample" entry entries)" "$goal_writes" \
    "$(awk -v c="$calls" -v n="$sample" -v g="$goal_writes" \
      'BEGIN { print (c == g * n + 2 ? "met" : "MISSED") }')"
fi

# Peak memory from /usr/bin/time, whose own small image is what the child
# starts as; a Python parent's would count instead.
peak() {
  local status=0
  /usr/bin/time -f '%M' -o "$work/time" "$numcheck" <"$1" >"$work/out" ||
    status=$?
  answered "$numcheck under /usr/bin/time on $1" "$status" "$work/out" \
    "$1.numcheck"
  cat "$work/time"
}
many=$(peak "$work/spread")
huge=$(peak "$work/huge")
printf 'peak resident memory: %s KiB for %s, %s KiB for one entry of 64 MiB (goal: at most %s, %s)\n' \
  "$many" "$(counted "$entries" entry entries)" "$huge" "$goal_peak_kib" "$(at_most \
  "$(awk -v a="$many" -v b="$huge" 'BEGIN { print (a > b ? a : b) }')" \
  "$goal_peak_kib")"

# One short run, as a script makes it for each number: starting the program
# is most of its cost, and the dynamic loader most of that.
# Each run's output is checked there, against the answers to "5".
per_run=$(bench/per_run.py "$short_runs" "$work/one.numcheck" \
  "$work/run_floor" "$numcheck" "$static_numcheck")
read -r floor_run glibc_run musl_run <<<"$per_run"
glibc_ratio=$(ratio "$glibc_run" "$floor_run" 2)
musl_ratio=$(ratio "$musl_run" "$floor_run" 2)
printf '\nCPU time of one short run, "5\\n0\\n" from a pipe: the mean of %s of each, in turn:\n' \
  "$(counted "$short_runs" run runs)"
printf '  static C floor %.1f us; glibc program %.1f us: %s; static musl program %.1f us: %s (goal: at most %s, %s)\n' \
  "$floor_run" "$glibc_run" "$glibc_ratio" "$musl_run" "$musl_ratio" \
  "$goal_short_run" "$(at_most "$musl_ratio" "$goal_short_run")"

text=$(size "$numcheck" | awk 'NR == 2 { print $1 }')
printf '\nprogram code (text, size): %s bytes (goal: at most %s, %s)\n' \
  "$text" "$goal_text_bytes" "$(at_most "$text" "$goal_text_bytes")"

# The reader alone, on input in memory: it fails a pass cut short itself.
# Google Benchmark gives bytes per second in binary units: its 1.5G/s is
# 1.5 GiB/s.
printf '\nthe entry reader alone, on input in memory (Google Benchmark):\n'
if ! build/bench/bench/entry_reader_bench 2>/dev/null | grep '^BM_'; then
  echo "bench/run.sh: the entry reader's benchmark failed" >&2
  exit 1
fi
