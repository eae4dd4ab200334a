/*
 * Builds web view settings from a window definition, resolves page text against a base URL, and
 * ends the process with status 101 after printing a message to stderr.
 */
#include <cstdio>
#include <cstdlib>

#include "framework/app.h"

namespace fw {

void WebViewSettings::add_initialization_script(std::string source, InjectInto frames) {
  initialization_scripts.push_back({std::move(source), frames});
}

WebViewSettings webview_settings(const WindowDefinition& definition) {
  WebViewSettings settings;
  settings.definition = definition;
  settings.url = definition.url;
  return settings;
}

std::optional<url::Url> resolve_page(std::string_view page, const url::Url& base) {
  if (auto absolute = url::parse(page)) return absolute;
  if (page == "index.html") return base;
  return url::parse(page, &base);
}

void fatal_stop(std::string_view message) {
  // The precision bounds the read, since a string_view need not end in a null character.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // No exit handlers: other threads (the web engine's among them) may still be running.
  std::_Exit(101);
}

}  // namespace fw
