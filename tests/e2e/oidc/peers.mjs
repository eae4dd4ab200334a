// The peers of the end-to-end sign-in test with a real OpenID provider, in one process, each on
// a loopback port the system chooses:
//
//   provider   oidc-provider (certified for the basic OP profile) as issuer
//              http://127.0.0.1:<port>, with one public native client registered with the
//              loopback redirect http://127.0.0.1/ (any port, RFC 8252) and PKCE S256 required.
//              Its sign-in page has "Sign in" and "Cancel"; consent for this first-party client
//              is given without a page.
//   app        the hosted test application: a page that starts the sign-in (authorization code
//              + PKCE + state + nonce; response_mode query, form_post or JARM's query.jwt) and
//              a back end that finishes it with openid-client (certified relying-party
//              library), which checks state, iss (RFC 9207) or the JARM JWT, the code exchange
//              and the ID token.
//   other      another site, for a page that frames the listener.
//
// Every page adds the test hooks (demo/test_hooks.js) and reports to POST /report of its own
// origin; GET /reports of the app lists all reports. Writes {"provider", "app", "other"} ports
// as JSON to the ports file once all listen.
//
//   node peers.mjs PORTS_FILE TEST_HOOKS_JS

import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';

import Provider from 'oidc-provider';
import { Issuer, errors, generators } from 'openid-client';

const [portsFile, hooksFile] = process.argv.slice(2);
const hooks = fs.readFileSync(hooksFile);
const reports = [];
const CLIENT_ID = 'tavlin-desktop';

function listen(server) {
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server.address().port));
  });
}

function send(res, status, body, type = 'text/plain; charset=utf-8') {
  res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store' });
  res.end(body);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => resolve(Buffer.concat(chunks).toString()));
    req.on('error', reject);
  });
}

// What every origin serves for the test: the hooks and the report sink.
async function testRoutes(req, res, url) {
  if (url.pathname === '/test-hooks.js') {
    send(res, 200, hooks, 'text/javascript');
    return true;
  }
  if (url.pathname === '/report' && req.method === 'POST') {
    try {
      reports.push(JSON.parse(await readBody(req)));
    } catch {
      // A report cut short by a page going away.
    }
    send(res, 204, '');
    return true;
  }
  return false;
}

const escape = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

// ---- the provider ----

const providerServer = http.createServer();
const providerPort = await listen(providerServer);
const issuerUrl = `http://127.0.0.1:${providerPort}`;
const signingKey = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 }).privateKey;

const provider = new Provider(issuerUrl, {
  clients: [{
    client_id: CLIENT_ID,
    application_type: 'native',
    token_endpoint_auth_method: 'none',
    redirect_uris: ['http://127.0.0.1/'],
    response_types: ['code'],
    grant_types: ['authorization_code'],
    authorization_signed_response_alg: 'RS256',
  }],
  pkce: { methods: ['S256'], required: () => true },
  jwks: { keys: [{ ...signingKey.export({ format: 'jwk' }), kid: 'test', use: 'sig' }] },
  cookies: { keys: [crypto.randomBytes(32).toString('hex')] },
  features: { devInteractions: { enabled: false }, jwtResponseModes: { enabled: true } },
  interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
  findAccount: (ctx, sub) => ({ accountId: sub, claims: () => ({ sub }) }),
});

function signInPage(uid, clientId) {
  return `<!doctype html><meta charset=utf-8><title>Sign in to the test provider</title>
<script src="/test-hooks.js"></script>
<body style="font:16px system-ui;display:grid;place-items:center;height:90vh">
<form method=post action="/interaction/${escape(uid)}/login">
<h1>Test provider</h1><p>Sign in to ${escape(clientId)} as Ada Lovelace.</p>
<button id=approve>Sign in</button>
<button id=cancel formaction="/interaction/${escape(uid)}/abort">Cancel</button>
</form>`;
}

providerServer.on('request', async (req, res) => {
  const url = new URL(req.url, issuerUrl);
  try {
    if (await testRoutes(req, res, url)) return;
    const match = url.pathname.match(/^\/interaction\/([^/]+)(?:\/(login|abort))?$/);
    if (!match) return provider.callback()(req, res);
    const details = await provider.interactionDetails(req, res);
    if (match[2] === 'abort') {
      // As a provider reports a cancel: RFC 6749 4.1.2.1.
      await readBody(req);
      return await provider.interactionFinished(req, res, {
        error: 'access_denied',
        error_description: 'End-User aborted interaction',
      }, { mergeWithLastSubmission: false });
    }
    if (match[2] === 'login') {
      await readBody(req);
      return await provider.interactionFinished(req, res, { login: { accountId: 'ada' } },
                                                { mergeWithLastSubmission: false });
    }
    if (details.prompt.name === 'login') {
      return send(res, 200, signInPage(details.uid, details.params.client_id),
                  'text/html; charset=utf-8');
    }
    // Consent for the first-party client: granted as asked, without a page.
    const grant = details.grantId
      ? await provider.Grant.find(details.grantId)
      : new provider.Grant({ accountId: details.session.accountId, clientId: CLIENT_ID });
    if (details.prompt.details.missingOIDCScope) {
      grant.addOIDCScope(details.prompt.details.missingOIDCScope.join(' '));
    }
    if (details.prompt.details.missingOIDCClaims) {
      grant.addOIDCClaims(details.prompt.details.missingOIDCClaims);
    }
    const grantId = await grant.save();
    return await provider.interactionFinished(req, res, { consent: { grantId } },
                                              { mergeWithLastSubmission: true });
  } catch (error) {
    send(res, 500, `provider: ${error.message}`);
  }
});

