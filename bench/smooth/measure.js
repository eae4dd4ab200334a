// Frame times as the page sees them (requestAnimationFrame), posted to the benchmark's server.
// The benchmark reads the CPU time of the program's process tree when "begin" arrives and
// again when the result does.
"use strict";
const Bench = {
  params: new URLSearchParams(location.search),
  seconds: +(new URLSearchParams(location.search).get("seconds") || 5),
  post(report) {
    return fetch("/report", {method: "POST", body: JSON.stringify(report)});
  },
  frame() { return new Promise(r => requestAnimationFrame(r)); },
  async settle(ms) {
    await new Promise(r => setTimeout(r, ms));
    await this.frame(); await this.frame();
  },
  // Runs `each(t, t0)` in every frame until `until(t, t0)` says stop; the frame intervals.
  frames(each, until) {
    return new Promise(done => {
      const stamps = [];
      const tick = t => {
        stamps.push(t);
        if (each) each(t, stamps[0]);
        if (until(t, stamps[0])) done(stamps); else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
  },
  figures(stamps) {
    const intervals = stamps.slice(1).map((t, i) => t - stamps[i]);
    const sorted = intervals.slice().sort((a, b) => a - b);
    const at = q => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
    const span = stamps[stamps.length - 1] - stamps[0];
    return {frames: intervals.length, span_ms: +span.toFixed(1),
            fps: +(intervals.length * 1000 / span).toFixed(2), median_ms: +at(0.5).toFixed(2),
            p95_ms: +at(0.95).toFixed(2), worst_ms: +sorted[sorted.length - 1].toFixed(2),
            intervals: intervals.map(v => +v.toFixed(2))};
  },
  // The measured window: `each` runs in every frame for the configured seconds.
  async run(test, each, extra) {
    await this.post({event: "begin", test});
    const stamps = await this.frames(each, (t, t0) => t - t0 >= this.seconds * 1000);
    const report = Object.assign({event: "result", test, viewport: [innerWidth, innerHeight]},
                                 this.figures(stamps), extra ? extra() : {});
    await this.post(report);
  },
  // A measured window in which the page asks for no frames: only its length is reported.
  async idle(test) {
    await this.post({event: "begin", test});
    const t0 = performance.now();
    await new Promise(r => setTimeout(r, this.seconds * 1000));
    await this.post({event: "result", test, idle: true, frames: 0,
                     span_ms: +(performance.now() - t0).toFixed(1)});
  },
  fail(test, error) {
    this.post({event: "result", test, error: String(error && error.stack || error)});
  },
  // Scrolling by script at a fixed speed: each frame puts the scroller where it would be at
  // that moment, so every program covers the same distance (and paints the same content) in
  // the window; a slower one makes bigger jumps.
  scroller(element, speed) {
    let start = null;
    return (t, t0) => {
      if (start === null) start = element.scrollTop;
      element.scrollTop = start + speed * (t - t0) / 1000;
    };
  },
};
