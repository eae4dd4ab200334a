// Times the loop of url_parse_bench.cpp with Node's URL: every input of urltestdata.json, against
// its base where it has one. Prints nanoseconds per URL, by the wall clock and in CPU time (the
// figure to set beside url_parse_bench's CPU column on a shared machine).
//
// node bench/url_parse_node.mjs [urltestdata.json] [--seconds S]

import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const dataPath = args[0] && !args[0].startsWith("--")
    ? args[0] : path.join(here, "..", "..", "shared", "conformance", "urltestdata.json");
const secondsIndex = args.indexOf("--seconds");
const seconds = secondsIndex >= 0 ? Number(args[secondsIndex + 1]) : 3;

const cases = JSON.parse(readFileSync(dataPath, "utf8"))
    .filter((entry) => typeof entry === "object")
    .map((entry) => [entry.input, entry.base ?? undefined]);

let sink = 0;
function parseAll() {
  for (const [input, base] of cases) {
    try {
      sink += (base === undefined ? new URL(input) : new URL(input, base)) ? 1 : 0;
    } catch {
      sink += 1;
    }
  }
}

for (let i = 0; i < 200; i++) parseAll();  // warm up the JIT

let rounds = 0;
const cpuStart = process.cpuUsage();
const start = process.hrtime.bigint();
const deadline = start + BigInt(Math.round(seconds * 1e9));
let now = start;
while (now < deadline) {
  for (let i = 0; i < 50; i++) parseAll();
  rounds += 50;
  now = process.hrtime.bigint();
}
const cpu = process.cpuUsage(cpuStart);
const urls = rounds * cases.length;
const wallPerUrl = Number(now - start) / urls;
const cpuPerUrl = ((cpu.user + cpu.system) * 1000) / urls;
console.log(`node ${process.version} (ada ${process.versions.ada}): ${cases.length} URLs x ` +
            `${rounds} rounds: ${wallPerUrl.toFixed(1)} ns per URL (wall clock), ` +
            `${cpuPerUrl.toFixed(1)} ns per URL (CPU) (sink ${sink % 10})`);
