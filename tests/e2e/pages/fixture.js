"use strict";

// Reports go to the fixture server; tests read them from there.
function report(data) {
  const body = JSON.stringify(Object.assign({ href: location.href, time: Date.now() }, data));
  return fetch("/report", { method: "POST", body, keepalive: true }).catch(() => {});
}

// Runs script the test queued (the fixture server's /next-command), one at a time: the top-level
// page's, or a frame's that polls under a name of its own.
async function pollCommands(name = "page") {
  for (;;) {
    try {
      const response = await fetch("/next-command?for=" + name, { cache: "no-store" });
      if (response.status === 200) {
        const source = await response.text();
        try {
          await new Function("report", `return (async () => { ${source} })();`)(report);
        } catch (error) {
          report({ event: "command-error", error: String(error) });
        }
        continue;
      }
    } catch (error) {
      // The server may be between tests; try again.
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

if (window.top === window) {
  pollCommands();
} else {
  const name = new URLSearchParams(location.search).get("poll");
  if (name) pollCommands(name);
}
