#!/bin/sh
# Compiles product translation units with mingw-w64 against the real Windows SDK headers.
#   windows_check.sh <staged third-party include folder> <manifest>...
# A manifest holds lines arch=, inc=, def=, src= (written by cmake/OrvaneWindowsCheck.cmake).
# Exit 0 when every unit compiles, 1 when one fails (its compiler messages are printed),
# 77 when the cross compiler is missing.
set -eu
staged=$1
shift
jobs=${WINDOWS_CHECK_JOBS:-4}

work=$(mktemp -d "${TMPDIR:-/tmp}/windows-check.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# One word of a gcc response file: whitespace, quotes and backslashes escaped.
quote() { printf '%s\n' "$1" | sed 's/[\\"'"'"'[:space:]]/\\&/g'; }

: >"$work/jobs"
index=0
for manifest in "$@"; do
  if [ ! -f "$manifest" ]; then
    echo "windows compile check: no manifest $manifest"
    exit 1
  fi
  index=$((index + 1))
  arch=$(sed -n 's/^arch=//p' "$manifest")
  cxx="$arch-w64-mingw32-g++-posix"
  if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "windows compile check: $cxx is not installed"
    exit 77
  fi
  options="$work/options.$index"
  {
    echo "-std=c++20 -fsyntax-only -D_WIN32_WINNT=0x0A00 -DNOMINMAX -DUNICODE -D_UNICODE"
    sed -n 's/^inc=//p' "$manifest" | while IFS= read -r dir; do
      # The host's system headers would shadow the SDK; third-party ones come from $staged.
      case $dir in
        "" | /usr/include | /usr/include/* | /usr/local/include | /usr/local/include/*) ;;
        *) quote "-I$dir" ;;
      esac
    done
    quote "-isystem$staged"
    sed -n 's/^def=//p' "$manifest" | while IFS= read -r def; do [ -z "$def" ] || quote "-D$def"; done
  } >"$options"
  sed -n 's/^src=//p' "$manifest" | while IFS= read -r src; do
    printf '%s\t%s\t%s\n' "$cxx" "$options" "$src" >>"$work/jobs"
  done
done

total=$(wc -l <"$work/jobs")
if [ "$total" -eq 0 ]; then
  echo "windows compile check: no translation units registered"
  exit 0
fi

# Each job: number, compiler, options file, source. A failure leaves <n>.failed beside <n>.log.
nl -ba -w1 -s"$(printf '\t')" "$work/jobs" | xargs -d '\n' -P "$jobs" -n 1 sh -c '
  work=$1 line=$2
  n=$(printf "%s\n" "$line" | cut -f1)
  cxx=$(printf "%s\n" "$line" | cut -f2)
  options=$(printf "%s\n" "$line" | cut -f3)
  src=$(printf "%s\n" "$line" | cut -f4-)
  if ! "$cxx" "@$options" "$src" >"$work/$n.log" 2>&1; then
    printf "%s\n" "$src" >"$work/$n.failed"
  fi' sh "$work"

count=$(find "$work" -name '*.failed' | wc -l)
if [ "$count" -eq 0 ]; then
  echo "windows compile check: all $total translation units compile for Windows"
  exit 0
fi
find "$work" -name '*.failed' | sort -V | while IFS= read -r mark; do
  echo "==== FAILED: $(cat "$mark")"
  cat "${mark%.failed}.log"
done
names=$(find "$work" -name '*.failed' | sort -V | while IFS= read -r mark; do
  printf ' %s' "$(cat "$mark")"
done)
echo "windows compile check: $count of $total translation units failed:$names"
exit 1
