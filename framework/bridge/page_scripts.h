#pragma once

// Scripts the framework puts into the documents it shows, before their own.

#include <string>
#include <string_view>

namespace fw::bridge {

// source, to run only in documents whose own origin is home_origin (and only in the top frame
// when top_frame_only): never in a document of another site, a sandboxed frame of the hosted
// address (its origin is opaque, whatever its address says) or the framework's error page.
// Both engines put a script into more documents than that.
std::string guarded_script(std::string_view source, bool top_frame_only,
                           std::string_view home_origin);

// Defines window.__BRIDGE__.invoke(command, args): a promise of the command's result, or a
// rejection with the failure text. The key stays in the script's closure.
std::string bridge_script(std::string_view invoke_key);

// Turns primary-button presses on elements marked data-drag-region (or inside one) into the
// window module's commands: a single press starts moving the window, a double press toggles
// its maximisation. A control inside a region that stops the press's propagation is left
// alone.
extern const std::string_view kDragRegionScript;

// Announces, in the document, each request for location, camera, microphone or the clipboard it
// is about to make (an event "fw-asks-<feature>"), so that the document that asks can be named:
// the engine's request does not say. For the application's own documents, in every frame.
extern const std::string_view kPermissionAnnouncerScript;

// The Badging API (navigator.setAppBadge(contents), navigator.clearAppBadge()), for documents
// of the application's own origin, in any frame. The page's call becomes the event
// kAppBadgeEvent on its document, carrying "flag" (no contents), or the count ("0" clears);
// contents that are no unsigned integer reject with a TypeError, as the standard's
// [EnforceRange] conversion does.
extern const std::string_view kAppBadgeScript;
inline constexpr std::string_view kAppBadgeEvent = "fw-app-badge";

// Hands the badge on from documents of home only, to the message handler named handler: run
// in a script world of the framework's own, where pages cannot post to the handler.
std::string app_badge_relay(std::string_view home_origin, std::string_view handler);

// For an engine whose own key event comes before the page and cannot tell whether the page
// kept the key: reports each Ctrl+Q and Ctrl+W (no other modifier, not a repeat) that the page
// left alone (no preventDefault) to the shell, as the framework's own bridge command `command`
// with {"key": "q"} or {"key": "w"}. The letter is the key's, whatever the keyboard's layout
// types. For the top frame of the application's origin, after the bridge's script.
std::string page_key_relay(std::string_view command);

// In every frame, in a script world of the framework's own that pages cannot reach, reporting
// to the message handler named handler (desktop::parse_frame_report reads the reports): which
// document receives the user's presses and keys (what a frame does with an activation is its
// own only), which link a document follows, that a document announced a permission request
// (the announcement comes from the page's world: what matters is which document it came
// from, which only this world can say), and in the top frame, which frames it lets ask for
// permissions (allow=).
std::string frame_reporter_script(std::string_view handler);

// Evaluated in a popup's first document: its opener ("none", "top" for a top-level page,
// "frame") and, on the next line, its origin, which a blank popup inherits from the document
// that opened it (desktop::parse_popup_probe reads the answer).
extern const std::string_view kPopupProbeScript;

}  // namespace fw::bridge
