#!/usr/bin/env bash
# The demo on a fresh simulated Windows machine.   usage: demo.sh <build>/bin
set -euo pipefail
bin=$(cd "${1:?usage: demo.sh <build>/bin}" && pwd)

WINSIM_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo.XXXXXX")
export WINSIM_ROOT
install="$WINSIM_ROOT/C/Program Files/Orvane"
cleanup() {
  # Never leave a service process behind, whatever went wrong above.
  "$bin/winsim" sc stop OrvaneService >/dev/null 2>&1 || true
  sleep 1.2
  rm -rf "$WINSIM_ROOT"
}
trap cleanup EXIT
step() { printf '\n== %s\n' "$*"; }
sc() { "$bin/winsim" sc "$@"; }
wait_for_state() {  # name, state word
  for _ in $(seq 1 100); do
    sc query "$1" | grep -q "STATE .*$2" && return 0
    sleep 0.1
  done
  echo "timed out waiting for $1 to reach $2" >&2
  return 1
}

step "a fresh simulated machine: $WINSIM_ROOT"

step "install folder: the service with leaf.dll, its libraries and config/config.json"
mkdir -p "$install/config"
cp "$bin/OrvaneService.exe" "$bin/leaf.dll" "$bin"/*.so "$install/"
cat >"$install/config/config.json" <<'JSON'
{"env": "dev", "v": "1.0.0", "VpnService": {"port": 50156}, "TunvelPlugin": {"port": 50166}}
JSON
cat "$install/config/config.json"

step "OrvaneService.exe install"
"$install/OrvaneService.exe" install
sc query OrvaneService

step "start it through the service manager"
sc start OrvaneService >/dev/null
wait_for_state OrvaneService RUNNING
sc query OrvaneService
port=$(sed -n 's/.*"VpnService": *{"port": *\([0-9]*\).*/\1/p' "$install/config/config.json")
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "RPC server listening on 127.0.0.1:$port"
fi

step "OrvaneService.exe remove (stops the running service, then deletes it)"
"$install/OrvaneService.exe" remove
sc list

step "the service log: Log/VpnService.log (CR LF line ends, as on Windows)"
tr -d '\r' <"$install/Log/VpnService.log"

step "crash-report records (breadcrumbs) in ProgramData/ORVANE/.sentry-native"
cat "$WINSIM_ROOT/C/ProgramData/ORVANE/.sentry-native/"*.run.jsonl