// ---- the hosted app ----

const issuer = await Issuer.discover(issuerUrl);
const client = new issuer.Client({
  client_id: CLIENT_ID,
  token_endpoint_auth_method: 'none',
  redirect_uris: ['http://127.0.0.1/'],
  response_types: ['code'],
  authorization_signed_response_alg: 'RS256',
});
// Sign-ins started, by state: what the callback checks against.
const started = new Map();

const APP_PAGE = `<!doctype html><meta charset=utf-8><title>OIDC test app</title>
<script src="/test-hooks.js"></script>
<body style="font:16px system-ui;padding:2em">
<p id=status>Not signed in.</p>
<p><button id=signin>Sign in</button> <button id=signin-form-post>Sign in (form_post)</button>
<button id=signin-jarm>Sign in (JARM)</button></p>
<script src="/app.js"></script>`;

const APP_SCRIPT = `"use strict";
const status = document.getElementById("status");
async function start(mode) {
  const response = await fetch("/login?" + new URLSearchParams({
    mode, redirect_uri: window.__TAVLIN_WORKOS_REDIRECT_URI__ }));
  status.textContent = "Continue in your browser\\u2026";
  // Another origin: the shell opens it in the default browser.
  location.href = (await response.json()).url;
}
document.getElementById("signin").onclick = () => start("query");
document.getElementById("signin-form-post").onclick = () => start("form_post");
document.getElementById("signin-jarm").onclick = () => start("query.jwt");
// The shell hands over how the sign-in ended.
const params = new URLSearchParams(location.search);
if (location.search) {
  fetch("/report", { method: "POST", body: JSON.stringify({ event: "handed", href: location.href }) });
}
if (params.has("code") || params.has("error") || params.has("response")) {
  history.replaceState(null, "", "/");
  fetch("/callback", { method: "POST", body: params.toString() })
    .then((response) => response.json())
    .then((result) => {
      if (result.sub) status.textContent = "Signed in as " + result.sub + ".";
      else if (result.error === "access_denied") status.textContent = "Sign-in cancelled.";
      else status.textContent = "Sign-in failed: " + result.error + ".";
    });
}`;

async function finishSignIn(body) {
  const params = client.callbackParams(`http://127.0.0.1/?${body}`);
  // A JARM response holds the state in its JWT; the callback verifies the JWT.
  const state = params.response
    ? JSON.parse(Buffer.from(params.response.split('.')[1] ?? '', 'base64url')).state
    : params.state;
  const expected = started.get(state);
  if (!expected) return { error: 'unknown_state' };
  started.delete(state);
  try {
    const tokens = await client.callback(expected.redirectUri, params, {
      state: expected.state,
      nonce: expected.nonce,
      code_verifier: expected.codeVerifier,
      response_type: 'code',
    });
    return { sub: tokens.claims().sub };
  } catch (error) {
    if (error instanceof errors.OPError) return { error: error.error };
    return { error: 'rp_error', description: error.message };
  }
}

const appServer = http.createServer(async (req, res) => {
  const url = new URL(req.url, 'http://localhost');
  try {
    if (await testRoutes(req, res, url)) return;
    if (url.pathname === '/reports') return send(res, 200, JSON.stringify(reports), 'application/json');
    if (url.pathname === '/') return send(res, 200, APP_PAGE, 'text/html; charset=utf-8');
    if (url.pathname === '/app.js') return send(res, 200, APP_SCRIPT, 'text/javascript');
    if (url.pathname === '/login') {
      const codeVerifier = generators.codeVerifier();
      const sign = {
        state: generators.state(),
        nonce: generators.nonce(),
        codeVerifier,
        redirectUri: url.searchParams.get('redirect_uri'),
      };
      started.set(sign.state, sign);
      const authorization = client.authorizationUrl({
        scope: 'openid',
        redirect_uri: sign.redirectUri,
        response_mode: url.searchParams.get('mode'),
        code_challenge: generators.codeChallenge(codeVerifier),
        code_challenge_method: 'S256',
        state: sign.state,
        nonce: sign.nonce,
      });
      return send(res, 200, JSON.stringify({ url: authorization }), 'application/json');
    }
    if (url.pathname === '/callback' && req.method === 'POST') {
      return send(res, 200, JSON.stringify(await finishSignIn(await readBody(req))),
                  'application/json');
    }
    send(res, 404, 'not found');
  } catch (error) {
    send(res, 500, `app: ${error.message}`);
  }
});
const appPort = await listen(appServer);

// ---- another site ----

// A page that frames the listener with a code of its own, then offers a link to it.
const otherServer = http.createServer(async (req, res) => {
  const url = new URL(req.url, 'http://localhost');
  if (await testRoutes(req, res, url)) return;
  const listener = url.searchParams.get('listener') || '';
  send(res, 200, `<!doctype html><meta charset=utf-8><title>Another site</title>
<script src="/test-hooks.js"></script>
<body style="font:16px system-ui;padding:2em">
<p><a id=continue href="${escape(listener)}?code=top-level&amp;state=other">A link to the listener</a></p>
<iframe id=framed src="${escape(listener)}?code=FRAMED&amp;state=forged" width=600 height=200></iframe>
<script>
  document.getElementById("framed").addEventListener("load", () =>
    fetch("/report", { method: "POST", body: JSON.stringify({ href: location.href, event: "framed" }) }));
</script>`, 'text/html; charset=utf-8');
});
const otherPort = await listen(otherServer);

fs.writeFileSync(`${portsFile}.tmp`,
                 JSON.stringify({ provider: providerPort, app: appPort, other: otherPort }));
fs.renameSync(`${portsFile}.tmp`, portsFile);
