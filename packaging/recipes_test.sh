#!/usr/bin/env bash
# Builds numcheck as distributions build it, and checks what comes out:
# packaging/recipes_test.sh --help.
set -euo pipefail
# Inside $(...) too: no result is taken from a command that failed.
shopt -s inherit_errexit

recipes=(debian fedora arch ubuntu fedora-release fedora-relwithdebinfo
  arch-release arch-relwithdebinfo)
usage() {
  cat <<USAGE
usage: packaging/recipes_test.sh [RECIPE...]

Builds numcheck with each distribution's recipe, or with those named, each
from the source archive of HEAD, as a release ships it, extracted in a
new directory, and runs every test in its build tree:
  debian    Debian 12's debhelper: dpkg-buildpackage with
            DEB_BUILD_MAINT_OPTIONS=hardening=+all, which builds with
            CMAKE_BUILD_TYPE=None; then blhc on its log and lintian on the
            .deb, each of which must find nothing
  fedora    Fedora's CXXFLAGS and LDFLAGS, no build type
  arch      Arch's makepkg CXXFLAGS and LDFLAGS, CMAKE_BUILD_TYPE=None
  ubuntu    RelWithDebInfo with a g++ that defines _FORTIFY_SOURCE=3 itself
            when optimising, unless the command line defines or undefines
            it, as Ubuntu's has since 24.04 (a wrapper of g++)
  fedora-release, fedora-relwithdebinfo, arch-release, arch-relwithdebinfo
            Fedora's or Arch's flags with that build type
Then it checks each build: no compiler warning in its log; each compile
of the program's code ending with _FORTIFY_SOURCE at the packager's level
or above (2 for Debian 12's flags, 3 for the others) and the C++ library's
assertions on, as the preprocessor says (packaging/hardening_check.py);
and the program bound now, position independent and needing the C library
alone. Prints a line per recipe that holds, with what the compile of
main.cpp ends with, says what it found where a check does not hold, and
ends with status 1 if any does not. Each recipe takes about one build and
test run of the Quick start; the LTO of Fedora's flags takes longer.
Needs neither root (as another user, dpkg-buildpackage takes fakeroot) nor
a network, and installs nothing.
USAGE
}
# shellcheck source-path=SCRIPTDIR source=clone_check.sh
source "$(dirname "$0")/clone_check.sh"
chosen=()
for argument; do
  case $argument in
  -h | --help)
    usage
    exit 0
    ;;
  *)
    [[ " ${recipes[*]} " == *" $argument "* ]] ||
      usage_error "no such recipe: '$argument'"
    chosen+=("$argument")
    ;;
  esac
done
((${#chosen[@]} > 0)) || chosen=("${recipes[@]}")

root=$(cd "$(dirname "$0")/.." && pwd)
only_committed "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tools' own temporary files go with it: lintian leaves some behind.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"

# The flags as each distribution's recipe passes them on x86-64.
fedora_cxxflags="-O2 -flto=auto -ffat-lto-objects -fexceptions -g \
-grecord-gcc-switches -pipe -Wall -Werror=format-security \
-Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS \
-fstack-protector-strong -m64 -mtune=generic -fasynchronous-unwind-tables \
-fstack-clash-protection -fcf-protection"
fedora_ldflags="-Wl,-z,relro -Wl,--as-needed -Wl,-z,now -flto=auto"
arch_cxxflags="-march=x86-64 -mtune=generic -O2 -pipe -fno-plt -fexceptions \
-Wp,-D_FORTIFY_SOURCE=3 -Wformat -Werror=format-security \
-fstack-clash-protection -fcf-protection -fno-omit-frame-pointer \
-mno-omit-leaf-frame-pointer -Wp,-D_GLIBCXX_ASSERTIONS -g"
arch_ldflags="-Wl,-O1 -Wl,--sort-common -Wl,--as-needed -Wl,-z,relro \
-Wl,-z,now -Wl,-z,pack-relative-relocs"

# A g++ that defines _FORTIFY_SOURCE=3 itself, as Ubuntu's does.
mkdir "$work/ubuntu-gcc"
cat >"$work/ubuntu-gcc/g++" <<'GCC'
#!/bin/sh
optimising=no
chosen=no
for argument; do
  case $argument in
  -O0) optimising=no ;;
  -O*) optimising=yes ;;
  -D_FORTIFY_SOURCE* | -U_FORTIFY_SOURCE*) chosen=yes ;;
  esac
done
if [ "$optimising" = yes ] && [ "$chosen" = no ]; then
  exec g++ -D_FORTIFY_SOURCE=3 "$@"
fi
exec g++ "$@"
GCC
chmod +x "$work/ubuntu-gcc/g++"

failed=()
# problem <recipe> <message>: notes that a check of the recipe failed.
problem() {
  echo "recipes_test.sh: $1: $2" >&2
  [[ " ${failed[*]} " == *" $1 "* ]] || failed+=("$1")
}

# cmake_recipe <recipe> <build type> <CXXFLAGS> <LDFLAGS> [<cmake option>...]:
# configures, builds and tests the extracted sources as the recipe does, in
# `build`, with the build's log in `log`.
cmake_recipe() {
  local recipe=$1 type=$2 cxxflags=$3 ldflags=$4
  shift 4
  build=$work/$recipe/build
  log=$work/$recipe/log
  CXXFLAGS=$cxxflags LDFLAGS=$ldflags cmake -S "$work/$recipe/source" \
    -B "$build" ${type:+"-DCMAKE_BUILD_TYPE=$type"} "$@" >"$log" 2>&1 &&
    cmake --build "$build" >>"$log" 2>&1 &&
    ctest --test-dir "$build" --output-on-failure >>"$log" 2>&1
}

# debian_recipe: builds the extracted sources with debhelper, from a
# debian/ directory of a packager's, in `build`, with the log in `log`, and
# the .deb in `deb`.
debian_recipe() {
  local source=$work/debian/source
  mkdir -p "$source/debian/source"
  cp "$source/packaging/debian/changelog" "$source/packaging/debian/copyright" \
    "$source/debian/"
  echo '3.0 (native)' >"$source/debian/source/format"
  cat >"$source/debian/control" <<'CONTROL'
Source: numcheck
Section: utils
Priority: optional
Maintainer: The numcheck authors <numcheck@example.org>
Build-Depends: debhelper-compat (= 13), cmake, libgtest-dev, strace
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: numcheck
Architecture: any
Depends: ${shlibs:Depends}, ${misc:Depends}
Description: Tells whether each number entered is 5
 numcheck greets its user, asks for whole numbers, and answers each one
 with a line that says whether it is 5, until the number 0 is entered.
CONTROL
  # The license is the copyright file's, in Debian's form.
  cat >"$source/debian/rules" <<'RULES'
#!/usr/bin/make -f
export DEB_BUILD_MAINT_OPTIONS = hardening=+all
%:
	dh $@
override_dh_auto_install:
	dh_auto_install
	rm debian/numcheck/usr/share/doc/numcheck/LICENSE
RULES
  chmod +x "$source/debian/rules"
  build=$source/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
  log=$work/debian/log
  deb=$work/debian/numcheck_$(dpkg-parsechangelog -l "$source/debian/changelog" -SVersion)_$(dpkg-architecture -qDEB_HOST_ARCH).deb
  # As many jobs as CPUs, as Debian's build daemons ask. Each target's lines
  # together: blhc looks for a compile's command no further than as many
  # lines past CMake's "Building CXX object" as there are jobs, and under
  # load the other jobs' lines came between.
  (cd "$source" && DEB_BUILD_OPTIONS="parallel=$(nproc)" \
    MAKEFLAGS=--output-sync=target dpkg-buildpackage -b -us -uc) \
    >"$log" 2>&1
}

for recipe in "${chosen[@]}"; do
  # From the source archive of HEAD, extracted in a directory of its own,
  # as uscan, Fedora's Source0 and Arch's source=() hand it to a packager.
  mkdir "$work/$recipe"
  source_archive "$root" "$work/$recipe/archive.tar.gz"
  tar -xzf "$work/$recipe/archive.tar.gz" -C "$work/$recipe"
  mv "$work/$recipe"/numcheck-* "$work/$recipe/source"
  fortify=3
  built=0
  case $recipe in
  debian)
    fortify=2
    debian_recipe || built=$?
    ;;
  fedora) cmake_recipe "$recipe" "" "$fedora_cxxflags" "$fedora_ldflags" || built=$? ;;
  arch) cmake_recipe "$recipe" None "$arch_cxxflags" "$arch_ldflags" || built=$? ;;
  ubuntu)
    cmake_recipe "$recipe" RelWithDebInfo "" "" \
      "-DCMAKE_CXX_COMPILER=$work/ubuntu-gcc/g++" || built=$?
    ;;
  fedora-release) cmake_recipe "$recipe" Release "$fedora_cxxflags" "$fedora_ldflags" || built=$? ;;
  fedora-relwithdebinfo) cmake_recipe "$recipe" RelWithDebInfo "$fedora_cxxflags" "$fedora_ldflags" || built=$? ;;
  arch-release) cmake_recipe "$recipe" Release "$arch_cxxflags" "$arch_ldflags" || built=$? ;;
  arch-relwithdebinfo) cmake_recipe "$recipe" RelWithDebInfo "$arch_cxxflags" "$arch_ldflags" || built=$? ;;
  esac
  # What was built is checked all the same.
  if [ "$built" != 0 ]; then
    tail -n 40 "$log" >&2
    problem "$recipe" "the build or its tests failed (status $built)"
  elif ! grep -qF 'tests passed, 0 tests failed' "$log"; then
    problem "$recipe" "no test ran"
  fi
  # The compiler's and the linker's warnings; debhelper's and dpkg's own
  # are not the build's.
  if grep -E '(^|[^-[:alnum:]])warning:' "$log" |
    grep -Ev '^(dpkg|dh)[-_[:alnum:]]*: warning:' >"$work/$recipe/warnings"; then
    cat "$work/$recipe/warnings" >&2
    problem "$recipe" "its build warns"
  fi
  if ! "$root/packaging/hardening_check.py" --fortify "$fortify" \
    --program "$build/numcheck" "$build" >"$work/$recipe/hardening"; then
    problem "$recipe" "$(grep '^FAILED' "$work/$recipe/hardening")"
  fi
  if [ "$recipe" = debian ]; then
    blhc --all --arch=amd64 "$log" >"$work/debian/blhc" 2>&1 || {
      cat "$work/debian/blhc" >&2
      problem debian "blhc finds a hardening flag missing"
    }
    lintian --fail-on error,warning "$deb" >"$work/debian/lintian" 2>&1 || {
      cat "$work/debian/lintian" >&2
      problem debian "lintian finds errors or warnings in the .deb"
    }
  fi
  if [[ " ${failed[*]} " != *" $recipe "* ]]; then
    echo "$recipe: held: $(sed -n 's/^src\/main.cpp: //p' "$work/$recipe/hardening")"
  fi
done
if ((${#failed[@]} > 0)); then
  echo "recipes_test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "recipes_test.sh: every recipe held: ${chosen[*]}"
