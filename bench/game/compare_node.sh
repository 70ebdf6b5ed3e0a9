#!/bin/sh
# Steam discovery: game_bench against the npm registry's most used VDF parser ("vdf") under Node,
# over the same generated files. Installs the package into a scratch folder of its own.
#   bench/game/compare_node.sh [build/bin]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../../build/bin}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

npm install --prefix "$scratch" --no-audit --no-fund --silent vdf@0.0.2 >/dev/null
WINSIM_ROOT="$scratch/machine" "$bin/game_bench" --generate >"$scratch/tree.json"
NODE_PATH="$scratch/node_modules" node "$here/steam_discovery.js" "$scratch/tree.json" 50 \
  >"$scratch/node.txt"
"$bin/game_bench" --benchmark_min_time=2 --benchmark_out="$scratch/cpp.json" \
  --benchmark_out_format=json >/dev/null

python3 - "$scratch/cpp.json" "$scratch/node.txt" <<'PY'
import json, sys
cpp = {b["name"].split("SteamDiscovery")[1].lower(): b["real_time"]
       for b in json.load(open(sys.argv[1]))["benchmarks"]}
node = dict((l.split()[0], float(l.split()[1])) for l in open(sys.argv[2]))
for case in ("found", "absent"):
    print(f"{case:7s} C++ {cpp[case]:8.3f} ms   Node+vdf {node[case]:8.3f} ms   "
          f"Node/C++ {node[case] / cpp[case]:.2f}")
PY
