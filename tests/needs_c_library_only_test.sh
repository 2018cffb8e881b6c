#!/bin/sh
# The C-library check must fail on what it exists to catch: each case runs it
# against a readelf that tells what a kind of file would show, or against
# the real one on a file at hand, and compares its exit status.
#   needs_c_library_only_test.sh <needs_c_library_only.sh> <readelf>
set -eu
check=$1
readelf=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fake <name> <type> <dynamic section>: a readelf that shows a program of
# that type and dynamic section, whatever file it is given.
fake() {
  cat >"$work/$1" <<FAKE
#!/bin/sh
case \$1 in
-h) printf '  Type:                              %s\n' '$2' ;;
-d) printf '%s\n' '$3' ;;
esac
FAKE
  chmod +x "$work/$1"
}
# needs <library>...: the dynamic section of a PIE that needs them.
needs() {
  printf ' 0x0000000000000001 (NEEDED)             Shared library: [%s]\n' "$@"
  echo ' 0x000000006ffffffb (FLAGS_1)            Flags: NOW PIE'
}
pie='DYN (Position-Independent Executable file)'
fake glibc "$pie" "$(needs libc.so.6 ld-linux-x86-64.so.2)"
fake glibc_llvm 'DYN (Shared object file)' "$(needs libc.so.6)"
fake glibc_arm 'EXEC (Executable file)' "$(needs libc.so.6 ld-linux-armhf.so.3)"
fake musl_debian "$pie" "$(needs libc.so)"
fake musl_alpine "$pie" "$(needs libc.musl-x86_64.so.1)"
fake static 'EXEC (Executable file)' 'There is no dynamic section in this file.'
fake static_pie "$pie" ' 0x000000006ffffffb (FLAGS_1)            Flags: NOW PIE'
fake cxx_runtime "$pie" "$(needs libstdc++.so.6 libc.so.6)"
fake libc_lookalike "$pie" "$(needs libc.so.6 libcrypt.so.1)"
fake shared_library 'DYN (Shared object file)' \
  ' 0x0000000000000001 (NEEDED)             Shared library: [libc.so.6]'
fake object 'REL (Relocatable file)' 'There is no dynamic section in this file.'
printf '#!/bin/sh\nexit 1\n' >"$work/failing"
# shellcheck disable=SC2016 # $1 is the fake's own argument
printf '#!/bin/sh\n[ "$1" = -h ] && echo "Type: %s"\n' "$pie" >"$work/failing_d"
chmod +x "$work/failing" "$work/failing_d"
touch "$work/program"

failures=0
# expect <status> <readelf> <file> <what>
expect() {
  if "$check" "$2" "$3" >"$work/out" 2>&1; then status=0; else status=1; fi
  if [ "$status" != "$1" ]; then
    printf 'FAILED: %s: exit status %s, not %s\n' "$4" "$status" "$1"
    sed 's/^/  /' "$work/out"
    failures=$((failures + 1))
  fi
}
expect 0 "$work/glibc" "$work/program" "a glibc program"
expect 0 "$work/glibc_llvm" "$work/program" "a glibc program, as llvm-readelf shows it"
expect 0 "$work/glibc_arm" "$work/program" "a glibc program, not PIE"
expect 0 "$work/musl_debian" "$work/program" "a musl program (Debian)"
expect 0 "$work/musl_alpine" "$work/program" "a musl program (Alpine)"
expect 0 "$work/static" "$work/program" "a static program"
expect 0 "$work/static_pie" "$work/program" "a static PIE"
expect 1 "$work/cxx_runtime" "$work/program" "a program needing libstdc++"
expect 1 "$work/libc_lookalike" "$work/program" "a program needing libcrypt"
expect 1 "$work/shared_library" "$work/program" "a shared library"
expect 1 "$work/object" "$work/program" "an object file"
expect 1 "$work/failing" "$work/program" "a readelf that fails"
expect 1 "$work/failing_d" "$work/program" "a readelf that fails on -d"
expect 1 "$readelf" "$work/missing" "a missing file"
expect 1 "$readelf" "$work/program" "an empty file"
expect 1 "$readelf" "$0" "a shell script"
[ "$failures" = 0 ]
