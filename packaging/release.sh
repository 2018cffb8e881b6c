#!/usr/bin/env bash
# Makes a release of numcheck: packaging/release.sh --help.
set -euo pipefail
# Inside $(...) too: no result is taken from a command that failed.
shopt -s inherit_errexit

usage() {
  cat <<'USAGE'
usage: packaging/release.sh [--no-tests] DIR

Makes a release of numcheck in DIR, which must be new or empty: every file
that it ships, each built in a clean build directory under build/release/,
tested there, and checked as a user gets it:
  numcheck-VERSION-linux-CPU.tar.gz  the static program for any Linux, for
                                     each CPU as `uname -m` names it there:
                                     x86_64, aarch64, armv7l, i686
  numcheck_VERSION_amd64.deb         for Debian and its derivatives
  numcheck-VERSION-1.x86_64.rpm      for Fedora, openSUSE and their kin
  numcheck-VERSION-win64.zip         for 64-bit Windows
  SHA256SUMS                         the SHA-256 sum of each of them
Every file, and every file in each, is dated at the commit, or at
SOURCE_DATE_EPOCH where that is set: the same commit gives the same bytes
from any clone, in any directory, made by any user, whatever their
environment. The work tree must have no change that git status shows.

  --no-tests  leave out the builds' test suites, for a run right after
              them; the files are checked all the same

Any failure, and SIGINT, SIGTERM, SIGHUP or SIGPIPE, stops the release at
once with a line that names the step, ends all that it started and leaves
DIR empty; a stop by a signal ends by that signal. Nothing that its tools
make for their own use stays outside DIR and build/release/. All that it
starts runs in a PID namespace of its own. Where the system refuses one,
it says so, and ends what descends from it, orphans too, which it adopts
(with python3); not what something else starts for it, such as a service,
nor a process hidden from its user, nor one that forks on and on. It names
each process that it started and could not end.
USAGE
}
usage_error() {
  usage | sed -n 1p >&2
  echo "$0 --help says more" >&2
  exit 2
}
tests=ON
dir_given=""
for argument; do
  case $argument in
  -h | --help)
    usage
    exit 0
    ;;
  --no-tests) tests=OFF ;;
  -*) usage_error ;;
  *)
    [ -z "$dir_given" ] || usage_error
    dir_given=$argument
    ;;
  esac
done
[ -n "$dir_given" ] || usage_error

# The tools see an environment of the script's own, so that nothing a user
# has set (compilers and their flags, CMake's variables, DESTDIR,
# TAR_OPTIONS, GZIP, ZIPOPT, a HOME with tools' settings, a library to
# preload) reaches the bytes. Kept: where the tools are, where the work
# directory goes, how many builds run at once, a SOURCE_DATE_EPOCH that was
# given, a clock that faketime fakes (its FAKETIME, and only beside it its
# library in LD_PRELOAD and its NO_FAKE_STAT, so that a check can show that
# no tool's clock reaches the bytes), and the word that the script has
# become an adopter (below). An environment that holds nothing else is the
# script's own already; any other is replaced, and the script runs again
# in it.
own_environment() {
  local name
  [ "${LC_ALL-}" = C ] && [ "${TZ-}" = UTC ] || return 1
  [ -n "${FAKETIME-}" ] || [ -z "${LD_PRELOAD-}${NO_FAKE_STAT-}" ] || return 1
  for name in $(compgen -e); do
    case $name in
    PATH | LC_ALL | TZ | TMPDIR | CMAKE_BUILD_PARALLEL_LEVEL | \
      SOURCE_DATE_EPOCH | FAKETIME | LD_PRELOAD | NO_FAKE_STAT | \
      NUMCHECK_RELEASE_ADOPTER | PWD | OLDPWD | SHLVL | _) ;;
    *) return 1 ;;
    esac
  done
}
if ! own_environment; then
  faked_clock=()
  if [ -n "${FAKETIME-}" ]; then
    faked_clock=("FAKETIME=$FAKETIME" ${LD_PRELOAD:+"LD_PRELOAD=$LD_PRELOAD"}
      ${NO_FAKE_STAT:+"NO_FAKE_STAT=$NO_FAKE_STAT"})
  fi
  exec env -i PATH="$PATH" LC_ALL=C TZ=UTC ${TMPDIR:+"TMPDIR=$TMPDIR"} \
    ${CMAKE_BUILD_PARALLEL_LEVEL:+"CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL"} \
    ${SOURCE_DATE_EPOCH:+"SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"} \
    "${faked_clock[@]}" bash "$0" "$@"
fi

# All that the release starts runs in a PID namespace of its own, where the
# script, run again, is process 1: once it has killed every other process
# there, or has ended, nothing that the release started still runs,
# whatever group, session or environment it took. Run as a user other than
# root, it takes a user namespace too, which maps that user to itself. Out
# here the script waits for it and passes on every signal that it gets, and
# unshare sends it SIGTERM if unshare itself is killed. Where the kernel
# refuses a namespace, the release runs here, as a child subreaper: the
# orphans of what it started become its own children, so that all it
# started descends from it, whatever group, session or environment it
# took, and its cleanup ends them all.
if [ $$ != 1 ]; then
  namespace=(unshare --pid --kill-child=SIGTERM)
  [ "$(id -u)" = 0 ] || namespace+=(--map-current-user)
  if refusal=$("${namespace[@]}" true 2>&1); then
    # In a process group of its own, where a terminal's signals reach it
    # only through this script, and with SIGINT at its default action,
    # which bash ignores in what it starts behind it otherwise. And in a
    # session of its own, with no controlling terminal, where nothing can
    # stop it for reading the terminal, or for writing there under `stty
    # tostop`. setsid does not fork, as the namespace's first process leads
    # no group: the script stays process 1.
    set -m
    "${namespace[@]}" setsid bash "$0" "$@" &
    inside=$!
    # Job control off again: with it, a stop of unshare would end each wait
    # below at once, and the loop would spin.
    set +m
    for signal in INT TERM HUP PIPE; do
      # shellcheck disable=SC2064 # the signal's name, set now
      trap "pkill -$signal -P $inside || true" "$signal"
    done
    # A trapped signal ends a wait early: wait again while unshare runs.
    while :; do
      status=0
      wait "$inside" || status=$?
      kill -0 "$inside" 2>/dev/null || break
    done
    # A stop by a signal ends by that signal here too, as its caller
    # expects: a shell's loop stops too.
    if ((status > 128)) && signal=$(kill -l "$status" 2>/dev/null); then
      trap - "$signal"
      kill -s "$signal" $$
    fi
    exit "$status"
  fi
  # Run again as an adopter, which keeps its process ID: the word in the
  # environment tells the script so, and no release that it may start.
  if [ "${NUMCHECK_RELEASE_ADOPTER-}" != $$ ]; then
    echo "release.sh: no PID namespace of its own here" \
      "(${refusal:-unshare failed}): the cleanup ends what descends from" \
      "the release, not what something else starts for it, nor a process" \
      "hidden from this user, nor one that forks on and on" >&2
    command -v python3 >/dev/null ||
      { echo "release.sh: python3 is missing: it adopts what the release starts" >&2; exit 1; }
    NUMCHECK_RELEASE_ADOPTER=$$ exec python3 -c 'import ctypes, os, sys
# PR_SET_CHILD_SUBREAPER, which the exec below keeps.
if ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0) != 0:
    sys.exit("release.sh: cannot adopt orphans: " + os.strerror(ctypes.get_errno()))
os.execvp(sys.argv[1], sys.argv[1:])' bash "$0" "$@"
  fi
fi

# No tool reads the caller's standard input. In the namespace, one that
# opens /dev/tty fails; without it, such a tool reaches the terminal.
exec </dev/null
# The script's own standard error, for the cleanup: a signal may stop the
# release while a step's output goes to a log.
exec {script_stderr}>&2

# How the release ends. bash runs the EXIT trap after a signal too, with $?
# at whatever the last command left, often 0: only `finished`, set at the
# one good end, tells a release in place from one that stopped.
finished=""
stopped_by=""  # the signal that stopped it, if one did
step="the check of the work tree"
out=""         # DIR
work=""        # the work directory, outside DIR
release=""     # the hidden directory in DIR where the files are made
placed=()      # the files whose rename into DIR has begun
finish() {
  local file cleaned=yes
  # A second signal, as a hangup brings from the terminal and then from the
  # shell, must not end the cleanup halfway.
  trap '' INT TERM HUP PIPE
  exec 2>&"$script_stderr"
  # Each part of the cleanup is tried, whatever failed before it.
  set +e
  # First what still runs, so that nothing writes where the rest removes.
  # bash reports each process of its own that a signal killed, a timed
  # step's too: here that is no news.
  end_started 3>&2 2>/dev/null
  if [ -z "$finished" ] && [ -n "$release" ]; then
    # A release is whole, or not there at all. A file in DIR is the
    # release's own once its rename has taken it from the hidden directory.
    for file in "${placed[@]}"; do
      [ -e "$release/$file" ] || rm -f "$out/$file" || cleaned=""
    done
    rm -rf "$release" || cleaned=""
  fi
  # The tools' own files go with it: their HOME and TMPDIR are in it.
  [ -z "$work" ] || rm -rf "$work"
  if [ -z "$finished" ]; then
    local why="release.sh: stopped at $step${stopped_by:+, by SIG$stopped_by}"
    if [ -z "$release" ]; then
      echo "$why" >&2
    elif [ -n "$cleaned" ]; then
      echo "$why: it left nothing in $out" >&2
    else
      echo "$why: what it could not remove is still in $out" >&2
    fi
  fi
  # Ended by the signal, as its caller expects: a shell's loop stops too.
  # Process 1 cannot be: its status, 128 and the signal's number, is
  # passed on as the signal by the script outside.
  if [ -n "$stopped_by" ] && [ $$ != 1 ]; then
    trap - "$stopped_by"
    kill -s "$stopped_by" $$
  fi
}
# end_started: ends every process that the release started and that still
# runs: SIGTERM first, which lets a release that this one started clean up
# after itself, then, for what is left after half a second, SIGKILL, until
# none is left. As process 1 of its namespace, it signals every other
# process there, and as their parent or their adopter, it reaps each.
if [ $$ = 1 ]; then
  end_started() {
    local tries=0
    kill -TERM -1 2>/dev/null || return 0
    while kill -0 -1 2>/dev/null; do
      if ((tries >= 55)); then
        echo "release.sh: what it started still runs after 5 s" >&3
        return 1
      fi
      ((tries++ < 5)) || kill -KILL -1 2>/dev/null
      sleep 0.1
    done
    wait
  }
