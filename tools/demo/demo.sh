#!/usr/bin/env bash
# The demo on a fresh simulated Windows machine.   usage: demo.sh <build>/bin
set -euo pipefail
bin=$(cd "${1:?usage: demo.sh <build>/bin}" && pwd)

WINSIM_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo.XXXXXX")
export WINSIM_ROOT
trap 'rm -rf "$WINSIM_ROOT"' EXIT
step() { printf '\n== %s\n' "$*"; }

step "a fresh simulated machine"
if [ -x "$bin/winsim" ]; then "$bin/winsim" machine show; else echo "root: $WINSIM_ROOT"; fi

# An install folder: the program with its libraries beside it, as DLLs sit beside an .exe.
install="$WINSIM_ROOT/C/Program Files/Orvane"
mkdir -p "$install/config"
cp "$bin/config_log_demo" "$bin"/*.so "$install/"
run() { "$install/config_log_demo"; }

step "config.json with both ports, env and v"
cat >"$install/config/config.json" <<'JSON'
{"env": "onlineRelease", "v": "1.4.2",
 "VpnService": {"port": 50200}, "TunvelPlugin": {"port": 50210.9}}
JSON
cat "$install/config/config.json"
run

step "unusable values: a port as text, a port out of range, a number for \"v\""
cat >"$install/config/config.json" <<'JSON'
{"env": "dev", "v": 7, "VpnService": {"port": "50200"}, "TunvelPlugin": {"port": 70000}}
JSON
cat "$install/config/config.json"
run

step "a broken file (trailing comma)"
printf '{"VpnService": {"port": 50200},}\n' >"$install/config/config.json"
run

step "no configuration file"
rm "$install/config/config.json"
run

step "the service log: $install/Log/VpnService.log"
ls -l "$install/Log"
tr -d '\r' <"$install/Log/VpnService.log"   # the file has CR LF line ends, as on Windows
