#!/usr/bin/env bash
# Checks that every place that names numcheck's version names the version
# of project() in CMakeLists.txt: the manual page's .TH line, the top entry
# of the Debian changelog, and each file name of a release in README.md
# and CONTRIBUTING.md (numcheck-X.Y.Z..., numcheck_X.Y.Z...). Names each
# place that differs, and ends with status 1 where one does.
#   version_everywhere.sh <version> <source directory>
set -euo pipefail
# Inside $(...) too: a file that cannot be read fails the check.
shopt -s inherit_errexit
version=$1
cd "$2"
failures=0
differs() {
  echo "$1: $2, not $version"
  failures=$((failures + 1))
}

th=$(sed -n 's/^\.TH .*"numcheck \([^"]*\)".*/\1/p' man/numcheck.1)
[ "$th" = "$version" ] || differs "man/numcheck.1, its .TH line" "names ${th:-no version}"
top=$(sed -n '1s/^numcheck (\([^)]*\)).*/\1/p' packaging/debian/changelog)
[ "$top" = "$version" ] ||
  differs "packaging/debian/changelog, its top entry" "is for ${top:-no version}"
for file in README.md CONTRIBUTING.md; do
  # Each file name of a release, with the number of its line; grep's 1 is
  # "none", its 2 an error.
  names=$(grep -n -o 'numcheck[-_][0-9][0-9.]*[0-9]' "$file" || [ $? = 1 ])
  [ -n "$names" ] || { differs "$file" "names no version"; continue; }
  while IFS=: read -r line name; do
    [ "${name#numcheck?}" = "$version" ] || differs "$file:$line" "names $name"
  done <<<"$names"
done
[ "$failures" = 0 ]
echo "version_everywhere.sh: each place names $version"
