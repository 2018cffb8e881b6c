#!/bin/sh
# A Windows program to ship alone: it may import no DLL but the system's own,
# kernel32 and the C runtime.
#   imports_system_dlls_only.sh <objdump> <program.exe>
set -eu
imports=$("$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort)
if [ "$imports" != "$(printf 'KERNEL32.dll\nmsvcrt.dll')" ]; then
  printf 'imports, besides the system'"'"'s own:\n%s\n' "$imports"
  exit 1
fi
