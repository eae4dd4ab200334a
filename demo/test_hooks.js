"use strict";

// Test-only: the demo server adds this to its pages when started with --fixture. A page
// reports to its own origin's /report, which end-to-end tests read: its load (with the sign-in
// redirect address it was given), the sign-in status line, and, while the pointer moves over
// it, where its viewport sits on the screen and where its buttons and links are, so that a
// test can click them in a real browser window.
(() => {
  const report = (data) =>
    fetch("/report", {
      method: "POST",
      body: JSON.stringify({ href: location.href, time: Date.now(), ...data }),
      keepalive: true,
    }).catch(() => {});

  addEventListener("DOMContentLoaded", () => {
    report({ event: "load", title: document.title,
             redirect: window.__TAVLIN_WORKOS_REDIRECT_URI__ ?? null });
    const status = document.getElementById("status");
    if (!status) return;
    const send = () => report({ event: "status", text: status.textContent });
    send();
    new MutationObserver(send).observe(status, { childList: true, characterData: true,
                                                 subtree: true });
  });

  let last = 0;
  addEventListener("mousemove", (event) => {
    if (event.timeStamp - last < 200) return;
    last = event.timeStamp;
    const targets = {};
    for (const element of document.querySelectorAll("button[id], a[id]")) {
      const box = element.getBoundingClientRect();
      targets[element.id] = [box.left, box.top, box.width, box.height];
    }
    report({ event: "pointer", x: event.screenX - event.clientX, y: event.screenY - event.clientY,
             scale: devicePixelRatio, targets });
  });
})();
