#include "framework/bridge/page_scripts.h"

#include "framework/bridge/wire.h"
#include "framework/text/json.h"

namespace fw::bridge {
namespace {

// Everything the call needs is taken before any script of the page has run, so the page can
// neither stand in for it nor watch what a call carries. The request options have no
// prototype: the engine reads options the object lacks, and a getter the page put on
// Object.prototype would otherwise see the body and with it the key.
constexpr std::string_view kBridgeTemplate = R"js((() => {
  "use strict";
  const key = "@KEY@";
  const limit = @LIMIT@;
  const send = window.fetch;
  const encode = encodeURIComponent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const asText = String;
  const codeUnit = Function.prototype.call.bind(String.prototype.charCodeAt);
  // Bytes of text in UTF-8, counted only when the units alone cannot settle it.
  const fits = (text, room) => {
    if (text.length > room) return false;
    if (text.length * 3 <= room) return true;
    let bytes = 0;
    for (let i = 0; i < text.length; ++i) {
      const unit = codeUnit(text, i);
      // A surrogate pair is four bytes.
      bytes += unit < 0x80 ? 1 : unit < 0x800 || (unit >= 0xd800 && unit < 0xe000) ? 2 : 3;
    }
    return bytes <= room;
  };
  const invoke = (command, args) => {
    let json;
    try {
      json = args === undefined ? "{}" : stringify(args) ?? "null";
    } catch (error) {
      return Promise.reject(asText(error));
    }
    if (!fits(json, limit - key.length - 1)) {
      return Promise.reject("the arguments of " + asText(command) + " are larger than " +
                            limit + " bytes");
    }
    const options = { __proto__: null, method: "POST", body: key + "\n" + json };
    return send("@BASE@" + encode(asText(command)), options).then(
      (response) => response.text().then((text) => {
        if (!response.ok) throw text;
        return text === "" ? null : parse(text);
      }),
      (error) => { throw asText(error); });
  };
  Object.defineProperty(window, "__BRIDGE__", {
    value: Object.freeze({ __proto__: null, invoke }),
    enumerable: false, writable: false, configurable: false,
  });
})();
)js";

void replace_once(std::string& text, std::string_view placeholder, std::string_view value) {
  text.replace(text.find(placeholder), placeholder.size(), value);
}

}  // namespace

std::string guarded_script(std::string_view source, bool top_frame_only,
                           std::string_view home_origin) {
  // self.origin, not location.origin: a sandboxed document keeps its address but not its
  // origin.
  std::string where = "self.origin === " + text::json_quote(home_origin);
  if (top_frame_only) where += " && window === window.top";
  return "if (" + where + ") {\n" + std::string(source) + "\n}\n";
}

std::string bridge_script(std::string_view invoke_key) {
  // The key is hexadecimal: nothing in it needs escaping inside a string literal.
  std::string script(kBridgeTemplate);
  replace_once(script, "@KEY@", invoke_key);
  replace_once(script, "@LIMIT@", std::to_string(kMaxCallBody));
  replace_once(script, "@BASE@", std::string(kScheme) + "://localhost/");
  return script;
}

// The listener sits on the document in the bubbling phase, so a control inside a region can
// keep its presses to itself with stopPropagation().
const std::string_view kDragRegionScript = R"js((() => {
  "use strict";
  const bridge = window.__BRIDGE__;
  if (!bridge) return;
  const invoke = bridge.invoke;
  const ignore = () => {};
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element) || target.closest("[data-drag-region]") === null) return;
    if (event.detail === 1) {
      invoke("plugin:window|start_dragging").catch(ignore);
    } else if (event.detail === 2) {
      // A double press here is the title bar's, not a word selection.
      event.preventDefault();
      invoke("plugin:window|internal_toggle_maximize").catch(ignore);
    }
  });
})();
)js";

// Taken before the page's scripts run, which may replace what they like afterwards.
const std::string_view kPermissionAnnouncerScript = R"js((() => {
  "use strict";
  const dispatch = Function.prototype.call.bind(EventTarget.prototype.dispatchEvent);
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const PlainEvent = Event;
  const page = document;
  const wrap = (owner, name, feature) => {
    const methods = owner && owner.prototype;
    const original = methods && methods[name];
    if (typeof original !== "function") return;
    const announced = {
      [name](...args) {
        dispatch(page, new PlainEvent("fw-asks-" + feature));
        return apply(original, this, args);
      },
    }[name];
    define(methods, name, { value: announced, writable: true, enumerable: true, configurable: true });
  };
  wrap(window.Geolocation, "getCurrentPosition", "geolocation");
  wrap(window.Geolocation, "watchPosition", "geolocation");
  wrap(window.MediaDevices, "getUserMedia", "media");
  wrap(window.Clipboard, "read", "clipboard");
  wrap(window.Clipboard, "readText", "clipboard");
})();
)js";

