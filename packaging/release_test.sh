#!/usr/bin/env bash
# Stops the release as its users do, and looks at what is left:
# packaging/release_test.sh --help.
set -euo pipefail
# Inside $(...) too: no result is taken from a command that failed.
shopt -s inherit_errexit

usage() {
  cat <<'USAGE'
usage: packaging/release_test.sh [CASE...]

Checks that packaging/release.sh refuses the arguments that it cannot use
(an option it does not have, a second DIR, no DIR, --sign without a KEY)
with status 2, a line that names what it refused and its usage line, and
makes nothing; that a KEY that does not exist stops it before any build,
with status 1, a line that names KEY, and DIR empty; and that it stops as
its --help says. Each case runs
the release.sh of HEAD, with --no-tests except in case e, from a new clone of
HEAD into a new empty DIR, with TMPDIR a new empty directory, as a terminal
runs it: in a session and process group of its own, with SIGINT at its
default action and standard input from /dev/null. A cmake first in PATH
starts two processes, each tagged with a word of this check's own, one with
a cleared environment and one in a session of its own, then runs the real
cmake. Once the release's output shows that a step of the kind named has
begun, and the tagged processes run, the case stops the release:
  a  Ctrl-C: SIGINT to its process group, during a build
  b  a closing terminal: SIGHUP to its process group twice, 0.2 ms apart,
     while a dialogue check hangs in a timeout first in PATH that never ends
  c  kill: SIGTERM to the script's own process alone, during a build
  d  a reader that has gone: its output and error output through a pipe
     whose reader is then killed, and SIGHUP to its process group, as
     `release.sh DIR 2>&1 | tee log` in a terminal that closes
  e  a failure: the tests of the first build fail (a ctest first in PATH
     that exits with status 1)
Then it checks that the release ended within 10 s, by the signal or with
128 and its number (e: with status 1); that its standard error names the
step in its "stopped at" line (not in d, whose reader has gone); that DIR,
hidden entries too, and TMPDIR are empty; and that no tagged process, and no
process of the release's session, runs. It says what it found where one of
these does not hold, goes on with the next case, and ends with status 1 if
any case failed. It ends all that it started, by process ID, however it
ends itself. With CASE letters, it runs those cases alone.

Each case runs twice: in the release's own PID namespace, and with the
namespace refused, by an unshare first in PATH that fails. There the
release must say that it has no namespace, and the same must hold; a
process that it leaves running must be named in its error output.

How long it takes: case e builds the linux-musl preset with its tests, and
b without them; the others stop at the start of its build, once it has been
configured; each twice. Needs what the release needs, but neither root
nor a network, and installs nothing.
USAGE
}
# shellcheck source-path=SCRIPTDIR source=clone_check.sh
source "$(dirname "$0")/clone_check.sh"
cases=()
for argument; do
  case $argument in
  -h | --help)
    usage
    exit 0
    ;;
  a | b | c | d | e) cases+=("$argument") ;;
  *) usage_error "no such case: '$argument'" ;;
  esac
