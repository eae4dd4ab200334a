/*
 * Runs parsed web-platform-tests data against the fw::url parser, getters, setters and form
 * encoding, and returns the totals and messages in an Outcome. The four drivers share one path:
 * build a readable case name, parse or modify a Url, gather comparisons in a Check, then hand it
 * to record, which turns it into one pass or one failure. Array elements that are not objects are
 * passed over without being counted. Host cases also consult a KnownGaps table, which
 * load_known_gaps has to fill beforehand for listed inputs to count as skipped.
 */
#include "tests/wpt/url_cases.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "framework/url/percent_encoding.h"
#include "framework/url/url.h"

namespace wpt {
namespace {

using nlohmann::json;

// Shows a case's input readably in a failure line.
std::string quote(const std::string& text) {
  // Dumping as JSON escapes quotes and control characters, so an input holding a newline still
  // prints as a single failure line.
  return json(text).dump();
}

// Collects the comparisons of one case but keeps only the first mismatch. Later calls to equal or
// fail then change nothing, so the order of the checks decides which message is reported.
struct Check {
  std::string mismatch;  // empty while everything matched

  void equal(const char* what, const std::string& actual, const std::string& expected) {
    if (mismatch.empty() && actual != expected) {
      mismatch = std::string(what) + " is " + quote(actual) + ", expected " + quote(expected);
    }
  }
  void fail(std::string message) {
    if (mismatch.empty()) mismatch = std::move(message);
  }
};

// However many comparisons a case made, it adds exactly one to either passed or failed, so failed
// stays equal to the number of lines in failures.
void record(Outcome& outcome, const std::string& name, const Check& check) {
  if (check.mismatch.empty()) {
    ++outcome.passed;
  } else {
    ++outcome.failed;
    outcome.failures.push_back(name + ": " + check.mismatch);
  }
}

// The URL API's getter for an attribute name of the data.
std::optional<std::string> get_attribute(const fw::url::Url& url, const std::string& name) {
  if (name == "href") return url.href();
  if (name == "origin") return url.origin().serialize();
  if (name == "protocol") return url.protocol();
  if (name == "username") return url.username;
  if (name == "password") return url.password;
  if (name == "host") return url.host_with_port();
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port_string();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.search();
  if (name == "hash") return url.hash();
  // An empty optional means an unknown name, which keeps it apart from a known attribute whose
  // value is the empty string.
  return std::nullopt;
}

// The URL API's setter for an attribute name of the data; false for an unknown name.
bool set_attribute(fw::url::Url& url, const std::string& name, const std::string& value) {
  if (name == "href") {
    // The href setter replaces the URL when value parses and throws otherwise.
    if (std::optional<fw::url::Url> parsed = fw::url::parse(value)) url = std::move(*parsed);
  } else if (name == "protocol") {
    url.set_protocol(value);
  } else if (name == "username") {
    url.set_username(value);
  } else if (name == "password") {
    url.set_password(value);
  } else if (name == "host") {
    url.set_host(value);
  } else if (name == "hostname") {
    url.set_hostname(value);
  } else if (name == "port") {
    url.set_port(value);
  } else if (name == "pathname") {
    url.set_pathname(value);
  } else if (name == "search") {
    url.set_search(value);
  } else if (name == "hash") {
    url.set_hash(value);
  } else {
    return false;
  }
  return true;
}

// new URL(input, base): the base is parsed first and its failure fails the constructor.
std::optional<fw::url::Url> construct(const std::string& input, const json& base) {
  // A base that is null or missing arrives here as a non-string and means parsing without a base.
  if (base.is_string()) {
    std::optional<fw::url::Url> base_url = fw::url::parse(base.get<std::string>());
    if (!base_url) return std::nullopt;
    return fw::url::parse(input, &*base_url);
  }
  return fw::url::parse(input);
}

}  // namespace

// Reads one entry per line: a JSON string literal, then the reason. It stops at the first
// malformed line and returns false with error set, while entries from earlier lines stay in gaps.
// A repeated input keeps the reason given last.
bool load_known_gaps(const std::string& path, KnownGaps& gaps, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    // Counted before blank and # lines are skipped, so the number in an error message matches the
    // line in the file.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // The input is a JSON string literal; find its closing quote.
    std::size_t end = 1;
    // A backslash and the character after it are stepped over together, so an escaped quote does
    // not end the literal. For "a\"b" why, end goes 1, 2, 4, 5 and stops at the real closing
    // quote. A backslash at the very end can push end past the line, which the size tests below
    // allow for.
    while (end < line.size() && line[end] != '"')
      end += line[end] == '\\' ? 2 : 1;
    // A missing literal gives null and a bad one gives a discarded value; neither is a string, so
    // both reach the same error below.
    const json input = line[0] == '"' && end < line.size()
                           ? json::parse(line.substr(0, end + 1), nullptr, false)
                           : json();
    std::string reason = end + 1 < line.size() ? line.substr(end + 1) : "";
    // If only blanks follow the literal, the search returns npos and the erase empties the whole
    // string, so the line is rejected for lacking a reason.
    reason.erase(0, reason.find_first_not_of(" \t"));
    if (!input.is_string() || reason.empty()) {
      error = path + ":" + std::to_string(number) + ": expected a JSON string and a reason";
      return false;
    }
    gaps[input.get<std::string>()] = reason;
  }
  return true;
}

