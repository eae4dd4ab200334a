"use strict";

// Runs in a frame of another origin inside the hosted page and reports what it can reach of
// the bridge.
(async () => {
  const outcome = async (request) => {
    try {
      const response = await request;
      return "answered " + response.status + ": " + (await response.text());
    } catch (error) {
      return "failed";
    }
  };
  let parentBridge;
  try {
    parentBridge = typeof window.parent.__BRIDGE__;
  } catch (error) {
    parentBridge = "blocked";
  }
  const url = "ipc://localhost/" + encodeURIComponent("plugin:window|internal_toggle_maximize");
  report({
    event: "frame",
    origin: self.origin,
    bridge: typeof window.__BRIDGE__,
    parent_bridge: parentBridge,
    without_key: await outcome(fetch(url, { method: "POST", body: "{}" })),
    guessed_key: await outcome(fetch(url, { method: "POST", body: "0".repeat(64) + "\n{}" })),
    get: await outcome(fetch(url)),
  });
})();
