// Compares url-parse-tool with Node's URL over the generated inputs.
//
// node compare.mjs --tool PATH [--data urltestdata.json] [--count N] [--seed S] [--dump FILE]
//
// Every disagreement must match one of the known differences below, each explained in README.md
// with the URL Standard's reading; any other disagreement fails the run. --dump writes every
// disagreement (as JSON lines) to FILE.

import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { domainToUnicode } from "node:url";
import { defaultDataPath, generateInputs } from "./generate_inputs.mjs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : fallback;
};
const tool = arg("--tool");
if (!tool) {
  console.error("usage: node compare.mjs --tool PATH [--data FILE] [--count N] [--seed S]");
  process.exit(2);
}

const cases = generateInputs({ count: Number(arg("--count", 100000)),
                               seed: Number(arg("--seed", 20240601)),
                               dataPath: arg("--data", defaultDataPath) });

const run = spawnSync(tool, ["--origin"], {
  input: cases.map((c) => JSON.stringify(c)).join("\n") + "\n",
  maxBuffer: 1 << 30,
  encoding: "utf8",
});
if (run.status !== 0) {
  console.error(`url-parse-tool failed (${run.status ?? run.signal}): ${run.stderr}`);
  process.exit(2);
}
const ours = run.stdout.trimEnd().split("\n").map((line) => JSON.parse(line));
if (ours.length !== cases.length) {
  console.error(`url-parse-tool answered ${ours.length} of ${cases.length} cases`);
  process.exit(2);
}

function nodeParse(c) {
  const [input, base] = typeof c === "string" ? [c, undefined] : c;
  try {
    const url = base === undefined ? new URL(input) : new URL(input, base);
    return [url.href, url.origin];
  } catch {
    return null;
  }
}

const inputOf = (c) => (typeof c === "string" ? c : c[0]);
const baseOf = (c) => (typeof c === "string" ? null : c[1]);
const sameOrigin = (a, b) => a[1] === b[1];
const hostOf = (href) => {
  const match = /^[a-z][a-z0-9+.-]*:\/\/(?:[^@\/?#]*@)?(\[[^\]]*\]|[^:\/?#]*)/.exec(href);
  return match ? match[1] : null;
};
// The blocks of right-to-left scripts (Bidi classes R and AL, and the Arabic digits, AN).
const isRightToLeft = (text) =>
  /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufeff\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u.test(text);
const doubleDot = /(^|[\/\\])(\.|%2e)(\.|%2e)([?#]|$)/i;
const hasOpaquePath = (href) => /^[a-z][a-z0-9+.-]*:(?!\/)/.test(href);
// The path of a serialized hierarchical URL, split into segments.
const pathSegments = (href) => {
  const rest = href.replace(/^[a-z][a-z0-9+.-]*:(\/\/[^\/?#]*)?/, "").split(/[?#]/)[0];
  return rest.startsWith("/") ? rest.slice(1).split("/") : [];
};
const strippedInput = (c) => inputOf(c).replace(/^[\u0000-\u0020]+/, "").replace(/[\t\n\r]/g, "");

// Known differences: [id, test(case, ours, node)]. README.md explains each id.
const known = [
  // "^" is in the path percent-encode set.
  ["path-caret", (c, o, n) => o && n && sameOrigin(o, n) &&
      o[0].replaceAll("%5E", "^") === n[0].replaceAll("%5E", "^")],
  // A space that ends an opaque path before "?" or "#" is written "%20".
  ["opaque-path-trailing-space", (c, o, n) => o && n && hasOpaquePath(o[0]) &&
      o[0].replace(/%20(?=[?#])/, " ") === n[0]],
  // An all-ASCII domain is only lowercased, whatever its "xn--" labels hold.
  ["ascii-domain-xn-label", (c, o, n) => o && !n && /^[\x00-\x7f]*$/.test(hostOf(o[0]) ?? "\u0080") &&
      /(^|\.)xn--/.test(hostOf(o[0]))],
  // CheckBidi: in a domain with a right-to-left label every label must pass the Bidi rule.
  ["bidi-rule", (c, o, n) => !o && n && hostOf(n[0]) !== null &&
      isRightToLeft(domainToUnicode(hostOf(n[0])))],
  // Against a base with an opaque path only a fragment-only input parses.
  ["opaque-base-relative", (c, o, n) => !o && n && baseOf(c) !== null &&
      hasOpaquePath(baseOf(c)) && !strippedInput(c).startsWith("#")],
  // A final ".." segment leaves an empty segment behind: the path ends in "/".
  ["final-double-dot-segment", (c, o, n) => o && n && sameOrigin(o, n) &&
      doubleDot.test(strippedInput(c).replace(/[\u0000-\u0020]+$/, "").split(/[?#]/)[0]) &&
      o[0].length === n[0].length + 1 &&
      [...Array(n[0].length + 1).keys()].some((i) => o[0] === n[0].slice(0, i) + "/" + n[0].slice(i))],
  // A path (not opaque) never keeps a "." or ".." segment.
  ["dot-segment-left-in-path", (c, o, n) => o && n && !hasOpaquePath(n[0]) &&
      pathSegments(n[0]).some((s) => /^(\.|%2e){1,2}$/i.test(s))],
  // Only "X:" and "X|" are Windows drive letters: "C:x" is an ordinary segment that ".."
  // removes.
  ["file-drive-letter-prefix", (c, o, n) => o && n && n[0].startsWith("file:") &&
      /^[a-z]:[^\/]/i.test(pathSegments(n[0])[0] ?? "") &&
      pathSegments(o[0])[0] !== pathSegments(n[0])[0]],
];

const counts = new Map();
const unexplained = [];
const dump = [];
for (let i = 0; i < cases.length; i++) {
  const theirs = nodeParse(cases[i]);
  if (JSON.stringify(theirs) === JSON.stringify(ours[i])) continue;
  const match = known.find(([, test]) => test(cases[i], ours[i], theirs));
  const id = match ? match[0] : "unexplained";
  counts.set(id, (counts.get(id) ?? 0) + 1);
  const record = { case: cases[i], ours: ours[i], node: theirs, id };
  dump.push(record);
  if (!match) unexplained.push(record);
}

const dumpPath = arg("--dump");
if (dumpPath) writeFileSync(dumpPath, dump.map((d) => JSON.stringify(d)).join("\n") + "\n");
for (const record of unexplained.slice(0, 40)) console.log("DIFF", JSON.stringify(record));
const explained = dump.length - unexplained.length;
console.log(`${cases.length} inputs, ${dump.length} disagreements with Node ${process.version} ` +
            `(ada ${process.versions.ada ?? "?"}): ${explained} known, ${unexplained.length} unexplained`);
for (const [id, n] of [...counts].sort((a, b) => b[1] - a[1])) console.log(`  ${id}: ${n}`);
process.exit(unexplained.length === 0 ? 0 : 1);