Outcome run_url_cases(const json& data) {
  Outcome outcome;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;
    // A missing key makes at() throw, which ends the whole run through the handler in main instead
    // of failing this one case.
    const std::string input = entry.at("input").get<std::string>();
    const json base = entry.value("base", json());
    const std::string name =
        "<" + quote(input) + "> against <" + (base.is_string() ? quote(base) : "null") + ">";
    Check check;
    std::optional<fw::url::Url> url = construct(input, base);
    // Failure entries are settled here, before any attribute is read, since there is no URL to
    // compare.
    if (entry.value("failure", false)) {
      if (url) check.fail("parsed as " + quote(url->href()) + ", expected failure");
      record(outcome, name, check);
      continue;
    }
    if (!url) {
      check.fail("failed to parse");
      record(outcome, name, check);
      continue;
    }
    for (const char* attribute : {"href", "protocol", "username", "password", "host", "hostname",
                                  "port", "pathname", "search", "hash", "origin"}) {
      if (entry.contains(attribute)) {
        // Dereferencing without a test relies on get_attribute knowing every name in the list
        // above; a name added there must be added to it too.
        check.equal(attribute, *get_attribute(*url, attribute),
                    entry.at(attribute).get<std::string>());
      }
    }
    if (entry.contains("searchParams")) {
      // Parsing the query into pairs and serializing them again tests both directions; an absent
      // query is treated as an empty one.
      check.equal("searchParams",
                  fw::url::serialize_urlencoded(fw::url::parse_urlencoded(url->query.value_or(""))),
                  entry.at("searchParams").get<std::string>());
    }
    // The serialization must parse back to itself.
    if (std::optional<fw::url::Url> again = fw::url::parse(url->href())) {
      check.equal("href after reparsing", again->href(), url->href());
    } else {
      check.fail("href " + quote(url->href()) + " does not parse again");
    }
    record(outcome, name, check);
  }
  return outcome;
}

Outcome run_setter_cases(const json& data) {
  Outcome outcome;
  for (const auto& [attribute, cases] : data.items()) {
    if (attribute == "comment") continue;
    for (const json& entry : cases) {
      if (!entry.is_object()) continue;
      const std::string href = entry.at("href").get<std::string>();
      const std::string new_value = entry.at("new_value").get<std::string>();
      const std::string name = "<" + quote(href) + ">." + attribute + " = " + quote(new_value);
      Check check;
      std::optional<fw::url::Url> url = fw::url::parse(href);
      if (!url) {
        // The setter runs inside this condition, so the comparisons below see the URL already
        // modified. Each case parses its own href, and nothing carries over from the previous one.
        check.fail("the href does not parse");
      } else if (!set_attribute(*url, attribute, new_value)) {
        check.fail("unknown attribute");
      } else {
        // Only the attributes listed under expected are compared.
        for (const auto& [key, expected] : entry.at("expected").items()) {
          std::optional<std::string> actual = get_attribute(*url, key);
          if (!actual) {
            check.fail("unknown attribute " + key);
          } else {
            check.equal(key.c_str(), *actual, expected.get<std::string>());
          }
        }
      }
      record(outcome, name, check);
    }
  }
  return outcome;
}

Outcome run_host_cases(const json& data, const KnownGaps& gaps) {
  Outcome outcome;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;
    const std::string input = entry.at("input").get<std::string>();
    // Without an output key the host is expected to come back unchanged; an explicit null means
    // that parsing must fail.
    const json output = entry.contains("output") ? entry.at("output") : json(input);
    const std::string name = "host " + quote(input);
    if (input.empty()) {
      ++outcome.skipped;
      outcome.skips.push_back(name + ": the empty input cannot be given to the URL parser");
      continue;
    }
    Check check;
    std::optional<fw::url::Url> url = fw::url::parse("https://" + input + "/x");
    if (output.is_null()) {
      if (url) check.fail("parsed to host " + quote(url->host_with_port()) + ", expected failure");
    } else if (!url) {
      check.fail("failed to parse, expected " + quote(output.get<std::string>()));
    } else {
      const std::string expected = output.get<std::string>();
      check.equal("host", url->host_with_port(), expected);
      check.equal("hostname", url->hostname(), expected);
      // The fixed /x path shows whether the input stayed within the host: a/b would give the path
      // /b/x.
      check.equal("pathname", url->pathname(), "/x");
      check.equal("href", url->href(), "https://" + expected + "/x");
    }
    // The host and hostname setters leave the URL alone when the host does not parse.
    for (const std::string setter : {"host", "hostname"}) {
      // Each setter starts from a fresh URL whose host is x, so a rejected input must leave x
      // behind, the value expected when output is null.
      fw::url::Url set = *fw::url::parse("https://x/x");
      set_attribute(set, setter, input);
      check.equal(setter == "host" ? "host after setting host" : "hostname after setting hostname",
                  *get_attribute(set, setter), output.is_null() ? "x" : output.get<std::string>());
    }
    // Looked up only after all checks have run, so the skip line can tell whether the gap still
    // exists. A listed input never counts as passed or failed.
    if (auto gap = gaps.find(input); gap != gaps.end()) {
      ++outcome.skipped;
      outcome.skips.push_back(name + ": " + gap->second +
                              (check.mismatch.empty() ? " (passes now: drop it from the list)"
                                                      : " (" + check.mismatch + ")"));
      continue;
    }
    record(outcome, name, check);
  }
  return outcome;
}

Outcome run_percent_encoding_cases(const json& data) {
  Outcome outcome;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;
    const std::string input = entry.at("input").get<std::string>();
    const json& output = entry.at("output");
    const std::string name = "percent-encoding " + quote(input);
    // Each encoding other than utf-8 adds its own skip, so one entry can produce several skips
    // besides its single pass or failure.
    for (const auto& [encoding, expected] : output.items()) {
      if (encoding != "utf-8") {
        ++outcome.skipped;
        std::string skip = name;
        skip += " in " + encoding + ": only UTF-8 is supported";
        outcome.skips.push_back(std::move(skip));
      }
    }
    if (!output.contains("utf-8")) continue;
    // As the WPT page does: the value in both the query and the fragment of a link.
    const std::string expected = output.at("utf-8").get<std::string>();
    Check check;
    std::string link = "https://doesnotmatter.invalid/?";
    link += input;
    link += '#';
    link += input;
    std::optional<fw::url::Url> url = fw::url::parse(link);
    if (!url) {
      check.fail("failed to parse");
    } else {
      // The getters include the leading ? and #, which the data's expected value leaves out.
      check.equal("search", url->search(), "?" + expected);
      check.equal("hash", url->hash(), "#" + expected);
    }
    record(outcome, name, check);
  }
  return outcome;
}

}  // namespace wpt
