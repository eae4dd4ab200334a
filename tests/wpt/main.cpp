// wpt-conformance FILE...: runs web-platform-tests data files for the URL and URL Pattern layer.
// Each file's format is told by its shape. Prints the failing cases, then one line
// "N passed, M failed[, K skipped]"; exits non-zero when anything failed.
//
// Options: -v also lists the skipped cases; --known-gaps FILE replaces the checked-in list of
// host inputs that need newer Unicode data than the linked ICU.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/wpt/runner.h"
#include "tests/wpt/url_cases.h"

namespace {

using nlohmann::json;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The \uXXXX escape at text[i] (text[i] == '\\'), or -1.
long escape_at(const std::string& text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    if (!is_hex(text[k])) return -1;
  }
  return std::stol(text.substr(i + 2, 4), nullptr, 16);
}

// WPT data holds lone UTF-16 surrogates, which a JavaScript string converts to U+FFFD on its way
// into a URL (a USVString). Do the same here, since the JSON reader rejects them.
std::string replace_lone_surrogates(const std::string& text) {
  std::string output;
  output.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      output += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      output += c;
      continue;
    }
    if (c != '\\') {
      output += c;
      continue;
    }
    const long unit = escape_at(text, i);
    if (unit < 0) {
      // Some other escape: copy it whole so that "\\u" is not read as an escape.
      output += c;
      if (i + 1 < text.size()) output += text[++i];
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long next = escape_at(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        output.append(text, i, 12);
        i += 11;
        continue;
      }
      output += "\\uFFFD";
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      output += "\\uFFFD";
    } else {
      output.append(text, i, 6);
    }
    i += 5;
  }
  return output;
}

enum class Format { kUnknown, kUrl, kSetters, kHost, kPercentEncoding, kUrlPattern };

Format detect_format(const json& data) {
  if (data.is_object()) {
    for (const auto& [key, value] : data.items()) {
      if (key != "comment" && value.is_array()) return Format::kSetters;
    }
    return Format::kUnknown;
  }
  if (!data.is_array()) return Format::kUnknown;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;
    if (entry.contains("pattern")) return Format::kUrlPattern;
    if (entry.contains("input") && (entry.contains("href") || entry.contains("failure"))) {
      return Format::kUrl;
    }
    if (entry.contains("input") && entry.contains("output")) {
      return entry.at("output").is_object() ? Format::kPercentEncoding : Format::kHost;
    }
    return Format::kUnknown;
  }
  return Format::kUnknown;
}

std::string default_known_gaps_path() {
  return (std::filesystem::path(__FILE__).parent_path() / "known-idna-gaps.txt").string();
}

}  // namespace

int run(int argc, char** argv) {
  bool verbose = false;
  std::string gaps_path = default_known_gaps_path();
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-v") {
      verbose = true;
    } else if (arg == "--known-gaps" && i + 1 < argc) {
      gaps_path = argv[++i];
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::cerr << "usage: wpt-conformance [-v] [--known-gaps FILE] FILE...\n";
    return 2;
  }

  wpt::Outcome total;
  wpt::KnownGaps gaps;
  bool gaps_loaded = false;
  bool broken = false;
  for (const std::string& file : files) {
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    if (!stream) {
      std::cout << file << ": cannot read\n";
      broken = true;
      continue;
    }
    const json data = json::parse(replace_lone_surrogates(text.str()), nullptr, false);
    if (data.is_discarded()) {
      std::cout << file << ": not JSON\n";
      broken = true;
      continue;
    }
    wpt::Outcome outcome;
    switch (detect_format(data)) {
      case Format::kUrl:
        outcome = wpt::run_url_cases(data);
        break;
      case Format::kSetters:
        outcome = wpt::run_setter_cases(data);
        break;
      case Format::kHost:
        if (!gaps_loaded) {
          std::string error;
          if (!wpt::load_known_gaps(gaps_path, gaps, error)) {
            std::cout << error << "\n";
            broken = true;
          }
          gaps_loaded = true;
        }
        outcome = wpt::run_host_cases(data, gaps);
        break;
      case Format::kPercentEncoding:
        outcome = wpt::run_percent_encoding_cases(data);
        break;
      case Format::kUrlPattern:
        outcome = wpt::run_urlpattern_cases(data);
        break;
      case Format::kUnknown:
        std::cout << file << ": unknown data format\n";
        broken = true;
        continue;
    }
    const std::string prefix = std::filesystem::path(file).filename().string() + ": ";
    for (const std::string& failure : outcome.failures)
      std::cout << "FAIL " << prefix << failure << "\n";
    if (verbose) {
      for (const std::string& skip : outcome.skips)
        std::cout << "SKIP " << prefix << skip << "\n";
    }
    total.passed += outcome.passed;
    total.failed += outcome.failed;
    total.skipped += outcome.skipped;
  }
  if (broken) ++total.failed;  // an unreadable file fails the run like a failing case
  std::cout << total.passed << " passed, " << total.failed << " failed";
  if (total.skipped > 0) std::cout << ", " << total.skipped << " skipped";
  std::cout << "\n";
  return total.failed > 0 ? 1 : 0;
}

int main(int argc, char** argv) {
  // Malformed data makes the JSON reader throw; report it instead of terminating.
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "wpt-conformance: %s\n", error.what());
    return 2;
  }
}
