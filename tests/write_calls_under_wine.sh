#!/bin/sh
# numcheck.exe under Wine, writing to a character device, where the C runtime
# would pass a buffered stream on in pieces: each line must still leave in one
# write call, in CR LF. A run that does not end within the patience of a wait
# under Wine, or writes without end, fails at once.
#   write_calls_under_wine.sh <run-wine> <numcheck.exe>
set -eu
if ! command -v strace >/dev/null; then
  echo "strace is not installed: skipped"
  exit 77
fi
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
# Wine's services start first, untraced: started under strace, they would
# keep it waiting for them to end.
"$(dirname "$0")/start_wine_services.sh" "$1"
# The trace stops at a megabyte or two (ulimit counts in blocks of 512 or
# 1024 bytes, as the shell has it): SIGXFSZ ends strace. What it leaves
# running, Wine's services end when the tests are done.
ulimit -f 2048
status=0
printf '1\n5\n0\n' | timeout -k 10 60 \
  strace -f -qq -e trace=write -e signal=none -o "$trace" "$1" "$2" \
  >/dev/null || status=$?
case $status in
0) ;;
124 | 137)
  echo "numcheck.exe did not end within 60 s"
  exit 1
  ;;
153)
  echo "numcheck.exe went on writing: the trace of its calls grew past its limit"
  exit 1
  ;;
*)
  echo "numcheck.exe, or strace, ended with status $status"
  exit 1
  ;;
esac
# Wine's own writes go elsewhere; numcheck's are those that carry its lines.
got=$(grep -E 'write\([0-9]+, "(Wonder|Enter|-?[0-9]+ is)' "$trace" |
  sed -E 's/^[0-9]+ +write\([0-9]+, //; s/ +=/ =/')
expected='"Wonder if a number is 5?\r\n", 26) = 26
"Enter the number to check, or 0 "..., 42) = 42
"1 is not 5.\r\n", 13) = 13
"Enter the number to check, or 0 "..., 42) = 42
"5 is 5.\r\n", 9) = 9
"Enter the number to check, or 0 "..., 42) = 42'
if [ "$got" != "$expected" ]; then
  printf 'expected these write calls:\n%s\ngot:\n%s\n' "$expected" "$got"
  exit 1
fi
