#!/bin/sh
# Checks that a built library exports exactly the names of its .def file, undecorated.
#   check_exports.sh so  <def> <library.so>
#   check_exports.sh dll <arch> <def> <work dir> <include dir | --include=header>... \
#                        -- <source>... -- <link option>...
# The DLL is linked as Windows would ship it: mingw-w64 for <arch> (x86_64 or i686) against the
# real import libraries. Exit 77 (skipped) when a needed tool is missing.
set -u
mode=$1
shift
if [ "$mode" = dll ]; then
  arch=$1
  shift
fi
def=$1
shift

expected=$(sed -n 's/^    \([A-Za-z_][A-Za-z0-9_]*\)$/\1/p' "$def" | LC_ALL=C sort)

compare() {
  actual=$(printf '%s\n' "$1" | sed '/^$/d' | LC_ALL=C sort)
  if [ "$actual" = "$expected" ]; then
    echo "exports match: $(printf '%s\n' "$actual" | wc -l) names"
    exit 0
  fi
  echo "export table differs from $def (< expected, > actual):"
  printf '%s\n' "$expected" > "${TMPDIR:-/tmp}/exports_expected.$$"
  printf '%s\n' "$actual" > "${TMPDIR:-/tmp}/exports_actual.$$"
  diff "${TMPDIR:-/tmp}/exports_expected.$$" "${TMPDIR:-/tmp}/exports_actual.$$"
  rm -f "${TMPDIR:-/tmp}/exports_expected.$$" "${TMPDIR:-/tmp}/exports_actual.$$"
  exit 1
}

case $mode in
so)
  command -v nm >/dev/null || exit 77
  compare "$(nm -D --defined-only "$1" | awk '{print $NF}')"
  ;;
dll)
  cxx=$arch-w64-mingw32-g++-posix
  objdump=$arch-w64-mingw32-objdump
  command -v $cxx >/dev/null && command -v $objdump >/dev/null || exit 77
  work=$1
  shift
  includes=""
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case $1 in
    --include=*) includes="$includes -include ${1#--include=}" ;;
    *) includes="$includes -I$1" ;;
    esac
    shift
  done
  shift
  sources=""
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    sources="$sources $1"
    shift
  done
  [ $# -gt 0 ] && shift
  mkdir -p "$work"
  dll="$work/$(basename "$def" .def).dll"
  # shellcheck disable=SC2086
  $cxx -std=c++20 -O1 -shared -static-libgcc -static-libstdc++ -Wall -Wextra -Werror $includes \
    -o "$dll" $sources "$def" -Wl,--no-undefined -static "$@" ||
    { echo "cross build failed"; exit 1; }
  if [ "$arch" = i686 ]; then
    # A 32-bit image: the PE header names the i386 machine.
    $objdump -f "$dll" | grep -q 'file format pei-i386' || { echo "not a 32-bit DLL"; exit 1; }
  fi
  # The name pointer table lists one "[ n] name" line per export; a decorated name
  # (_Name, Name@8) would not match the .def's.
  names=$($objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([A-Za-z_][A-Za-z0-9_@]*\).*$/\1/p')
  compare "$names"
  ;;
*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac
