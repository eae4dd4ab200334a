// Generates URL parser inputs for the differential check against Node's URL: every
// urltestdata.json input, mutations of them, and random URLs built from parts (schemes, hosts of
// every kind, ports, dotted paths, queries, fragments, special characters).
//
// As a program: node generate_inputs.mjs [--count N] [--seed S] [--data urltestdata.json]
// prints one case per line as JSON: an input string, or [input, base].

import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));
export const defaultDataPath = path.join(here, "..", "..", "..", "shared", "conformance",
                                         "urltestdata.json");

// mulberry32: small, fast, and the same sequence everywhere.
function randomSource(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  const chance = (p) => next() < p;
  return { next, int, pick, chance };
}

const schemes = ["http", "https", "ws", "wss", "ftp", "file", "HTTP", "hTtPs", "foo", "sc",
                 "data", "blob", "javascript", "mailto", "about", "web+demo", "a1.+-", "git+ssh"];
const separators = ["://", "://", "://", ":/", ":", ":///", ":\\\\", ":/\\", "://\t", ": //"];
const asciiLabels = ["example", "www", "a", "x-y", "b--c", "-lead", "trail-", "EXAMPLE", "com",
                     "test", "localhost", "0", "1", "09", "0x1f", "0X", "a_b", "Straße"];
const unicodeLabels = ["bücher", "faß", "ßs", "mañana", "пример", "例子", "δοκιμή", "עברית", "عربي",
                       "ﬀ", "Ⅻ", "①", "ｅｘａｍｐｌｅ", "ℵ", "a\u200db", "\u0915\u094d\u200d",
                       "\u00ad", "xn--zca", "XN--BCHER-KVA", "xn--a", "xn--", "xn--ls8h", "😀",
                       "\u0663", "0\u00e0", "\ufffd", "a\u3002b", "a\uff0eb", "ǅ", "ﬁ", "İ"];
const hostOddities = ["%41", "%2e", "%00", "%zz", "a%20b", "a b", "a<b", "a^b", "a|b", "a#b",
                      "a@b", "a:b", "[", "]", "a\\b", "a/b", "\u007f", "a\u0001b", "%ef%bc%8e",
                      "%c3%a9", "%ff"];
const pathPieces = ["", ".", "..", "%2e", "%2E", ".%2e", "%2e.", "%2e%2E", "...", "a", "b c",
                    "é", "%", "%41", "%zz", "?", "#", "^", "`", "{", "}", "|", "\"", "<", ">",
                    "'", "\\", "C:", "c|", "C%3A", "//", "\u0000", "\t", "\n", "😀", "\ufeff",
                    "~", "@", ":", ";", "=", "&", "+", "$", ","];
const queryPieces = ["a=b", "&", "=", "'", "\"", "<", ">", "#", "?", " ", "%", "%20", "é",
                     "`", "{", "}", "^", "|", "\\", "\u0000", "+", "~"];

function ipv4(r) {
  const part = () => {
    switch (r.int(6)) {
      case 0: return String(r.int(256));
      case 1: return "0x" + r.int(256).toString(16);
      case 2: return "0" + r.int(256).toString(8);
      case 3: return String(r.int(2 ** 32));
      case 4: return r.pick(["", "0x", "00", "256", "4294967296", "99999999999", "0xg"]);
      default: return String(r.int(10));
    }
  };
  const count = 1 + r.int(5);
  const parts = [];
  for (let i = 0; i < count; i++) parts.push(part());
  return parts.join(".") + (r.chance(0.1) ? "." : "");
}

function ipv6(r) {
  const piece = () => r.int(0x10000).toString(16) + (r.chance(0.05) ? "f" : "");
  const count = r.int(9);
  const pieces = [];
  for (let i = 0; i < count; i++) pieces.push(r.chance(0.3) ? "0" : piece());
  if (r.chance(0.5)) pieces.splice(r.int(pieces.length + 1), 0, "");
  if (r.chance(0.2)) pieces.push(`${r.int(300)}.${r.int(256)}.${r.int(256)}.${r.int(256)}`);
  let text = pieces.join(":");
  if (r.chance(0.3)) text = "::" + text;
  if (r.chance(0.1)) text = text.toUpperCase();
  return "[" + text + (r.chance(0.05) ? "%25eth0" : "") + "]";
}

function domain(r) {
  const count = 1 + r.int(4);
  const labels = [];
  for (let i = 0; i < count; i++) {
    const roll = r.next();
    if (roll < 0.55) labels.push(r.pick(asciiLabels));
    else if (roll < 0.85) labels.push(r.pick(unicodeLabels));
    else labels.push(r.pick(asciiLabels) + r.pick(hostOddities));
  }
  let text = labels.join(".");
  if (r.chance(0.05)) text += ".";
  if (r.chance(0.05)) text = encodeURIComponent(text);
  return text;
}