else
  # Without a namespace, what the release started descends from the
  # script, its adopter: the processes and their parents are read from
  # /proc by bash alone, so that no command of the cleanup's own is among
  # them. Linux gives process IDs out in turn, so that one just ended is no
  # other's yet.
  descendants() {
    local file line pid parent
    local -A parents=()
    descended=()
    for file in /proc/[0-9]*/stat; do
      { read -r line <"$file"; } 2>/dev/null || continue
      pid=${file#/proc/}
      pid=${pid%/stat}
      # The name, in parentheses, may hold blanks: the state and the parent
      # follow the last parenthesis. A zombie has ended.
      # shellcheck disable=SC2086 # split into its fields
      set -- ${line##*) }
      [ "$1" = Z ] || parents[$pid]=$2
    done
    for pid in "${!parents[@]}"; do
      parent=${parents[$pid]}
      while [ -n "${parents[$parent]-}" ] && [ "$parent" != $$ ]; do
        parent=${parents[$parent]}
      done
      [ "$parent" != $$ ] || descended+=("$pid")
    done
  }
  end_started() {
    local tries=0 signal=TERM pid name left=()
    while :; do
      descendants
      if ((${#descended[@]} == 0)); then
        # Its own that have ended are reaped, and reported, here.
        wait
        return 0
      fi
      ((tries < 55)) || break
      ((tries++ < 5)) || signal=KILL
      kill -s "$signal" "${descended[@]}" 2>/dev/null
      sleep 0.1
    done
    # Named, so that whoever ran it can see to them: a process in
    # uninterruptible sleep outlives SIGKILL.
    for pid in "${descended[@]}"; do
      if read -r name 2>/dev/null <"/proc/$pid/comm"; then
        left+=("$pid ($name)")
      fi
    done
    echo "release.sh: what it started still runs after 5 s: ${left[*]}" >&3
    return 1
  }
fi
trap finish EXIT
# Every step runs behind the script (`behind`), whose wait for it gives way
# to a signal at once. Its first command ignores any further signal, such
# as the second hangup of a closing terminal, which would run it again
# inside the cleanup and end bash there. SIGPIPE comes when a reader of
# the script's output has gone (`| tee` in a terminal that closed).
for signal in INT TERM HUP PIPE; do
  # shellcheck disable=SC2064 # the signal's name and number, set now
  trap "trap '' INT TERM HUP PIPE; stopped_by=$signal; exit $((128 + $(kill -l "$signal")))" "$signal"
done
# Modes and zip's local times from the files alone, not from whoever runs it.
umask 022
root=$(cd "$(dirname "$0")/.." && pwd)

# The commit's files alone: a release of changes not committed, or of files
# that git does not track, could not be made again from its commit.
changes=$(git -C "$root" status --porcelain)
if [ -n "$changes" ]; then
  printf 'release.sh: the work tree has changes that are not committed, or files that git does not track:\n%s\n' \
    "$changes" >&2
  exit 1
fi

step="the check of DIR"
mkdir -p "$dir_given"
out=$(cd "$dir_given" && pwd)
listed=$(ls -A "$out")
if [ -n "$listed" ]; then
  echo "release.sh: $out is not empty" >&2
  exit 1
fi
cd "$root"
step="the project's version and time"
if [ -z "${SOURCE_DATE_EPOCH-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(numcheck VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "release.sh: CMakeLists.txt names no version" >&2
  exit 1
fi

step="the work directory"
work=$(mktemp -d)
# A HOME of its own, empty: no tool finds a user's settings there (rpm's
# macros, rpmlint's and lintian's). And the tools' temporary files, which go
# with the work directory: lintian and Wine's server leave theirs behind.
export HOME=$work/home TMPDIR=$work/tmp
mkdir "$HOME" "$TMPDIR"
# A full disk fails a file here, before any file is in place; a rename
# within one file system cannot fail half done.
step="the hidden directory in $out"
release=$(mktemp -d "$out/.release.XXXXXX")
started=$(date +%s)
# begin <step>: names the step that runs next, in a failure's report too.
begin() {
  step=$1
  echo "== $step ($(($(date +%s) - started)) s)"
}
# fail <message>: stops the release, saying why.
fail() {
  echo "release.sh: $*" >&2
  exit 1
}
# behind <command>...: runs the command behind the script and waits for it.
# bash acts on a trapped signal only once the command in front has ended,
# and a terminal's Ctrl-C misses a command that leads a process group of
# its own, as timeout does. A wait gives way to a signal at once, and the
# cleanup then ends the command.
behind() {
  "$@" &
  wait "$!"
}
# quietly <log> <command>...: runs the command behind, with its output in
# the log, shown only if it fails: GoogleTest's own code draws a warning
# from GCC 12 in the cross builds, which is not numcheck's.
quietly() {
  local log=$1
  shift
  if ! behind "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}

# build <preset>: configures, builds and tests the preset in a clean
# directory of its own, build/release/<preset>, which it leaves in `dir`.
build() {
  dir=build/release/$1
  begin "$1: configure"
  rm -rf "$dir" "$dir.log"
  mkdir -p "$dir"
  quietly "$dir.log" cmake --preset "$1" -B "$dir" -DNUMCHECK_TESTS="$tests" \
    --no-warn-unused-cli
  begin "$1: build"
  quietly "$dir.log" cmake --build "$dir"
  if [ "$tests" = ON ]; then
    begin "$1: tests"
    behind ctest --test-dir "$dir" --output-on-failure --no-tests=error
  fi
}

# stage <build directory>: installs the build, stripped, into a directory
# of the work directory named as CPack names the build's package, which it
# leaves in `name`.
stage() {
  begin "$(basename "$1"): install"
  name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' \
    "$1/CPackConfig.cmake")
  [ -n "$name" ] || fail "$1 names no package"
  quietly "$1.log" cmake --install "$1" --strip --prefix "$work/$name"
}

# The same dialogue for every program: the limits, signs, zeros, a number
# equal to 5 in its low 32 bits alone, an entry ended by the next one's sign,
# and an entry past the limit, which is answered with it and ends the
# dialogue before the 7.
printf '%s\n' '5 -9223372036854775808 +0042 4294967301 9223372036854775807' \
  '12-5 99999999999999999999 7' >"$work/dialogue"
prompt='Enter the number to check, or 0 to exit.'
printf '%s\n' 'Wonder if a number is 5?' "$prompt" '5 is 5.' "$prompt" \
  '-9223372036854775808 is not 5.' "$prompt" '42 is not 5.' "$prompt" \
  '4294967301 is not 5.' "$prompt" '9223372036854775807 is not 5.' "$prompt" \
  '12 is not 5.' "$prompt" '-5 is not 5.' "$prompt" \
  '9223372036854775807 is not 5.' "$prompt" >"$work/answers"
# Windows ends each line in CR LF.
sed 's/$/\r/' "$work/answers" >"$work/answers-crlf"

# timed <what> <input> <output> <error> <command>...: runs the command
# behind, with those standard streams, for a minute at most, since an
# emulator or Wine may run it, then ends it and its process group. Unless
# it ends with status 0 in time, it stops the release, naming it, with what
# it wrote on standard error. The streams are opened by the script, so that
# bash's own word on one that cannot be opened reaches the script's
# standard error; the inner braces keep bash's report of a command that a
# signal ended (timeout's SIGKILL at the limit ends timeout too) off it.
timed() {
  local what=$1 input=$2 output=$3 error=$4 status=0 began=$SECONDS
  shift 4
  { { timeout -k 5 60 "$@" <&4 >&5 2>&6 4<&- 5>&- 6>&-; } 2>/dev/null & } \
    4<"$input" 5>"$output" 6>"$error" ||
    fail "$what: its streams could not be opened"
  wait "$!" || status=$?
  if [ "$status" != 0 ]; then
    cat "$error" >&2
    if ((SECONDS - began >= 60)); then
      fail "$what did not end within 60 s"
    elif ((status > 128)); then
      fail "$what was ended by SIG$(kill -l "$status") after $((SECONDS - began)) s"
    fi
    fail "$what ended with status $status"
  fi
}

# answers <what> <answers file> <command>...: runs the command on the
# dialogue, timed. It must write exactly the answers, nothing on standard
# error, and end with status 0.
answers() {
  local what=$1 expected=$2
  shift 2
  begin "$what: the dialogue"
  timed "$what" "$work/dialogue" "$work/got" "$work/error" "$@"
  [ ! -s "$work/error" ] || fail "$what wrote on standard error: $(cat "$work/error")"
  if ! cmp "$expected" "$work/got"; then
    diff "$expected" "$work/got" >&2 || true
    fail "$what answers otherwise than it must (> what it wrote)"
  fi
}

# holds <what> <listing> <expected listing>: the listing of the archive or
# package, as "mode owner/group name" lines (zip: "mode name"), must be the
# expected one, no file missing and none extra.
holds() {
  sort "$3" >"$work/expected"
  sort "$2" >"$work/listed"
  if ! diff "$work/expected" "$work/listed" >&2; then
    fail "$1 holds otherwise than it must (< missing, > extra)"
  fi
}

# hardened <what> <build directory> <option>...: checks the hardening of
# what the build directory built, with those options of
# hardening_check.py, and stops the release where it does not hold.
hardened() {
  local what=$1 dir=$2
  shift 2
  begin "$what: hardening"
  if ! behind packaging/hardening_check.py "$@" "$dir" >"$work/hardening"; then
    cat "$work/hardening" >&2
    fail "$what is not hardened as it must be"
  fi
  grep -v '^src/' "$work/hardening"
}

# elf <program>: its ELF header, program headers and dynamic section, as
# readelf shows them, in `header`, `segments` and `dynamic`.
elf() {
  header=$(readelf -h "$1")
  segments=$(readelf -l "$1")
  dynamic=$(readelf -d "$1")
}

# tarball <name>: the tarball of the staged directory <name>.
tarball() {
  tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --directory="$work" "$1" |
    gzip -9n >"$release/$1.tar.gz"
}

# zip_of <name>: the zip of the staged directory <name>, in sorted order.
zip_of() {
  cd "$work"
  find "$1" -type f | sort | zip -X -D -q -@ "$release/$1.zip"
}

# The static program for any Linux: <preset> <CPU> <readelf's name of it>.
statics=(
  "linux-musl x86_64 Advanced Micro Devices X86-64"
  "linux-musl-aarch64 aarch64 AArch64"
  "linux-musl-armhf armv7l ARM"
  "linux-musl-i686 i686 Intel 80386"
)
for static in "${statics[@]}"; do
  read -r preset cpu machine <<<"$static"
  build "$preset"
  stage "$dir"
  [ "$name" = "numcheck-$version-linux-$cpu" ] ||
    fail "$preset makes $name, not a program for $cpu"
  program=$work/$name/bin/numcheck
  hardened "$name" "$dir" --guide --fortify 3 --program "$program"
  begin "$name: a static program"
  elf "$program"
  grep -q "Machine: *$machine\$" <<<"$header" ||
    fail "$program is not a program for $machine"
  grep -q 'FLAGS_1.*PIE' <<<"$dynamic" ||
    fail "$program is not position independent"
  [[ $segments != *INTERP* ]] ||
    fail "$program names a loader: it is not static"
  [[ $dynamic != *NEEDED* ]] ||
    fail "$program needs a library: it is not static"
  if [ -x "$dir/run-target" ]; then
    answers "$name" "$work/answers" "$dir/run-target" "$program"
  elif [ "$(id -u)" = 0 ]; then
    # In a root that holds the program and nothing else.
    mkdir "$work/root"
    cp "$program" "$work/root/"
    answers "$name, alone in its root" "$work/answers" \
      chroot "$work/root" /numcheck
    rm -r "$work/root"
  else
    answers "$name" "$work/answers" "$program"
    echo "release.sh: skipped: the run in a root of its own needs root" >&2
  fi
  begin "$name.tar.gz"
  behind tarball "$name"
  begin "$name.tar.gz: contents"
  tar --list --verbose --numeric-owner --file="$release/$name.tar.gz" |
    awk '{ print $1, $2, $6 }' >"$work/listing"
  sed "s|@|$name|" >"$work/contents" <<'CONTENTS'
drwxr-xr-x 0/0 @/
drwxr-xr-x 0/0 @/bin/
-rwxr-xr-x 0/0 @/bin/numcheck
drwxr-xr-x 0/0 @/share/
drwxr-xr-x 0/0 @/share/doc/
drwxr-xr-x 0/0 @/share/doc/numcheck/
-rw-r--r-- 0/0 @/share/doc/numcheck/LICENSE
-rw-r--r-- 0/0 @/share/doc/numcheck/README.md
-rw-r--r-- 0/0 @/share/doc/numcheck/changelog.gz
-rw-r--r-- 0/0 @/share/doc/numcheck/copyright
drwxr-xr-x 0/0 @/share/man/
drwxr-xr-x 0/0 @/share/man/man1/
-rw-r--r-- 0/0 @/share/man/man1/numcheck.1.gz
CONTENTS
  holds "$name.tar.gz" "$work/listing" "$work/contents"
done

wine=$root/build/release/windows/run-wine
build windows
stage "$dir"
[ "$name" = "numcheck-$version-win64" ] ||
  fail "windows makes $name, not numcheck-$version-win64"
# Wine's start has its own limit, in that script; the dialogue has its
# minute.
# The guide's flags and the C++ library's assertions; Windows goes without
# _FORTIFY_SOURCE (cmake/hardening.cmake says why).
hardened "$name" "$dir" --guide
begin "$name: start Wine"
behind tests/start_wine_services.sh "$wine"
answers "$name" "$work/answers-crlf" "$wine" "$work/$name/numcheck.exe"
begin "$name: stop Wine"
timed "Wine's stop" /dev/null /dev/null "$work/error" "$wine" --stop
begin "$name.zip"
# zip keeps the files' own times, in local time (here UTC), in steps of
# two seconds: an odd second becomes the next even one, in every build.
find "$work/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
behind zip_of "$name"
begin "$name.zip: contents"
zipinfo "$release/$name.zip" | awk '/^[-d]/ { print $1, $9 }' \
  >"$work/listing"
sed "s|@|$name|" >"$work/contents" <<'CONTENTS'
-rw-r--r-- @/LICENSE
-rw-r--r-- @/README.md
-rwxr-xr-x @/numcheck.exe
CONTENTS
holds "$name.zip" "$work/listing" "$work/contents"

build packages
deb=numcheck_${version}_amd64.deb
rpm=numcheck-$version-1.x86_64.rpm
begin "$deb and $rpm: package"
packages() {
  cd "$dir"
  quietly cpack.log cpack -G DEB
  quietly cpack.log cpack -G RPM
}
behind packages
mv "$dir/$deb" "$dir/$rpm" "$release/"
deb=$release/$deb
rpm=$release/$rpm

begin "$(basename "$deb"): contents"
dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }' >"$work/listing"
cat >"$work/contents" <<'CONTENTS'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/numcheck
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/numcheck/
-rw-r--r-- root/root ./usr/share/doc/numcheck/README.md
-rw-r--r-- root/root ./usr/share/doc/numcheck/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/numcheck/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/numcheck.1.gz
CONTENTS
holds "$(basename "$deb")" "$work/listing" "$work/contents"
begin "$(basename "$deb"): unpack"
behind dpkg-deb --extract "$deb" "$work/deb"
program=$work/deb/usr/bin/numcheck
answers "$(basename "$deb")" "$work/answers" "$program"
hardened "$(basename "$deb")" "$dir" --guide --fortify 3 --program "$program"
begin "$(basename "$deb"): lintian"
# Run as root, lintian first says that it should not be: that line is
# expected. Its one informational tag is the compiler's .comment section.
behind lintian --pedantic -I --fail-on error,warning "$deb" >"$work/lintian" || {
  cat "$work/lintian" >&2
  fail "lintian finds errors or warnings in $(basename "$deb")"
}
cat "$work/lintian"
if grep -q hardening "$work/lintian"; then
  fail "lintian finds the program not hardened"
fi

# The program's build ID names the link that the .rpm has to it.
begin "$(basename "$rpm"): unpack"
mkdir "$work/rpm"
unpack_rpm() {
  cd "$work/rpm"
  rpm2cpio "$rpm" | cpio --extract --make-directories --quiet
}
behind unpack_rpm
program=$work/rpm/usr/bin/numcheck
build_id=$(readelf -n "$program" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
[ -n "$build_id" ] || fail "$program has no build ID"
begin "$(basename "$rpm"): contents"
rpm --query --list --verbose --package "$rpm" |
  awk '{ print $1, $3 "/" $4, $9, $10, $11 }' | sed 's/ *$//' >"$work/listing"
sed "s|<id>|${build_id:0:2}|; s|<rest>|${build_id:2}|" >"$work/contents" <<'CONTENTS'
-rwxr-xr-x root/root /usr/bin/numcheck
drwxr-xr-x root/root /usr/lib/.build-id
drwxr-xr-x root/root /usr/lib/.build-id/<id>
lrwxrwxrwx root/root /usr/lib/.build-id/<id>/<rest> -> ../../../../usr/bin/numcheck
drwxr-xr-x root/root /usr/share/doc/numcheck
-rw-r--r-- root/root /usr/share/doc/numcheck/LICENSE
-rw-r--r-- root/root /usr/share/doc/numcheck/README.md
-rw-r--r-- root/root /usr/share/doc/numcheck/changelog.gz
-rw-r--r-- root/root /usr/share/doc/numcheck/copyright
-rw-r--r-- root/root /usr/share/man/man1/numcheck.1.gz
CONTENTS
holds "$(basename "$rpm")" "$work/listing" "$work/contents"
answers "$(basename "$rpm")" "$work/answers" "$program"
begin "$(basename "$rpm"): rpmlint"
# rpmlint fails the unsigned package: a signature is the distributor's. Any
# other error fails here, and so does any warning but these: no URL
# (numcheck has no home page); no-manual-page-for-binary, which rpmlint 2.4
# gives every program, as it looks for a page named after the manual's
# section instead of the program; and two that come from Debian's rpmlint
# settings, not the package: manual pages compressed with gzip, not bzip2,
# and no list of known licenses to find MIT in.
behind rpmlint "$rpm" >"$work/rpmlint" 2>&1 || true
grep -q '1 packages and 0 specfiles checked' "$work/rpmlint" || {
  cat "$work/rpmlint" >&2
  fail "rpmlint did not check $(basename "$rpm")"
}
sed -n 's/^[^ ]*: \([EW]\): \([^ ]*\).*/\1 \2/p' "$work/rpmlint" |
  sort >"$work/found"
sort >"$work/known" <<'KNOWN'
E no-signature
W invalid-license
W manpage-not-compressed
W no-manual-page-for-binary
W no-url-tag
KNOWN
if ! diff "$work/known" "$work/found" >&2; then
  cat "$work/rpmlint" >&2
  fail "rpmlint finds what it did not (>) or no longer (<)"
fi

begin "SHA256SUMS"
(
  cd "$release"
  sha256sum -- * >SHA256SUMS
  touch -d "@$SOURCE_DATE_EPOCH" -- *
  sha256sum --check --strict --quiet SHA256SUMS
)
# Exactly the files that a release ships, no more and no fewer.
begin "the release: contents"
ls -A "$release" >"$work/listing"
printf '%s\n' "numcheck-$version-linux-x86_64.tar.gz" \
  "numcheck-$version-linux-aarch64.tar.gz" \
  "numcheck-$version-linux-armv7l.tar.gz" \
  "numcheck-$version-linux-i686.tar.gz" "numcheck_${version}_amd64.deb" \
  "numcheck-$version-1.x86_64.rpm" "numcheck-$version-win64.zip" \
  SHA256SUMS >"$work/contents"
holds "the release" "$work/listing" "$work/contents"
begin "the release: into $out"
while read -r -u 3 file; do
  placed+=("$file")
  # Never over a file that the release did not make: renameat2 with
  # RENAME_NOREPLACE, which leaves both in place if DIR has one by the name.
  mv --no-clobber --no-target-directory "$release/$file" "$out/$file"
  [ ! -e "$release/$file" ] ||
    fail "$out/$file appeared while the release was made; it is left as it was"
done 3<"$work/listing"
rmdir "$release"
finished=yes
ls -l "$out"
