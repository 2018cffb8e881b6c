#!/usr/bin/env bash
# Runs every example of README.md's Usage and of the manual page's EXAMPLES
# on the built program, and compares what it writes, byte for byte, with
# what the example shows.
#   docs_examples.sh <source directory> <command that runs numcheck>...
# An example is a line "$ command" and the lines after it, up to the next
# such line or the end of its block. Where the command is the program
# alone, it is a session at a terminal: the line after each prompt line
# is typed, and the others are the program's. Any other command runs in
# bash, with `numcheck` (or README's build/default/numcheck) as the built
# program; its standard output and error are compared, in the order they
# come, with the lines shown. Names the file, the example's first line and
# the first line that differs, and ends with status 1, where one does not
# hold.
set -euo pipefail
shopt -s inherit_errexit
source_dir=$1
shift
numcheck_command=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The examples of each file, one "$ " line and its transcript after
# another; a line "@ <file>" opens each file's.
{
  echo "@ README.md"
  awk '
    /^## / { inside = ($0 == "## Usage") }
    inside && /^```text$/ { block = 1; next }
    block && /^```$/ { block = 0; print "#"; next }
    block' "$source_dir/README.md"
  echo "@ man/numcheck.1"
  # The few escapes that the examples use, and no other: one more would
  # stop the check, not pass unread.
  awk '
    /^\.SH / { inside = ($0 == ".SH EXAMPLES") }
    inside && /^\.nf$/ { block = 1; next }
    block && /^\.fi$/ { block = 0; print "#"; next }
    block {
      gsub(/\\\(aq/, "\047"); gsub(/\\-/, "-"); gsub(/\\e/, "\\")
      print
    }' "$source_dir/man/numcheck.1"
} >"$work/examples"

failures=0
examples=0
# numcheck: the built program, for the examples' commands.
numcheck_function="numcheck() { $(printf '%q ' "${numcheck_command[@]}") \"\$@\"; }"

# check <file> <command> <transcript file>: runs one example.
check() {
  local file=$1 command=$2 shown=$3 prompt status=0 found line
  examples=$((examples + 1))
  : >"$work/input"
  : >"$work/expected"
  if [[ $command =~ ^(build/default/)?numcheck$ ]]; then
    prompt=$(sed -n 2p "$shown")
    awk -v prompt="$prompt" -v input="$work/input" '
      typed { print > input; typed = 0; next }
      { print }
      $0 == prompt { typed = 1 }' "$shown" >"$work/expected"
    "${numcheck_command[@]}" <"$work/input" >"$work/got" 2>&1 || status=$?
    [ "$status" = 0 ] || echo "with status $status" >>"$work/got"
  else
    cp "$shown" "$work/expected"
    bash -c "$numcheck_function; ${command//build\/default\/numcheck/numcheck}" \
      </dev/null >"$work/got" 2>&1 || true
  fi
  if ! found=$(cmp "$work/expected" "$work/got" 2>&1); then
    failures=$((failures + 1))
    # cmp names the line that differs, or the last one that both have.
    line=$(sed -n 's/.*, line \([0-9]*\).*/\1/p' <<<"$found")
    [[ $line =~ ^[0-9]+$ ]] || line=0
    [[ $found != *EOF* ]] || line=$((line + 1))
    printf '%s: the example "$ %s" differs at line %s of what it writes:\n  shown: %s\n  got:   %s\n' \
      "$file" "$command" "$line" \
      "$(sed -n "${line}p" "$work/expected")" "$(sed -n "${line}p" "$work/got")"
  fi
}

file=""
command=""
while IFS= read -r line; do
  case $line in
  "@ "*)
    file=${line#@ }
    ;;
  "$ "* | "#")
    [ -z "$command" ] || check "$file" "$command" "$work/shown"
    command=""
    if [ "$line" != "#" ]; then
      command=${line#\$ }
      : >"$work/shown"
    fi
    ;;
  *)
    if [ -z "$command" ]; then
      echo "$file: a line of an example before its command: $line"
      failures=$((failures + 1))
    else
      printf '%s\n' "$line" >>"$work/shown"
    fi
    ;;
  esac
done <"$work/examples"

# Each file has examples: a section that lost its name would show none.
for file in README.md man/numcheck.1; do
  if ! grep -q -- "^\$ " <(sed -n "/^@ ${file//\//\\/}\$/,/^@ /p" "$work/examples"); then
    echo "$file: no example found"
    failures=$((failures + 1))
  fi
done
if [ "$failures" != 0 ]; then
  exit 1
fi
echo "docs_examples.sh: each of the $examples examples holds"