function host(r) {
  const roll = r.next();
  if (roll < 0.6) return domain(r);
  if (roll < 0.8) return ipv4(r);
  if (roll < 0.95) return ipv6(r);
  return "";
}

function randomUrl(r) {
  let text = r.pick(schemes) + r.pick(separators);
  if (r.chance(0.15)) {
    text += r.pick(["user", "u:p", ":p", "u:", "", "a@b", "ü:ñ", "%40", "u p"]) + "@";
  }
  text += host(r);
  if (r.chance(0.25)) {
    text += ":" + r.pick(["", "0", "80", "443", "21", "8080", "65535", "65536", "00080",
                          "99999999999", "1a", " 1", String(r.int(70000))]);
  }
  const segments = r.int(6);
  for (let i = 0; i < segments; i++) {
    text += r.pick(["/", "/", "/", "\\"]) + r.pick(pathPieces) + (r.chance(0.3) ? r.pick(pathPieces) : "");
  }
  if (r.chance(0.3)) {
    text += "?";
    for (let i = r.int(4); i > 0; i--) text += r.pick(queryPieces);
  }
  if (r.chance(0.2)) {
    text += "#";
    for (let i = r.int(4); i > 0; i--) text += r.pick(queryPieces.concat(pathPieces));
  }
  if (r.chance(0.05)) text = r.pick([" ", "\t", "\u0000", "\u001f"]) + text + r.pick([" ", "\n", ""]);
  return text;
}

function relativeInput(r) {
  const starts = ["", "/", "//", "\\\\", "?", "#", "./", "../", "..", ".", "a/", "C:/", "c|",
                  "/C:", "file:", "http:", "https:/", "sc:"];
  let text = r.pick(starts);
  for (let i = r.int(4); i > 0; i--) text += r.pick(pathPieces) + r.pick(["/", "\\", ""]);
  if (r.chance(0.2)) text += "?" + r.pick(queryPieces);
  if (r.chance(0.1)) text += "#" + r.pick(queryPieces);
  return text;
}

const tokens = ["/", "//", "\\", ":", "@", "?", "#", "%", "%2e", ".", "..", "[", "]", " ", "\t",
                "\u0000", "é", "ß", "\u3002", "xn--", "0x", "::", ":80", "%00", "😀", "\ufffd"];

function mutate(r, text) {
  const chars = Array.from(text);  // code points, so no lone surrogates appear
  const steps = 1 + r.int(3);
  for (let s = 0; s < steps; s++) {
    const at = r.int(chars.length + 1);
    switch (r.int(5)) {
      case 0: chars.splice(at, 0, ...Array.from(r.pick(tokens))); break;
      case 1: chars.splice(at, 1 + r.int(3)); break;
      case 2: if (at < chars.length) chars[at] = r.pick(tokens); break;
      case 3: if (at < chars.length) chars[at] = chars[at].toUpperCase(); break;
      default: chars.splice(at, 0, ...chars.slice(r.int(chars.length + 1)).slice(0, 1 + r.int(6)));
    }
  }
  return chars.join("");
}

export function generateInputs({ count = 100000, seed = 20240601, dataPath = defaultDataPath } = {}) {
  const r = randomSource(seed);
  const data = JSON.parse(readFileSync(dataPath, "utf8")).filter((x) => typeof x === "object");
  const seeds = data.map((x) => [x.input, x.base ?? null]);
  const bases = [...new Set(data.map((x) => x.base).filter((b) => b))]
      .concat(["https://example.com/a/b/c?q#f", "file:///C:/dir/", "sc://h/p", "sc:opaque",
               "http://[::1]:81/x/"]);
  const cases = seeds.map(([input, base]) => (base === null ? input : [input, base]));
  while (cases.length < count) {
    const roll = r.next();
    if (roll < 0.35) {
      const [input, base] = r.pick(seeds);
      const mutated = mutate(r, input);
      cases.push(base === null || r.chance(0.2) ? mutated : [mutated, base]);
    } else if (roll < 0.85) {
      cases.push(randomUrl(r));
    } else {
      cases.push([relativeInput(r), r.pick(bases)]);
    }
  }
  return cases;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const arg = (name, fallback) => {
    const i = process.argv.indexOf(name);
    return i >= 0 ? process.argv[i + 1] : fallback;
  };
  const cases = generateInputs({ count: Number(arg("--count", 100000)),
                                 seed: Number(arg("--seed", 20240601)),
                                 dataPath: arg("--data", defaultDataPath) });
  process.stdout.write(cases.map((c) => JSON.stringify(c)).join("\n") + "\n");
}
