// The Node side of the comparison: the same Steam discovery over the same files with the npm
// registry's most used VDF parser. Usage: node steam_discovery.js <generated.json> <runs>
'use strict';
const fs = require('fs');
const path = require('path');
const vdf = require('vdf');

const tree = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const runs = Number(process.argv[3] || 50);

// The order in which Windows lists a folder on NTFS, which the plugin's walk follows: names
// compared by their upper-cased UTF-16 code units.
function ntfsOrder(entries) {
  const key = (e) => e.name.toUpperCase();
  return entries.sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
}

// Walks steamapps recursively in that order, parses each .acf whole, stops at the first
// whose AppState.name equals the name; then the library list and the candidates.
function discover(name) {
  let installdir = null;
  const walk = (dir) => {
    for (const entry of ntfsOrder(fs.readdirSync(dir, { withFileTypes: true }))) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) {
        if (walk(full)) return true;
      } else if (entry.isFile() && path.extname(entry.name) === '.acf') {
        const doc = vdf.parse(fs.readFileSync(full, 'utf8'));
        const state = doc.AppState || {};
        if (state.name === name) {
          installdir = state.installdir;
          return true;
        }
      }
    }
    return false;
  };
  if (!walk(tree.steamapps)) return [];
  const libs = vdf.parse(fs.readFileSync(path.join(tree.steamapps, 'libraryfolders.vdf'), 'utf8'));
  const found = [];
  for (const lib of Object.values(libs.libraryfolders || {})) {
    // The library's Windows path (C:\...) on the machine's drive folder.
    const host = path.join(tree.drive, ...lib.path.slice(3).split('\\'));
    const candidate = path.join(host, 'steamapps', 'common', installdir, 'game.exe');
    if (fs.existsSync(candidate)) found.push(candidate);
  }
  return found;
}

for (const [label, name, expect] of [['found', tree.found, 1], ['absent', tree.absent, 0]]) {
  if (discover(name).length !== expect) throw new Error(`${label}: unexpected result`);
  const start = process.hrtime.bigint();
  for (let i = 0; i < runs; ++i) discover(name);
  const ms = Number(process.hrtime.bigint() - start) / 1e6 / runs;
  console.log(`${label} ${ms.toFixed(3)}`);
}
