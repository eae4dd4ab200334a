/*
 * Builds the page shown in place of one that failed to load, as a single HTML string with its
 * style and script inline, and computes how long to wait between automatic retries. wording()
 * picks the text for the problem and render_error_page() puts it into the markup. Text from
 * outside is escaped exactly once on its way in, by whichever of the two inserts it.
 */
#include "framework/desktop/error_page.h"

#include "framework/text/json.h"

#include <algorithm>

namespace fw::desktop {
namespace {

// Works byte by byte, which leaves UTF-8 intact because only ASCII characters are replaced. Both
// quotes are covered, so the result also fits inside a quoted attribute. A single pass keeps new
// ampersands from being escaped again: "<a>" gives "&lt;a&gt;".
std::string escape_html(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

struct Wording {
  std::string heading;
  std::string sentence;
};

// The returned strings are HTML, with name and host already escaped; the caller inserts them as
// they are, and escaping them again would show the <b> tags as text.
Wording wording(const ErrorPage& page) {
  const std::string name = escape_html(page.product_name);
  const std::string host = "<b>" + escape_html(page.host) + "</b>";
  switch (page.problem) {
    case LoadProblem::refused:
      return {name + " can't reach its service",
              "The server at " + host + " refused the connection. It may be down or restarting."};
    case LoadProblem::name_not_found:
      return {name + " can't reach its service",
              "The address " + host + " could not be found. Check the network connection."};
    case LoadProblem::timed_out:
      return {name + " can't reach its service",
              "The server at " + host + " took too long to answer."};
    case LoadProblem::offline:
      return {"No network connection", "This computer is not connected to a network, so " + name +
                                           " can't reach " + host + "."};
    case LoadProblem::insecure:
      return {"This connection is not secure",
              "The identity of " + host + " could not be verified, so " + name +
                  " did not open the page. This is a security problem: someone may be trying to "
                  "impersonate the service."};
    case LoadProblem::crashed:
      return {"Something went wrong", "The page stopped unexpectedly, more than once."};
    case LoadProblem::other:
      break;
  }
  return {name + " can't open its page", "Loading " + host + " failed."};
}

}  // namespace

std::string render_error_page(const ErrorPage& page) {
  const Wording words = wording(page);
  // Only the label differs; either button loads page.address.
  const char* button = page.problem == LoadProblem::crashed ? "Reload" : "Retry";
  std::string html =
      "<!doctype html><html lang=en><meta charset=utf-8>"
      "<meta http-equiv=Content-Security-Policy content=\"default-src 'none'; img-src data:; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">"
      "<title>" +
      escape_html(page.product_name) +
      "</title><style>"
      "body{font:15px system-ui,sans-serif;color:#222;background:#f6f6f4;margin:0;display:grid;"
      "place-items:center;height:100vh}"
      "main{max-width:32em;padding:2em;text-align:center}img{width:48px;height:48px}"
      "h1{font-size:1.3em;margin:.8em 0 .4em}p{line-height:1.45;margin:.4em 0}"
      ".note{color:#666;font-size:.9em}"
      "button{font:inherit;margin-top:1.2em;padding:.5em 1.6em;border-radius:6px;"
      "border:1px solid #888;background:#fff;cursor:pointer}"
      "</style><main>";
  // The page's content policy admits images from data: URLs only, so an icon at any other address
  // would not show.
  if (!page.icon_url.empty()) html += "<img alt=\"\" src=\"" + escape_html(page.icon_url) + "\">";
  html += "<h1>" + words.heading + "</h1><p>" + words.sentence + "</p>";
  if (page.retrying) {
    html += "<p class=note>" + escape_html(page.product_name) +
            " will try again by itself, and as soon as the network comes back.</p>";
  }
  // The address goes into script, not markup, so it is quoted as a JSON string instead of being
  // HTML-escaped.
  html += std::string("<button id=retry autofocus>") + button +
          "</button></main><script>"
          "document.getElementById('retry').onclick=()=>{location.href=" +
          text::json_quote(page.address) + "};</script></html>";
  return html;
}

std::chrono::seconds retry_delay(unsigned attempt) {
  constexpr unsigned kFirst = 3;
  constexpr unsigned kLast = 60;
  // Attempts 0 to 4 wait 3, 6, 12, 24 and 48 seconds; from 5 on, 96 is cut to 60. Capping the
  // shift keeps a large attempt number from overflowing it.
  const unsigned doublings = std::min(attempt, 5U);
  return std::chrono::seconds(std::min(kFirst << doublings, kLast));
}

}  // namespace fw::desktop
