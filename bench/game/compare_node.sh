#!/bin/sh
# Steam discovery: game_bench against the npm registry's most used VDF parser ("vdf") under Node,
# over the same generated files, both walking steamapps in the same (NTFS) order. The two sides
# run in turns, so each round's ratio compares runs made under the same machine load; the rounds'
# median and spread are printed. Steady state only: each side repeats the discovery inside one
# process (Node's start-up and the C++ process start are not counted). Installs the package
# into a scratch folder of its own.
#   bench/game/compare_node.sh [build/bin] [rounds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../../build/bin}" && pwd)
rounds=${2:-7}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

npm install --prefix "$scratch" --no-audit --no-fund --silent vdf@0.0.2 >/dev/null
export WINSIM_ROOT="$scratch/machine"
"$bin/game_bench" --generate >"$scratch/tree.json"
i=0
while [ "$i" -lt "$rounds" ]; do
  "$bin/game_bench" --benchmark_filter=SteamDiscovery --benchmark_min_time=1 \
    --benchmark_out="$scratch/cpp.$i.json" --benchmark_out_format=json >/dev/null
  NODE_PATH="$scratch/node_modules" node "$here/steam_discovery.js" "$scratch/tree.json" 50 \
    >"$scratch/node.$i.txt"
  i=$((i + 1))
done

python3 - "$scratch" "$rounds" <<'PY'
import json, statistics, sys
scratch, rounds = sys.argv[1], int(sys.argv[2])
for case in ("found", "absent"):
    cpp, node, ratio = [], [], []
    for i in range(rounds):
        c = {b["name"].split("SteamDiscovery")[1].lower(): b["real_time"]
             for b in json.load(open(f"{scratch}/cpp.{i}.json"))["benchmarks"]}[case]
        n = dict((l.split()[0], float(l.split()[1])) for l in open(f"{scratch}/node.{i}.txt"))[case]
        cpp.append(c); node.append(n); ratio.append(n / c)
    print(f"{case:7s} C++ {statistics.median(cpp):8.3f} ms   Node+vdf {statistics.median(node):8.3f} ms"
          f"   Node/C++ median {statistics.median(ratio):.2f} (min {min(ratio):.2f}, max {max(ratio):.2f},"
          f" {rounds} paired rounds)")
PY
