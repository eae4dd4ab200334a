"use strict";

// Reports go to the fixture server; tests read them from there.
function report(data) {
  const body = JSON.stringify(Object.assign({ href: location.href, time: Date.now() }, data));
  return fetch("/report", { method: "POST", body, keepalive: true }).catch(() => {});
}

// Runs script the test queued (the fixture server's /next-command), one at a time.
async function pollCommands() {
  for (;;) {
    try {
      const response = await fetch("/next-command", { cache: "no-store" });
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

if (window.top === window) pollCommands();