const std::string_view kAppBadgeScript = R"js((() => {
  "use strict";
  const Dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const doc = document;
  const send = (value) => {
    Dispatch.call(doc, new Custom("fw-app-badge", {detail: value}));
  };
  const define = (name, method) => Object.defineProperty(Navigator.prototype, name,
      {value: method, writable: true, configurable: true, enumerable: true});
  define("setAppBadge", {setAppBadge(contents) {
    let value = "flag";
    if (contents !== undefined) {
      let count;
      try {
        count = Math.trunc(+contents);  // a BigInt throws, as the conversion does
      } catch (error) {
        return Promise.reject(error);
      }
      if (!Number.isFinite(count) || count < 0 || count > Number.MAX_SAFE_INTEGER) {
        return Promise.reject(new TypeError("The badge must be an unsigned integer."));
      }
      value = String(count);
    }
    send(value);
    return Promise.resolve();
  }}.setAppBadge);
  define("clearAppBadge", {clearAppBadge() {
    send("0");
    return Promise.resolve();
  }}.clearAppBadge);
})();)js";

std::string app_badge_relay(std::string_view home_origin, std::string_view handler) {
  return R"js((() => {
  const home = )js" +
         text::json_quote(home_origin) + R"js(;
  window.addEventListener(")js" +
         std::string(kAppBadgeEvent) + R"js(", (event) => {
    if (self.origin !== home || typeof event.detail !== "string") return;
    try {
      window.webkit.messageHandlers[)js" +
         text::json_quote(handler) + R"js(].postMessage(event.detail);
    } catch (error) {}
  }, true);
})();)js";
}

std::string page_key_relay(std::string_view command) {
  // Registered before the page's scripts, this listener runs before the page's own: whether
  // the page kept the key is known only once the event has been through all of them, so the
  // answer is read in a task of its own. The capture phase sees the key even when the page
  // stops its propagation (which keeps nothing from the shell, as on GTK).
  return R"js((() => {
  "use strict";
  const bridge = window.__BRIDGE__;
  if (!bridge) return;
  const invoke = bridge.invoke;
  const later = setTimeout;
  const ignore = () => {};
  // Virtual key codes: the letter on the key, as the shell's other keys read it.
  const letters = {__proto__: null, 81: "q", 87: "w"};
  addEventListener("keydown", (event) => {
    if (!event.isTrusted || event.repeat || !event.ctrlKey || event.shiftKey || event.altKey ||
        event.metaKey) return;
    const key = letters[event.keyCode];
    if (!key) return;
    later(() => {
      if (!event.defaultPrevented) invoke()js" +
         text::json_quote(command) + R"js(, {key}).then(ignore, ignore);
    }, 0);
  }, true);
})();)js";
}

std::string frame_reporter_script(std::string_view handler) {
  return R"js((() => {
  const top = window === window.top;
  const post = (kind, href) => {
    try {
      window.webkit.messageHandlers[)js" +
         text::json_quote(handler) + R"js(].postMessage(
          kind + "\n" + (top ? "1" : "0") + "\n" + self.origin + "\n" + (href || ""));
    } catch (error) {}
  };
  const input = (event) => {
    if (!event.isTrusted) return;
    if (event.type === "keydown" &&
        ["Escape", "Shift", "Control", "Alt", "Meta", "AltGraph"].includes(event.key)) return;
    post("input");
  };
  for (const type of ["pointerdown", "mousedown", "keydown"]) {
    window.addEventListener(type, input, true);
  }
  for (const feature of ["geolocation", "media", "clipboard"]) {
    document.addEventListener("fw-asks-" + feature, () => post("asks", feature), true);
  }
  if (top) {
    // The frames this page lets ask for permissions (allow=), whenever they may change.
    let sent = null;
    const delegations = () => {
      const listed = Array.from(document.querySelectorAll("iframe[allow]"), (frame) => {
        try {
          return new URL(frame.src || "about:blank", location.href).origin + "\t" +
              frame.getAttribute("allow");
        } catch (error) { return ""; }
      }).join("\n");
      if (listed !== sent) post("frames", listed);
      sent = listed;
    };
    new MutationObserver(delegations).observe(document, {
      subtree: true, childList: true, attributes: true, attributeFilter: ["allow", "src"],
    });
    for (const type of ["pointerdown", "keydown"]) window.addEventListener(type, delegations, true);
  }
  document.addEventListener("click", (event) => {
    const link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (link) post("link", link.href);
  }, true);
})();)js";
}

const std::string_view kPopupProbeScript = R"js((() => {
  let opener = null;
  try { opener = window.opener; } catch (error) {}
  let kind = "none";
  if (opener) {
    try { kind = opener === opener.top ? "top" : "frame"; } catch (error) { kind = "frame"; }
  }
  return kind + "\n" + self.origin;
})())js";

}  // namespace fw::bridge
