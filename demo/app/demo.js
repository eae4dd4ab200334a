"use strict";

const seen = window.DEMO_SEEN;
document.getElementById("redirect").textContent = String(seen.redirect_uri);
document.getElementById("tags").textContent = JSON.stringify(seen.sentry_tags);
const status = document.getElementById("status");

document.getElementById("signin").addEventListener("click", () => {
  const state = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                           (b) => b.toString(16).padStart(2, "0")).join("");
  localStorage.setItem("demo-sign-in-state", state);
  const authorize = new URL("/authorize", window.DEMO_PROVIDER);
  authorize.search = new URLSearchParams({
    client_id: "tavlin-demo",
    redirect_uri: window.__TAVLIN_WORKOS_REDIRECT_URI__,
    state,
  });
  // Another origin: the shell opens it in the default browser.
  location.href = authorize.href;
});

async function finishSignIn() {
  // The shell hands over how the sign-in ended: a code, or an error (RFC 6749 4.1.2.1).
  const params = new URLSearchParams(location.search);
  const code = params.get("code");
  const error = params.get("error");
  if (code === null && error === null) return;
  history.replaceState(null, "", "/");
  const expected = localStorage.getItem("demo-sign-in-state");
  localStorage.removeItem("demo-sign-in-state");
  if (!expected || params.get("state") !== expected) {
    status.textContent = "Sign-in refused: the state does not match.";
    return;
  }
  if (error !== null) {
    status.textContent = error === "access_denied"
      ? "Sign-in cancelled. Press \u201cSign in\u201d to try again."
      : `Sign-in failed: ${error}.`;
    return;
  }
  const response = await fetch(new URL("/token", window.DEMO_PROVIDER), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ code }),
  });
  if (!response.ok) {
    status.textContent = "Sign-in failed: the code was not accepted.";
    return;
  }
  const { user } = await response.json();
  status.textContent = `Signed in as ${user.name} <${user.email}>.`;
}

finishSignIn();
