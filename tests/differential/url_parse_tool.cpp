// url-parse-tool [--origin]: reads one case per line on standard input, as JSON: an input string
// or [input, base]. Prints one line per case: the href as a JSON string, or null when parsing
// fails (a base that fails to parse fails the case, as the URL constructor does). With
// --origin, prints [href, origin] instead of the href.

#include <cstdio>
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "framework/url/url.h"

int run(int argc, char** argv) {
  const bool with_origin = argc > 1 && std::string(argv[1]) == "--origin";
  std::ios::sync_with_stdio(false);
  std::string line;
  std::string output;
  while (std::getline(std::cin, line)) {
    const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    std::optional<fw::url::Url> url;
    if (value.is_string()) {
      url = fw::url::parse(value.get<std::string>());
    } else if (value.is_array() && value.size() == 2 && value[0].is_string() &&
               value[1].is_string()) {
      if (std::optional<fw::url::Url> base = fw::url::parse(value[1].get<std::string>())) {
        url = fw::url::parse(value[0].get<std::string>(), &*base);
      }
    } else {
      std::cerr << "not a case: " << line << "\n";
      return 2;
    }
    if (!url) {
      output += "null\n";
    } else if (with_origin) {
      output += nlohmann::json::array({url->href(), url->origin().serialize()}).dump();
      output += '\n';
    } else {
      output += nlohmann::json(url->href()).dump();
      output += '\n';
    }
    if (output.size() > (1 << 16)) {
      std::cout << output;
      output.clear();
    }
  }
  std::cout << output;
  return 0;
}

int main(int argc, char** argv) {
  // Malformed data makes the JSON reader throw; report it instead of terminating.
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "url-parse-tool: %s\n", error.what());
    return 2;
  }
}
