#!/usr/bin/env python3
"""Installs and makes what the smoothness pages show, in a build folder (never committed):
PDF.js (pdfjs-dist) and TiddlyWiki from the npm registry, a long generated PDF, and a
TiddlyWiki single-file app with a script that reports its load timing.

    python3 bench/smooth_content.py --out build/dev/bench-content
"""

import argparse
import os
import random
import shutil
import subprocess
import zlib

PACKAGES = {"pdfjs-dist": "5.4.530", "tiddlywiki": "5.3.8"}
PDF_PAGES = 400


def install(out):
    npm = os.path.join(out, "npm")
    os.makedirs(npm, exist_ok=True)
    wanted = ["%s@%s" % item for item in PACKAGES.items()]
    have = []
    for name, version in PACKAGES.items():
        try:
            with open(os.path.join(npm, "node_modules", name, "package.json")) as f:
                if '"version": "%s"' % version in f.read():
                    have.append(name)
        except OSError:
            pass
    if len(have) == len(PACKAGES):
        return npm
    with open(os.path.join(npm, "package.json"), "w") as f:
        f.write('{"private": true}\n')
    # Only the packages' own files: the pages use their browser builds, nothing native.
    subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--ignore-scripts",
                    "--omit=optional", "--no-save"] + wanted, cwd=npm, check=True)
    return npm


def words(rng, n):
    vocabulary = ("the of and a to in is was that for on as with by it from at which be this "
                  "report figure table value measured section annual revenue growth market "
                  "region quarter estimate analysis model result process system design data "
                  "engine frame scroll memory window paint layer texture thread compositor "
                  "renderer document viewer page chart series average median ratio").split()
    return " ".join(rng.choice(vocabulary) for _ in range(n))


def pdf_text(s):
    return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def page_stream(rng, number):
    """One US-letter page: a heading, two columns of justified-looking text, a bar chart and a
    curve, so that each page costs the viewer text layout and vector painting."""
    ops = ["BT /F2 18 Tf 54 740 Td (%s) Tj ET" % pdf_text("Section %d: %s" % (
        number, words(rng, 4).title()))]
    for column, x in enumerate((54, 318)):
        ops.append("BT /F1 9 Tf 11 TL %d 712 Td" % x)
        for _ in range(34 if column == 0 else 20):
            ops.append("(%s) '" % pdf_text(words(rng, 9)))
        ops.append("ET")
    # A bar chart under the second column.
    ops.append("0.2 0.3 0.5 RG 0.5 w 318 300 240 160 re S")
    for i in range(12):
        h = rng.uniform(10, 150)
        ops.append("%.2f %.2f %.2f rg %d 302 14 %.1f re f" % (
            0.2 + i * 0.05, 0.4, 0.8 - i * 0.04, 324 + i * 19, h))
    # A curve across the foot of the page.
    ops.append("0.8 0.2 0.1 RG 1.2 w 54 120 m")
    y = 120.0
    for i in range(1, 40):
        y = max(60.0, min(200.0, y + rng.uniform(-25, 25)))
        ops.append("%d %.1f %d %.1f %d %.1f c" % (54 + i * 13 - 8, y + 10, 54 + i * 13 - 4,
                                                   y - 10, 54 + i * 13, y))
    ops.append("S")
    ops.append("BT /F1 8 Tf 290 30 Td (%d) Tj ET" % number)
    return "\n".join(ops).encode("latin-1")


def make_pdf(path, pages):
    rng = random.Random(7)
    objects = {}
    # 1 catalog, 2 page tree, 3 and 4 fonts, then a page and its content for each page.
    first = 5
    kids = []
    for i in range(pages):
        page_id, content_id = first + 2 * i, first + 2 * i + 1
        kids.append(page_id)
        data = zlib.compress(page_stream(rng, i + 1))
        objects[content_id] = (b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) +
                               data + b"\nendstream")
        objects[page_id] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                            b"/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> "
                            b"/Contents %d 0 R >>" % content_id)
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids), pages)
    objects[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"
    objects[4] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    count = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % count
    for number in range(1, count):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref)
    with open(path, "wb") as f:
        f.write(out)


# Stamps around the app's boot and a report at its load event; the app itself is unchanged.
HEAD_STAMP = "<script>window.__bench = {head: performance.now()};</script>"
BOOT_STAMP = "<script>__bench.boot = performance.now();</script>"
REPORTER = """<script>
__bench.booted = performance.now();
addEventListener("load", () => {
  const loaded = performance.now(), now = Date.now();
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const n = performance.getEntriesByType("navigation")[0] || {};
    fetch("/report", {method: "POST", body: JSON.stringify({
      event: "app-load", page_ms: now, origin_ms: performance.timeOrigin,
      response_end: n.responseEnd, head: __bench.head, boot: __bench.boot,
      booted: __bench.booted, dom_content_loaded: n.domContentLoadedEventStart,
      load: loaded, frame: performance.now(), bytes: n.transferSize || n.encodedBodySize,
      tiddlers: $tw.wiki.allTitles().length,
      viewport: [innerWidth, innerHeight]})});
  }));
});
</script>"""


def make_app(npm, out):
    tw = os.path.join(npm, "node_modules", "tiddlywiki")
    build = os.path.join(out, "tw-build")
    subprocess.run(["node", os.path.join(tw, "tiddlywiki.js"), os.path.join(tw, "editions", "empty"),
                    "--output", build, "--render", "$:/core/save/all", "app.html", "text/plain"],
                   check=True)
    with open(os.path.join(build, "app.html"), encoding="utf-8") as f:
        html = f.read()
    boot = '<script data-tiddler-title="$:/boot/boot.js"'
    if html.count(boot) != 1 or html.count("<head>") < 1 or html.count("</body>") < 1:
        raise RuntimeError("the app's HTML is not laid out as expected")
    html = html.replace("<head>", "<head>" + HEAD_STAMP, 1).replace(boot, BOOT_STAMP + boot)
    at = html.rindex("</body>")
    html = html[:at] + REPORTER + html[at:]
    with open(os.path.join(out, "app.html"), "w", encoding="utf-8") as f:
        f.write(html)
    shutil.rmtree(build)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    npm = install(out)
    for name in PACKAGES:
        link = os.path.join(out, name)
        if not os.path.islink(link):
            os.symlink(os.path.join(npm, "node_modules", name), link)
    pdf = os.path.join(out, "long.pdf")
    if not os.path.exists(pdf):
        make_pdf(pdf, PDF_PAGES)
    make_app(npm, out)
    print("content in %s: long.pdf (%d pages, %d KiB), app.html (%d KiB)" % (
        out, PDF_PAGES, os.path.getsize(pdf) // 1024,
        os.path.getsize(os.path.join(out, "app.html")) // 1024))


if __name__ == "__main__":
    main()
