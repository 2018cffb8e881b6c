#!/bin/sh
# numcheck.exe under Wine, writing to a character device, where the C runtime
# would pass a buffered stream on in pieces: each line must still leave in one
# write call, in CR LF.
#   write_calls_under_wine.sh <run-wine> <numcheck.exe>
set -eu
if ! command -v strace >/dev/null; then
  echo "strace is not installed: skipped"
  exit 77
fi
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
printf '1\n5\n0\n' |
  strace -f -qq -e trace=write -e signal=none -o "$trace" "$1" "$2" >/dev/null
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
