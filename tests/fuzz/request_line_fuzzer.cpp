// Requests as a browser, or anything else on the loopback port, might send them.
// Invariants: no crash; the request reads the same whole and in two pieces; a method and a
// target are whitespace-free pieces of the line; an authorization response comes only from a
// GET or a POST of form content, with a query that is the target's or holds the body; a hand-off
// URL keeps the hosted origin and fragment, has path "/", and its serialization reparses to
// itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/callback_listener.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const fw::url::Url& hosted() {
  // A query and a fragment, so that replacing the one and keeping the other are both seen.
  static const fw::url::Url url = *fw::url::parse("https://app.tavlin.test:8443/?old=1#top");
  return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tavlin::Request whole;
  whole.take(bytes);
  tavlin::Request split;
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  split.take(bytes.substr(0, cut));
  split.take(bytes.substr(cut));
  check(whole.complete() == split.complete());
  check(whole.navigation_or_unmarked() == split.navigation_or_unmarked());
  check(whole.document_or_unmarked() == split.document_or_unmarked());
  check(whole.form_content() == split.form_content());
  check(whole.body() == split.body());
  check(whole.line() == split.line());
  const auto body = whole.body();
  check(!body || body->size() <= tavlin::kMaxFormBodyBytes);
  whole.end_of_input();
  const auto line = whole.line();
  check(line.has_value() || whole.too_large());
  if (!line) return 0;
  check(bytes.starts_with(*line));

  const auto request = tavlin::parse_request_line(*line);
  if (!request) return 0;
  for (const std::string& token : {request->method, request->target}) {
    check(!token.empty());
    check(line->find(token) != std::string_view::npos);
    check(token.find_first_of(" \t\n\v\f\r") == std::string::npos);
  }

  const auto response = tavlin::authorization_response(whole);
  if (!response) return 0;
  check(response->kind != tavlin::ResponseKind::none);
  check(response->kind == tavlin::response_kind(response->query));
  check(whole.navigation_or_unmarked() && whole.document_or_unmarked());
  if (request->method == "GET") {
    check(response->query == tavlin::target_query(request->target));
  } else {
    check(request->method == "POST" && whole.form_content() && body.has_value());
    check(response->query.ends_with(*body));
  }

  const fw::url::Url url = tavlin::hand_off_url(response->query, hosted());
  check(url.origin() == hosted().origin());
  check(url.pathname() == "/");
  check(url.fragment == hosted().fragment);
  check(url.query.has_value());
  check(url.query->find('#') == std::string::npos);

  const std::string href = url.href();
  const auto reparsed = fw::url::parse(href);
  check(reparsed.has_value());
  check(*reparsed == url);
  check(reparsed->href() == href);
  return 0;
}
