#!/bin/sh
# A program that runs wherever the C library does: it may need no shared
# library but the C library and its loader, glibc's or musl's; a static
# program needs none.
#   needs_c_library_only.sh <readelf> <program>
set -eu
readelf=$1
program=$2

# readelf fails on a missing file and on one that is not ELF.
if ! header=$("$readelf" -h "$program"); then
  echo "$program: readelf cannot read it"
  exit 1
fi
if ! dynamic=$("$readelf" -d "$program"); then
  echo "$program: readelf cannot read its dynamic section"
  exit 1
fi
# A program is an executable, or a shared object marked PIE (which GNU
# readelf shows as a position-independent executable, LLVM's does not).
case $header in
*'Type:'*'EXEC ('*) ;;
*'Type:'*'DYN ('*)
  if ! printf '%s\n' "$dynamic" | grep -q '(FLAGS_1).* PIE'; then
    echo "$program: a shared library, not a program"
    exit 1
  fi
  ;;
*)
  echo "$program: not a program"
  exit 1
  ;;
esac
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
# glibc: libc.so.6 and ld-linux*.so.2 or ld64.so.*; musl: libc.so (Debian)
# or libc.musl-<cpu>.so.1 (Alpine), which is its loader too.
others=$(printf '%s\n' "$needed" |
  grep -Ev '^(libc\.so(\.[0-9]+)?|libc\.musl-[a-z0-9_]+\.so\.1|ld-[a-z0-9_.-]+\.so\.[0-9]+|ld64\.so\.[0-9]+|)$' || true)
if [ -n "$others" ]; then
  printf '%s needs, besides the C library:\n%s\n' "$program" "$others"
  exit 1
fi
