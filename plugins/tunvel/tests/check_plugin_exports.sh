#!/bin/sh
# Checks that a plugin library exports exactly the given names.
#   check_plugin_exports.sh <library> <name>...
# Exit 77 (skipped) without nm.
set -u
library=$1
shift
command -v nm >/dev/null || exit 77
expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
actual=$(nm -D --defined-only "$library" | awk '{print $NF}' | sed '/^$/d' | LC_ALL=C sort)
if [ "$actual" = "$expected" ]; then
  echo "exports match: $*"
  exit 0
fi
echo "export table of $library differs"
echo "expected:"
printf '%s\n' "$expected"
echo "actual:"
printf '%s\n' "$actual"
exit 1
