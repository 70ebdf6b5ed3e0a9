#!/bin/sh
# Checks that a built library exports exactly the names of the .def file.
#   check_exports.sh so  <def> <library.so>
#   check_exports.sh dll <def> <work dir> <include dir | --include=header>... -- <source>...
# Exit 77 (skipped) when a needed tool is missing.
set -u
mode=$1 def=$2
shift 2

expected=$(sed -n 's/^    \([A-Za-z_][A-Za-z0-9_]*\)$/\1/p' "$def" | LC_ALL=C sort)

compare() {
  actual=$(printf '%s\n' "$1" | sed '/^$/d' | LC_ALL=C sort)
  if [ "$actual" = "$expected" ]; then
    echo "exports match: $(printf '%s\n' "$actual" | wc -l) names"
    exit 0
  fi
  echo "export table differs from $def (< expected, > actual):"
  printf '%s\n' "$expected" > "${TMPDIR:-/tmp}/sievra_expected.$$"
  printf '%s\n' "$actual" > "${TMPDIR:-/tmp}/sievra_actual.$$"
  diff "${TMPDIR:-/tmp}/sievra_expected.$$" "${TMPDIR:-/tmp}/sievra_actual.$$"
  rm -f "${TMPDIR:-/tmp}/sievra_expected.$$" "${TMPDIR:-/tmp}/sievra_actual.$$"
  exit 1
}

case $mode in
so)
  command -v nm >/dev/null || exit 77
  compare "$(nm -D --defined-only "$1" | awk '{print $NF}')"
  ;;
dll)
  cxx=x86_64-w64-mingw32-g++-posix
  objdump=x86_64-w64-mingw32-objdump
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
  mkdir -p "$work"
  dll="$work/Sievra.dll"
  # shellcheck disable=SC2086
  $cxx -std=c++20 -O1 -shared -static-libgcc -static-libstdc++ -Wall -Wextra -Werror $includes \
    -o "$dll" "$@" "$def" -Wl,--no-undefined -static -lfwpuclnt -liphlpapi -lrpcrt4 -lole32 \
    -lws2_32 || { echo "cross build failed"; exit 1; }
  # The name pointer table lists one "[ n] name" line per export.
  names=$($objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([A-Za-z_][A-Za-z0-9_@]*\).*$/\1/p')
  compare "$names"
  ;;
*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac
