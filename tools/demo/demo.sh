#!/usr/bin/env bash
# The whole road on a fresh simulated Windows machine, driven through the plugin host as the
# Flutter application drives the VPN plugin.   usage: demo.sh <build>/bin
set -euo pipefail
bin=$(cd "${1:?usage: demo.sh <build>/bin}" && pwd)

WINSIM_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo.XXXXXX")
export WINSIM_ROOT
# Files are named as the machine names them; host() is where such a file lies on this host,
# for laying out and showing files only (drive C: is the folder C of the machine's root).
host() { local below=${1#[Cc]:\\}; printf '%s/C/%s' "$WINSIM_ROOT" "${below//\\//}"; }
show() { printf '%s:\n' "$1"; tr -d '\r' <"$(host "$1")"; }
# The build's own programs lie on the host's tree, which the machine names drive Z:.
zpath() { printf 'Z:%s' "${1//\//\\}"; }
install='C:\Program Files\Orvane'
app='C:\Program Files\OrvaneApp'
password="demo-Trojan-Passw0rd"
wg_key="yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk="  # a WireGuard private key
cleanup() {
  # Never leave a service or host process behind, whatever went wrong above.
  [ -n "${HOST_PID:-}" ] && kill "$HOST_PID" 2>/dev/null || true
  "$bin/winsim" sc stop OrvaneService >/dev/null 2>&1 || true
  sleep 1.2
  rm -rf "$WINSIM_ROOT"
}
trap cleanup EXIT
step() { printf '\n== %s\n' "$*"; }
mask() { sed -e "s/$password/********/g" -e "s|$wg_key|********|g"; }
wait_for_state() {  # name, state word
  for _ in $(seq 1 300); do
    "$bin/winsim" sc query "$1" | grep -q "STATE .*$2" && return 0
    sleep 0.1
  done
  echo "timed out waiting for $1 to reach $2" >&2
  return 1
}

step "a fresh simulated machine: $WINSIM_ROOT"

step "install folder: the service, leaf.dll, wg-quick.exe, their libraries and config/config.json"
mkdir -p "$(host "$install\config")"
cp "$bin/OrvaneService.exe" "$bin/leaf.dll" "$bin/wg-quick.exe" "$bin"/*.so "$(host "$install")/"
cat >"$(host "$install\config\config.json")" <<'JSON'
{"env": "dev", "v": "1.0.0", "VpnService": {"port": 50156}, "TunvelPlugin": {"port": 50166}}
JSON
show "$install\config\config.json"

step "the installer, through Caldrix: the callout driver and the service, and the grant that lets interactive users start, stop and query the service"
cp "$bin/Redirex.sys" "$(host "$install")/"  # the stand-in driver file the service manager loads
"$bin/caldrix_host" "$(zpath "$bin/Caldrix.dll")" InitLog setup -- WriteLog "installing Orvane" \
  -- InstallDriver Redirex Redirex 'C:\Program Files\Orvane\Redirex.sys' \
  -- StartDriver Redirex -- QueryDriverStatus Redirex \
  -- InstallService OrvaneService OrvaneService 'C:\Program Files\Orvane\OrvaneService.exe' \
  -- ModifyServicePermissions OrvaneService
"$bin/winsim" sc query Redirex
"$bin/winsim" sc query OrvaneService

step "the application's folder: tunvel_plugin.dll beside its bridge and the bridge's config"
mkdir -p "$(host "$app\config")"
cp "$bin/tunvel_plugin.dll" "$bin/libOrvaneSrvDll.so" "$(host "$app")/"
cp "$(host "$install\config\config.json")" "$(host "$app\config")/"
echo "$app:"; ls "$(host "$app")"

step "a wireless adapter whose octet counters the traffic-rate plugin reads"
"$bin/winsim" iftable add 12 71
"$bin/winsim" iftable

step "plugin host, unelevated: the Flutter side of all four plugins in one process"
coproc HOST { WINSIM_ELEVATED=0 "$bin/plugin_host" --plugin "$app\tunvel_plugin.dll" \
                --plugin "$(zpath "$bin/xel_windows_traymgr_plugin.dll")" \
                --plugin "$(zpath "$bin/vorlent_plugin.dll")" \
                --plugin "$(zpath "$bin/xel_pay_plugin.dll")" --data "$(zpath "$bin/data")" \
                --timeout 60000 2>&1; }
HOST_PID=$HOST_PID
send() { printf '%s\n' "$1" >&"${HOST[1]}"; printf '> %s\n' "$1" | mask; }
expect() {  # prints the host's lines until one holds the text
  local line
  while IFS= read -r -t 90 line <&"${HOST[0]}"; do
    printf '  %s\n' "$line" | mask
    [[ $line == *"$1"* ]] && return 0
  done
  echo "the host did not answer with: $1" >&2
  return 1
}
expect "loaded "; expect "loaded "; expect "loaded "; expect "loaded "
send "call xel_windows_traymgr addTrayIcon '{\"iconPath\":\"ico_disconnected\"}'"
expect "xel_windows_traymgr.addTrayIcon ->"
send "call xel_pay deviceSupportIap"; expect "xel_pay.deviceSupportIap ->"
send "call vorlent getDownLoadSpeed"; expect "vorlent.getDownLoadSpeed ->"
send "listen vpn_event"; expect "vpn_event.listen ->"
send "call vpn onInit"; expect "vpn.onInit ->"
wait_for_state OrvaneService RUNNING
"$bin/winsim" sc query OrvaneService

step "startVpn with a trojan session configuration"
inner=$(printf '{"channel_type": 4, "session_id": "demo-session-1", "host": "203.0.113.9", %s}' \
  "\"trojan_vrs\": {\"trojan_port\": 443, \"trojan_password\": \"$password\"}, \"routingMode\": \"bypass\", \"urlList\": [\"games.example\"], \"directUrlList\": [\"bank.example\"]")
session=$(printf '{"config": "%s"}' "$(printf '%s' "$inner" | sed 's/"/\\"/g')")
send "call vpn startVpn '$session'"; expect "vpn.startVpn ->"
send "call xel_windows_traymgr addTrayIcon '{\"iconPath\":\"ico_connected\"}'"
expect "xel_windows_traymgr.addTrayIcon ->"
"$bin/winsim" tray

step "one rate reading: 1,000,000 octets received and 250,000 sent since the first reading"
"$bin/winsim" iftable set 12 1000000 250000
send "sleep 1000"; send "call vorlent getDownLoadSpeed"; expect "vorlent.getDownLoadSpeed ->"
send "call vorlent getUpLoadSpeed"; expect "vorlent.getUpLoadSpeed ->"

step "leaf.conf as the service wrote it (password masked)"
show 'C:\ProgramData\ORVANE\Connection\leaf.conf' | mask
step "the engine's log lines: $install\Log\LeafLog.log"
sleep 0.5
[ -f "$(host "$install\Log\LeafLog.log")" ] && show "$install\Log\LeafLog.log" | mask

step "stopVpn: the tunnel's end arrives on vpn_event"
send "call vpn stopVpn"; expect "vpn.stopVpn ->"
send "wait 1"; expect "wait ->"
send "call xel_windows_traymgr addTrayIcon '{\"iconPath\":\"ico_disconnected\"}'"
expect "xel_windows_traymgr.addTrayIcon ->"
"$bin/winsim" tray

game='C:\Games\game.exe'  # a program the user lets bypass the tunnel
other='C:\Games\other.exe'
mkdir -p "$(host 'C:\Games')"; printf 'program' >"$(host "$game")"; printf 'program' >"$(host "$other")"
probes() {  # a few outbound connections, as the filtering engine would decide them
  local tunnel_if
  tunnel_if=$("$bin/winsim" net list | awk '/"ORVANE-WireGuard"/ {print $1}')
  echo "-- game.exe to 203.0.113.80:443 (listed program):"
  "$bin/winsim" wfp classify --app "$game" --remote 203.0.113.80 --port 443
  echo "-- other.exe to 203.0.113.80:443 outside the tunnel:"
  "$bin/winsim" wfp classify --app "$other" --remote 203.0.113.80 --port 443
  if [ -n "$tunnel_if" ]; then
    echo "-- other.exe to 203.0.113.80:443 through the tunnel (interface $tunnel_if):"
    "$bin/winsim" wfp classify --app "$other" --remote 203.0.113.80 --port 443 --if "$tunnel_if"
  fi
  echo "-- other.exe to 198.51.100.7:443 (listed address):"
  "$bin/winsim" wfp classify --app "$other" --remote 198.51.100.7 --port 443
  echo "-- other.exe DNS to 8.8.8.8 over UDP:"
  "$bin/winsim" wfp classify --app "$other" --remote 8.8.8.8 --port 53 --proto udp
}
split_state() {  # the routes, the driver's state and the probes
  "$bin/winsim" net list | sed -n '/^routes:/,$p'
  "$bin/winsim" sc query Redirex
  probes
}
port=50156

step "before the WireGuard connection: routes, the callout driver, probe verdicts"
split_state

step "VpnPreConnect with a bypass request for game.exe and 198.51.100.7: the driver runs"
"$bin/split_client" $port preconnect 1 1 bypass "app=$game" ip=198.51.100.7
"$bin/winsim" sc query Redirex

step "startVpn with a WireGuard session: wg-quick.exe up runs the tunnel service"
template="[Interface]\\nPrivateKey = $wg_key\\nAddress = 10.7.0.2/32\\nDNS = 10.7.0.1\\n\\n[Peer]\\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\\nAllowedIPs = 0.0.0.0/0\\nEndpoint = 203.0.113.9:51820\\n"
inner=$(printf '{"channel_type": 1, "session_id": "demo-wg-1", "template": "%s"}' "$template")
session=$(printf '{"config": "%s"}' "$(printf '%s' "$inner" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g')")
send "call vpn startVpn '$session'"; expect "vpn.startVpn ->"
"$bin/winsim" sc query 'WireGuardTunnel$ORVANE-WireGuard'
echo "the tunnel's adapter in the machine's network:"
"$bin/winsim" net list | grep ORVANE-WireGuard || true
show 'C:\ProgramData\ORVANE\Connection\ORVANE-WireGuard.conf' | mask

step "VpnPostConnect: the user interface's copy of the tunnel file is read and the policy applied"
# The user interface writes its copy of the WireGuard file into the console user's Temp folder.
printf "$template" | sed "s|$wg_key|********|" \
  >"$(host 'C:\Users\User\AppData\Local\Temp\ORVANE-WireGuard.conf')"
"$bin/split_client" $port postconnect
step "during the connection: routes, the callout driver, probe verdicts"
split_state

step "VpnPreDisConnect: the driver stops, filters and routes go"
"$bin/split_client" $port predisconnect
step "stopVpn: wg-quick.exe down removes the tunnel service; the end arrives on vpn_event"
send "call vpn stopVpn"; expect "vpn.stopVpn ->"
send "wait 1"; expect "wait ->"
"$bin/winsim" sc list
step "after the connection: routes, the callout driver, probe verdicts"
split_state

step "onDestroy stops the service"
send "call vpn onDestroy"; expect "vpn.onDestroy ->"
eval "exec ${HOST[1]}>&-"  # end of the script: the host closes the engine and exits
wait "$HOST_PID" || true
wait_for_state OrvaneService STOPPED
"$bin/winsim" sc query OrvaneService

step "the service's persistent WFP objects: provider, sublayer and block-DNS callout"
# Registered by the service before its first leak-protection policy; its dynamic objects went
# with its sessions.
"$bin/winsim" wfp list

step "the installer's removal, through Caldrix: driver, service and persistent WFP objects"
# The service stopped the driver when it stopped, so StopDriver meets 1062 and answers 0.
"$bin/caldrix_host" "$(zpath "$bin/Caldrix.dll")" InitLog remove -- WriteLog "removing Orvane" \
  -- IsProcessRunningByPath 'C:\Program Files\Orvane\OrvaneService.exe' \
  -- StopDriver Redirex -- UninstallDriver Redirex -- UninstallService OrvaneService \
  -- RemoveWfpObjects
step "the machine is clean: no services, no persistent WFP objects"
echo "services:"; "$bin/winsim" sc list
echo "WFP objects:"; "$bin/winsim" wfp list
step "the installer's log: C:\Users\User\AppData\Local\Temp\TamrelVPN-setup-*.txt"
setup_log=$(cd "$(host 'C:\Users\User\AppData\Local\Temp')" && ls TamrelVPN-setup-*.txt | head -n 1)
show 'C:\Users\User\AppData\Local\Temp\'"$setup_log"

step "the plugin's log"
show 'C:\Users\User\AppData\Local\Temp\ORVANE\Log\tunvel_plugin.log' | mask
step "the service's log"
show "$install\Log\VpnService.log" | mask