done
((${#cases[@]} > 0)) || cases=(a b c d e)

root=$(cd "$(dirname "$0")/.." && pwd)
only_committed "$root"

work=$(mktemp -d)
tag=numcheck-release-test-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
release_pid=""  # the release of the case that runs, in front of the check
session_id=""   # its session, which it leads
reader_pid=""   # the reader of its output, in case d

# end_case: ends all that the case started and that still runs. The
# release first: SIGTERM to its process group, which lets it clean up, and
# after 10 s SIGKILL to the group and to every process that descended from
# it before; its namespace has a group of its own. Then what it may have
# left: the processes of its session and the tagged ones. Then the reader.
end_case() {
  local left=()
  if [ -n "$release_pid" ]; then
    descendants "$release_pid"
    left=("${found_pids[@]}")
    kill -TERM -- "-$release_pid" 2>/dev/null || true
    if ! ends_within 10; then
      kill -KILL -- "-$release_pid" "${left[@]}" 2>/dev/null || true
      collect
    fi
  fi
  left=()
  if [ -n "$session_id" ]; then
    in_session "$session_id"
    left=("${found_pids[@]}")
  fi
  tagged
  left+=("${found_pids[@]}")
  ((${#left[@]} == 0)) || kill -KILL "${left[@]}" 2>/dev/null || true
  if [ -n "$reader_pid" ]; then
    kill -KILL "$reader_pid" 2>/dev/null || true
    wait "$reader_pid" 2>/dev/null || true
    reader_pid=""
  fi
}
finish() {
  # A second signal must not end the cleanup halfway.
  trap '' INT TERM HUP PIPE
  set +e
  end_case
  rm -rf "$work"
}
trap finish EXIT
# SIGPIPE too: a reader of this check's output that has gone (`| head`)
# would otherwise end it without its cleanup.
for signal in INT TERM HUP PIPE; do
  # shellcheck disable=SC2064 # the signal's number, set now
  trap "trap '' INT TERM HUP PIPE; exit $((128 + $(kill -l "$signal")))" "$signal"
done

# ended <pid>: whether the child has ended; a zombie answers kill -0 too.
ended() {
  local state=""
  read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" || return 0
  # The name in the second field, python's, release.sh's or bash's, has no
  # blank.
  [ "$state" = Z ]
}

# nap: a twentieth of a second, in a read that nothing answers, since
# bash's wait takes no limit, and `wait -n` misses a job that bash has
# already reaped.
mkfifo "$work/nothing"
exec {nothing}<>"$work/nothing"
nap() { read -r -t 0.05 -u "$nothing" _ || true; }
# now: the time in microseconds, in `now`.
now() { now=${EPOCHREALTIME//[!0-9]/}; }

# collect: the wait status of the release, which has ended, in `status`.
# Its process ID is then no longer the release's, and may be another's.
collect() {
  status=0
  wait "$release_pid" 2>/dev/null || status=$?
  release_pid=""
}

# ends_within <seconds>: waits for the release to end, for at most that
# long, and collects it; fails at the limit.
ends_within() {
  local now limit
  now
  limit=$((now + $1 * 1000000))
  until ended "$release_pid"; do
    now
    ((now < limit)) || return 1
    nap
  done
  collect
}

# gather: the processes that its input lists, a line each as "ID args", in
# `found`, and their IDs in `found_pids`.
gather() {
  local pid args
  found=()
  found_pids=()
  while read -r pid args; do
    found+=("$pid $args")
    found_pids+=("$pid")
  done
}

# tagged: the running processes that bear the check's tag, gathered. A
# zombie has ended: ps shows no arguments of it, only its name in brackets.
tagged() {
  gather < <(ps -eo pid=,args= | awk -v tag="$tag-" 'index($2, tag) == 1')
}

# in_session <sid>: the running processes of that session, gathered.
in_session() {
  gather < <(ps -eo pid=,sid=,stat=,args= |
    awk -v sid="$1" '$2 == sid && $3 !~ /^Z/ { $2 = $3 = ""; print }')
}

# descendants <pid>: the IDs of the processes that descend from it, in
# `found_pids`, as the release finds its own.
descendants() {
  local pid
  found_pids=()
  while read -r pid; do
    found_pids+=("$pid")
  done < <("$root/packaging/descendants.py" "$1")
}

# plant <name> <body>: a tool of that name first in the release's PATH.
plants=$work/plants
mkdir "$plants"
plant() {
  printf '#!/bin/bash\n# Planted by release_test.sh.\n%s\n' "$2" >"$plants/$1"
  chmod +x "$plants/$1"
}
# The tagged processes: each runs `sleep` under the name <tag>-<what>.
bash_path=$(command -v bash)
sleep_path=$(command -v sleep)
sleeper() {
  # shellcheck disable=SC2016 # expanded by that bash
  printf '%q -c %q %q %q' "$bash_path" 'exec -a "$0" "$1" 1000' "$tag-$1" \
    "$sleep_path"
}
cleared=$(sleeper cleared)
session=$(sleeper session)
real_cmake=$(command -v cmake)
plant cmake "echo started >>$(printf %q "$work/started")
env -i $cleared </dev/null >/dev/null 2>&1 &
setsid $session </dev/null >/dev/null 2>&1 &
exec $(printf %q "$real_cmake") \"\$@\""

# What a terminal leaves a job that it starts: a session of its own, as a
# window's shell is, and every signal unblocked and at its default action.
# bash ignores SIGINT in what it starts in the background, python SIGPIPE,
# and nohup SIGHUP in this check and all that it starts; a shell cannot
# trap a signal that was ignored when it started.
as_a_terminal='import os, signal, sys
os.setsid()
signal.pthread_sigmask(signal.SIG_SETMASK, [])
for number in signal.valid_signals() - {signal.SIGKILL, signal.SIGSTOP}:
    try:
        signal.signal(number, signal.SIG_DFL)
    except (OSError, ValueError):
        pass
os.execvp(sys.argv[1], sys.argv[1:])'
# SIGHUP to a process group twice, as a closing terminal sends it, first
# itself and then through the shell; 0.2 ms apart, within the time that a
# trap's first command takes.
hang_up_twice='import os, signal, sys, time
group = int(sys.argv[1])
os.killpg(group, signal.SIGHUP)
sent = time.perf_counter()
while time.perf_counter() - sent < 0.0002:
    pass
os.killpg(group, signal.SIGHUP)'

failed=()
# problem <what>: a way in which the case does not hold.
problem() {
  echo "release_test.sh: $name: $*" >&2
  held=""
}

# await <pattern> <tagged>...: waits until a line of the release's output
# matches the extended regular expression, and the tagged processes of
# those kinds run. Leaves the step that the line begins in `step`. Fails if
# the release ends first, or after 15 minutes.
await() {
  local line="" kinds=("${@:2}") kind began=$SECONDS missing
  while :; do
    line=$(grep -m1 -E "$1" "$case_dir/out" || true)
    if [ -n "$line" ]; then
      tagged
      missing=""
      for kind in "${kinds[@]}"; do
        [[ " ${found[*]} " == *" $tag-$kind "* ]] || missing=yes
      done
      [ -n "$missing" ] || break
    fi
    if ended "$release_pid"; then
      collect
      problem "the release ended with status $status before it showed /$1/" \
        "and ran the tagged processes ($(cat "$case_dir/err"))"
      return 1
    fi
    if ((SECONDS - began > 900)); then
      problem "15 minutes passed before the release showed /$1/" \
        "and ran the tagged processes"
      return 1
    fi
    nap
  done
  step=${line#== }
  step=${step% (*}
}

# run_case <name> <expected status> <pattern> <stop>...: starts the
# release, awaits the line and the tagged processes, runs the stop, and
# checks what is left. With `hang`, the planted timeout's process is awaited
# too; with `through_reader`, the output goes through the reader's pipe;
# with `with_tests`, the release runs its tests and the line alone is
# awaited.
run_case() {
  name=$1
  local expected=$2 pattern=$3 now sent options=(--no-tests)
  local kinds=(cleared session)
  shift 3
  held=yes
  case_dir=$work/${name//[^a-z]/-}
  mkdir -p "$case_dir/dir" "$case_dir/tmp"
  rm -f "$work/started"
  [ -z "${hang-}" ] || kinds+=(hang)
  # With its tests, the release stops itself, and has ended its tagged
  # processes before the check could see them.
  if [ -n "${with_tests-}" ]; then
    options=()
    kinds=()
  fi
  git clone -q "$root" "$case_dir/clone"
  if [ -n "${through_reader-}" ]; then
    mkfifo "$case_dir/pipe"
    cat <"$case_dir/pipe" >"$case_dir/out" &
    reader_pid=$!
    exec {output}>"$case_dir/pipe"
    : >"$case_dir/err"
  else
    exec {output}>"$case_dir/out"
  fi
  (
    cd "$case_dir"
    if [ -n "${through_reader-}" ]; then
      exec 2>&1
    else
      exec 2>err
    fi
    PATH=$plants:$PATH TMPDIR=$case_dir/tmp exec python3 -c "$as_a_terminal" \
      clone/packaging/release.sh "${options[@]}" dir
  ) </dev/null >&"$output" &
  release_pid=$!
  session_id=$release_pid
  exec {output}>&-
  if await "$pattern" "${kinds[@]}"; then
    now
    sent=$now
    "$@"
    if ends_within 10; then
      now
      if [ "$status" != "$expected" ]; then
        problem "it ended with status $status, not $expected"
      fi
      printf '%s: ended %d ms after the stop, status %s\n' "$name" \
        $(((now - sent) / 1000)) "$status"
    else
      problem "it still ran 10 s after the stop"
    fi
    check_left
  fi
  end_case
  if [ -z "$held" ]; then
    failed+=("$name")
    if [ -n "${through_reader-}" ]; then
      echo "-- what its reader got of its output and error output:" >&2
      cat "$case_dir/out" >&2
    else
      echo "-- its error output:" >&2
      cat "$case_dir/err" >&2
    fi
  else
    echo "$name: held"
  fi
  rm -rf "$case_dir"
}

# check_left: what the stopped release left.
check_left() {
  local listed left process said
  # Else no tagged process could be left.
  [ -s "$work/started" ] || problem "the planted cmake never ran"
  if [ -n "${through_reader-}" ]; then
    echo "$name: its \"stopped at\" line went to the reader that had gone: not checked"
  elif ! awk -v line="release.sh: stopped at $step" '
      index($0, line) == 1 && substr($0, length(line) + 1, 1) ~ /^([,:]|)$/ {
        found = 1
      }
      END { exit !found }' "$case_dir/err"; then
    problem "its error output has no line 'release.sh: stopped at $step'"
  fi
  listed=$(ls -A "$case_dir/dir" 2>&1 || true)
  [ -z "$listed" ] || problem "DIR holds: $listed"
  listed=$(ls -A "$case_dir/tmp" 2>&1 || true)
  [ -z "$listed" ] || problem "TMPDIR holds: $listed"
  tagged
  left=("${found[@]}")
  ((${#found[@]} == 0)) || problem "still running: ${found[*]}"
  in_session "$session_id"
  left+=("${found[@]}")
  ((${#found[@]} == 0)) || problem "still running in its session: ${found[*]}"
  if [ -n "${refused-}" ] && [ -z "${through_reader-}" ]; then
    grep -q '^release.sh: no PID namespace of its own here' "$case_dir/err" ||
      problem "it did not say that it had no namespace"
    said=$(grep '^release.sh: what it started still runs' "$case_dir/err" || true)
    local -A seen=()
    for process in "${left[@]}"; do
      [ -z "${seen[${process%% *}]-}" ] || continue
      seen[${process%% *}]=yes
      grep -qw -- "${process%% *}" <<<"$said" ||
        problem "it did not name what it left running: $process"
    done
  fi
}

# refused <what> <argument>...: release.sh must refuse the arguments before
# any work, with a line that names what it refused, its usage line and
# where more is said, status 2, and nothing made where it was run.
refused() {
  local what=$1 status=0 shown
  shift
  shown=$(printf ' %q' "$@")
  mkdir "$work/refused"
  (cd "$work/refused" && timeout 60 "$root/packaging/release.sh" "$@") \
    </dev/null >"$work/refused.out" 2>"$work/refused.err" || status=$?
  printf '%s\n' "$root/packaging/release.sh: $what" \
    "usage: packaging/release.sh [--no-tests] [--sign KEY] [--] DIR" \
    "$root/packaging/release.sh --help says more" >"$work/refusal"
  if [ "$status" != 2 ] || [ -s "$work/refused.out" ] ||
    ! cmp -s "$work/refusal" "$work/refused.err" ||
    [ -n "$(ls -A "$work/refused")" ]; then
    echo "release_test.sh: release.sh$shown ended with status $status, not 2, or said otherwise than it must, or made something:" >&2
    cat "$work/refused.out" "$work/refused.err" >&2
    failed+=("refusal of$shown")
  fi
  rm -rf "$work/refused"
}
refused "no such option: '--bogus'" --bogus dir
refused "one DIR, not a second: 'two'" one two
refused "no DIR given" --
refused "no DIR given" --no-tests
refused "one DIR, not a second: '-x'" dir -- -x
refused "--sign needs a KEY" dir --sign

# A key that gpg cannot sign with stops the release within seconds, before
# any build, with status 1 and a line that names the key, and DIR empty.
mkdir "$work/no-key" "$work/no-key/dir"
no_key=0000000000000000000000000000000000000000
status=0
(cd "$work/no-key" && GNUPGHOME=$work/no-key timeout 60 \
  "$root/packaging/release.sh" --sign "$no_key" dir) </dev/null \
  >"$work/no-key.out" 2>"$work/no-key.err" || status=$?
if [ "$status" != 1 ] || ! grep -q "release.sh: gpg cannot sign with the key $no_key" "$work/no-key.err" ||
  [ -n "$(ls -A "$work/no-key/dir")" ] || grep -q ': build (' "$work/no-key.out"; then
  echo "release_test.sh: a release with a key that does not exist ended with status $status, not 1, or without naming the key, or built, or left something in DIR:" >&2
  cat "$work/no-key.out" "$work/no-key.err" >&2
  failed+=("the key that does not exist")
fi

# The stops, each a command that runs once the line has shown.
stop_group() { kill -s "$1" -- "-$release_pid"; }
stop_script() { kill -s "$1" "$release_pid"; }
hang_up() { python3 -c "$hang_up_twice" "$release_pid"; }
reader_gone() {
  kill -KILL "$reader_pid"
  wait "$reader_pid" 2>/dev/null || true
  reader_pid=""
  stop_group HUP
}
no_stop() { :; }

build='^== linux-musl: build \('
for refused in "" yes; do
  rm -f "$plants/unshare"
  suffix=""
  if [ -n "$refused" ]; then
    plant unshare 'echo "unshare: unshare failed: Operation not permitted" >&2
exit 1'
    suffix=" (no namespace)"
  fi
  for letter in "${cases[@]}"; do
    rm -f "$plants/timeout" "$plants/ctest"
    case $letter in
    a) run_case "a$suffix" 130 "$build" stop_group INT ;;
    b)
      plant timeout "exec -a $tag-hang $(printf %q "$sleep_path") 1000"
      hang=yes run_case "b$suffix" 129 '^== .*: the dialogue \(' hang_up
      ;;
    c) run_case "c$suffix" 143 "$build" stop_script TERM ;;
    d) through_reader=yes run_case "d$suffix" 129 "$build" reader_gone ;;
    e)
      plant ctest 'echo "the planted ctest fails" >&2
exit 1'
      with_tests=yes run_case "e$suffix" 1 '^== linux-musl: tests \(' no_stop
      ;;
    esac
  done
done

if ((${#failed[@]} > 0)); then
  echo "release_test.sh: the release did not stop as it must in: ${failed[*]}" >&2
  exit 1
fi
echo "release_test.sh: every case held, with a namespace and without: ${cases[*]}"
