#!/bin/sh
# A program that runs wherever the C library does: it may need no shared
# library but the C library and the dynamic loader.
#   needs_c_library_only.sh <readelf> <program>
set -eu
needed=$("$1" -d "$2" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
others=$(printf '%s\n' "$needed" | grep -Ev '^(libc\.so\..*|ld-.*\.so\..*|ld64\.so\..*)$' || true)
if [ -n "$others" ]; then
  printf 'needs, besides the C library:\n%s\n' "$others"
  exit 1
fi
