// urlpatterntestdata.json, run the way web-platform-tests' urlpattern/resources/urlpatterntests.js
// runs it: construct the pattern from the entry's arguments (with WebIDL's overload resolution
// and conversions), check the component pattern strings, then test() and exec() on the inputs.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/url/url.h"
#include "framework/url/url_pattern.h"
#include "tests/wpt/runner.h"

namespace wpt {
namespace {

using fw::url::UrlPattern;
using fw::url::UrlPatternComponentResult;
using fw::url::UrlPatternInit;
using fw::url::UrlPatternInput;
using fw::url::UrlPatternOptions;
using fw::url::UrlPatternResult;
using nlohmann::json;

// Doubles as the list of JSON keys and of the names the lookup helpers below compare against.
// check_entry walks it in this order and stops at the first mismatch, so the order decides which
// component a failure names.
constexpr std::array<std::string_view, 8> kComponents = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

// ECMAScript ToString of the JSON values the data holds.
std::string to_js_string(const json& value) {
  // A string is returned as it is, because dump() would put quotes around it. A number goes
  // through dump(), so 8080 becomes the text 8080.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) return "[object Object]";
  if (value.is_null()) return "null";
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return value.dump();
}

// Returns a reference so that one lookup serves both to_init, which writes through it, and
// check_entry, which reads. A name outside the eight components falls through to base_url.
std::optional<std::string>& init_member(UrlPatternInit& init, std::string_view name) {
  if (name == "protocol") return init.protocol;
  if (name == "username") return init.username;
  if (name == "password") return init.password;
  if (name == "hostname") return init.hostname;
  if (name == "port") return init.port;
  if (name == "pathname") return init.pathname;
  if (name == "search") return init.search;
  if (name == "hash") return init.hash;
  return init.base_url;
}

// A JavaScript object converted to the URLPatternInit dictionary.
UrlPatternInit to_init(const json& object) {
  UrlPatternInit init;
  for (std::string_view name : kComponents) {
    // A key that is absent leaves its member without a value, which is not the same as a key given
    // as an empty string. check_entry relies on that difference when it compares the inputs exec()
    // hands back.
    if (object.contains(name)) init_member(init, name) = to_js_string(object.at(std::string(name)));
  }
  if (object.contains("baseURL")) init.base_url = to_js_string(object.at("baseURL"));
  return init;
}

// The JSON type picks the variant's alternative: an object becomes a dictionary and a number such
// as 1 becomes the string "1".
UrlPatternInput to_input(const json& value) {
  if (value.is_object()) return to_init(value);
  return to_js_string(value);
}

// Null counts because WebIDL converts it to an empty dictionary. In construct, a second argument
// of null therefore selects the overload with options and not the one with a base URL.
bool is_dictionary_value(const json& value) {
  return value.is_object() || value.is_null();
}

// new URLPattern(...args), with WebIDL choosing between (input, baseURL, options) and
// (input, options). No value with an error text where the constructor throws.
fw::Expected<UrlPattern> construct(const json& args) {
  const json empty = json::object();
  // The empty object is a named local so that this reference stays valid to the end of the
  // function when there are no arguments.
  const json& input_value = args.empty() ? empty : args[0];
  UrlPatternInput input = to_input(input_value);
  std::optional<std::string> base_url;
  UrlPatternOptions options;
  const json* options_value = nullptr;
  if (args.size() >= 3 || (args.size() == 2 && !is_dictionary_value(args[1]))) {
    base_url = to_js_string(args[1]);
    if (args.size() >= 3) options_value = &args[2];
  } else if (args.size() == 2) {
    options_value = &args[1];
  }
  if (options_value != nullptr) {
    // A bad argument comes back as an error value, like a failure inside create, so check_entry
    // treats both as the constructor throwing.
    if (!is_dictionary_value(*options_value)) {
      return fw::make_error("options is not a dictionary");
    }
    if (options_value->is_object() && options_value->contains("ignoreCase")) {
      const json& flag = options_value->at("ignoreCase");
      options.ignore_case = flag.is_boolean() ? flag.get<bool>() : !flag.is_null();
    }
  }
  if (const auto* text = std::get_if<std::string>(&input)) {
    return UrlPattern::create(*text, base_url, options);
  }
  // A dictionary carries its base URL in its own baseURL member, so a separate one is a TypeError
  // in the URLPattern constructor. The string form above has already returned by now.
  if (base_url) return fw::make_error("a base URL cannot be given with a URLPatternInit");
  return UrlPattern::create(std::get<UrlPatternInit>(input), options);
}

// A name that matches none of the seven tested here yields the hash, so callers should pass names
// from kComponents.
const std::string& component_pattern(const UrlPattern& pattern, std::string_view component) {
  if (component == "protocol") return pattern.protocol();
  if (component == "username") return pattern.username();
  if (component == "password") return pattern.password();
  if (component == "hostname") return pattern.hostname();
  if (component == "port") return pattern.port();
  if (component == "pathname") return pattern.pathname();
  if (component == "search") return pattern.search();
  return pattern.hash();
}

// The reference points into result, which must outlive it. As in component_pattern, the last
// return also takes unmatched names.
const UrlPatternComponentResult& component_result(const UrlPatternResult& result,
                                                  std::string_view component) {
  if (component == "protocol") return result.protocol;
  if (component == "username") return result.username;
  if (component == "password") return result.password;
  if (component == "hostname") return result.hostname;
  if (component == "port") return result.port;
  if (component == "pathname") return result.pathname;
  if (component == "search") return result.search;
  return result.hash;
}

// A missing key or a value that is not an array counts as an empty list, so entries may leave the
// key out.
bool lists(const json& entry, const char* key, std::string_view component) {
  if (!entry.contains(key) || !entry.at(key).is_array()) return false;
  for (const json& item : entry.at(key)) {
    if (item.is_string() && item.get<std::string>() == component) return true;
  }
  return false;
}

// Follows JavaScript's ToBoolean: an empty string, false, 0 and null are false, while objects and
// arrays are true even when empty.
bool truthy(const json& value) {
  if (value.is_string()) return !value.get<std::string>().empty();
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  return !value.is_null();
}

// The pattern string the harness expects for a component when the entry does not say.
std::optional<std::string> expected_pattern(const json& entry, std::string_view component) {
  const json& args = entry.at("pattern");
  const std::string name(component);
  // A component stated in expected_obj wins over the rules below. One given as null counts as not
  // stated and is derived like the rest.
  if (entry.contains("expected_obj") && entry.at("expected_obj").is_object() &&
      entry.at("expected_obj").contains(name) && !entry.at("expected_obj").at(name).is_null()) {
    return to_js_string(entry.at("expected_obj").at(name));
  }
  std::optional<fw::url::Url> base_url;
  // A base URL inside the pattern's dictionary goes before a second argument. The empty result on
  // a failed parse is no expectation at all, and check_entry reports it as a failure.
  if (!args.empty() && args[0].is_object() && args[0].contains("baseURL") &&
      truthy(args[0].at("baseURL"))) {
    base_url = fw::url::parse(to_js_string(args[0].at("baseURL")));
    if (!base_url) return std::nullopt;  // new URL() would throw
  } else if (args.size() > 1 && args[1].is_string()) {
    // A second argument that is an options object is not a string and so leaves base_url unset.
    base_url = fw::url::parse(args[1].get<std::string>());
    if (!base_url) return std::nullopt;
  }
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>
      kEarlierComponents = {
          {"protocol", {}},
          {"hostname", {"protocol"}},
          {"port", {"protocol", "hostname"}},
          {"username", {}},
          {"password", {}},
          {"pathname", {"protocol", "hostname", "port"}},
          {"search", {"protocol", "hostname", "port", "pathname"}},
          {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
      };
  // Has to come before the wildcard and base URL rules, which would otherwise give this component
  // another value.
  if (lists(entry, "exactly_empty_components", component)) return "";
  const bool object_pattern = !args.empty() && args[0].is_object();
  // A member given as an empty string is not truthy, so it falls on to the rules below.
  if (object_pattern && args[0].contains(name) && truthy(args[0].at(name))) {
    return to_js_string(args[0].at(name));
  }
  if (object_pattern) {
    for (const auto& [key, earlier] : kEarlierComponents) {
      if (key != component) continue;
      for (std::string_view other : earlier) {
        // Presence alone counts here, whatever the value: an earlier member given as an empty
        // string also yields the wildcard.
        if (args[0].contains(std::string(other))) return "*";
      }
    }
  }
  // The username and password of a base URL are not inherited, so they end at the wildcard.
  if (base_url && component != "username" && component != "password") {
    if (component == "protocol") return base_url->scheme;
    if (component == "hostname") return base_url->hostname();
    if (component == "port") return base_url->port_string();
    if (component == "pathname") return base_url->pathname();
    // Pattern strings have no leading question mark, so "?q=1" becomes "q=1". The test for empty
    // is needed because substr(1) throws on an empty string; the hash is treated alike.
    if (component == "search")
      return base_url->search().empty() ? "" : base_url->search().substr(1);
    if (component == "hash") return base_url->hash().empty() ? "" : base_url->hash().substr(1);
  }
  return "*";
}

// The JSON quoting keeps an empty string, shown as "", apart from a missing value, shown as
// undefined.
std::string show(const std::optional<std::string>& value) {
  return value ? json(*value).dump() : "undefined";
}

// Compares exec()'s URLPatternComponentResult with the expectation, as assert_object_equals.
std::optional<std::string> compare_component(const UrlPatternComponentResult& actual,
                                             const json& expected) {
  const std::string expected_input =
      expected.contains("input") ? to_js_string(expected.at("input")) : "";
  if (actual.input != expected_input) {
    return "input " + show(actual.input) + ", expected " + show(expected_input);
  }
  const json groups = expected.contains("groups") ? expected.at("groups") : json::object();
  for (const auto& [name, value] : actual.groups) {
    if (!groups.contains(name)) return "unexpected group " + show(name);
    const json& wanted = groups.at(name);
    // JSON has no undefined, so null in the data stands for a group that took no part in the
    // match. It equals a missing value and not an empty string.
    const std::optional<std::string> wanted_value =
        wanted.is_null() ? std::nullopt : std::optional<std::string>(to_js_string(wanted));
    if (value != wanted_value) {
      return "group " + show(name) + " is " + show(value) + ", expected " + show(wanted_value);
    }
  }
  // The loop above finds groups that are unexpected or differ; this one finds those that are
  // wanted but absent. Both are needed for the two sets to be equal.
  for (const auto& [name, value] : groups.items()) {
    bool found = false;
    for (const auto& group : actual.groups)
      found = found || group.first == name;
    if (!found) return "missing group " + show(name);
  }
  return std::nullopt;
}

struct Call {
  UrlPatternInput input;
  std::optional<std::string> base_url;
};

// The arguments of test() and exec(): (optional input = {}, optional baseURL).
Call to_call(const json& inputs) {
  // The default input is an empty dictionary, not an empty string, so an entry without inputs
  // matches against {}.
  Call call{UrlPatternInit{}, std::nullopt};
  if (!inputs.empty()) call.input = to_input(inputs[0]);
  if (inputs.size() > 1) call.base_url = to_js_string(inputs[1]);
  return call;
}

// One entry; no value when it passed, otherwise why it failed.
std::optional<std::string> check_entry(const json& entry, bool& skipped) {
  const json args = entry.contains("pattern") ? entry.at("pattern") : json::array();
  const fw::Expected<UrlPattern> pattern = construct(args);
  const bool expects_error =
      entry.contains("expected_obj") && entry.at("expected_obj") == json("error");
  // Comes before the test for unsupported features, so an entry that expects an error is settled
  // by the constructor failing, whatever its reason.
  if (expects_error) {
    if (pattern) return "constructor succeeded, expected a TypeError";
    return std::nullopt;
  }
  if (!pattern) {
    if (fw::url::is_unsupported_feature_error(pattern.error())) {
      // The flag goes together with a returned reason. The caller has to look at both, since the
      // reason alone would count as a failure.
      skipped = true;
      return pattern.error().message;
    }
    return "constructor failed: " + pattern.error().message;
  }
  for (std::string_view component : kComponents) {
    const std::optional<std::string> expected = expected_pattern(entry, component);
    if (!expected) return "the harness cannot parse the entry's base URL";
    const std::string& actual = component_pattern(*pattern, component);
    if (actual != *expected) {
      return "compiled pattern property '" + std::string(component) + "' is " + show(actual) +
             ", expected " + show(*expected);
    }
  }

  const json inputs = entry.contains("inputs") ? entry.at("inputs") : json::array();
  const Call call = to_call(inputs);
  const fw::Expected<std::optional<UrlPatternResult>> result =
      pattern->match(call.input, call.base_url);
  // An entry without expected_match gets null, which is not truthy and so means that no match is
  // expected.
  const json expected_match =
      entry.contains("expected_match") ? entry.at("expected_match") : json();
  if (expected_match == json("error")) {
    if (result) return "test()/exec() did not throw, expected a TypeError";
    return std::nullopt;
  }
  if (!result) return "test()/exec() threw: " + result.error().message;
  // The result has two layers: the outer one says whether the call threw, the inner one whether
  // the pattern matched.
  if (result->has_value() != truthy(expected_match)) {
    return std::string("test() result is ") + (result->has_value() ? "true" : "false");
  }
  // An object is truthy, so past this line the check above has shown that a match exists and the
  // double dereference below is valid.
  if (!expected_match.is_object()) return std::nullopt;
  const UrlPatternResult& match = **result;

  // Unless the entry says otherwise, exec() must hand back the very arguments it was given.
  const json expected_inputs =
      expected_match.contains("inputs") ? expected_match.at("inputs") : inputs;
  // Comparing the lengths first keeps expected_inputs[i] in range in the loop.
  if (match.inputs.size() != expected_inputs.size()) {
    return "exec() result.inputs.length is " + std::to_string(match.inputs.size());
  }
  for (std::size_t i = 0; i < match.inputs.size(); ++i) {
    const json& expected_input = expected_inputs[i];
    if (const auto* text = std::get_if<std::string>(&match.inputs[i])) {
      if (!expected_input.is_string() || *text != expected_input.get<std::string>()) {
        return "exec() result.inputs[" + std::to_string(i) + "] is " + show(*text);
      }
      continue;
    }
    // A copy, because init_member takes a reference that is not const. The base URL is not
    // compared, as kComponents does not hold it.
    UrlPatternInit actual_init = std::get<UrlPatternInit>(match.inputs[i]);
    for (std::string_view component : kComponents) {
      const std::optional<std::string> actual_value = init_member(actual_init, component);
      std::optional<std::string> expected_value;
      if (expected_input.is_object() && expected_input.contains(std::string(component))) {
        expected_value = to_js_string(expected_input.at(std::string(component)));
      }
      if (actual_value != expected_value) {
        return "exec() result.inputs[" + std::to_string(i) + "][" + std::string(component) +
               "] is " + show(actual_value);
      }
    }
  }

  for (std::string_view component : kComponents) {
    const std::string name(component);
    json expected_component;
    if (expected_match.contains(name) && truthy(expected_match.at(name))) {
      expected_component = expected_match.at(name);
    } else {
      // A component the entry does not mention is expected to have matched an empty input through
      // a wildcard, which leaves group "0" as an empty string. One listed as exactly empty has no
      // wildcard and so no group.
      expected_component = json{{"input", ""}, {"groups", json::object()}};
      if (!lists(entry, "exactly_empty_components", component)) {
        expected_component["groups"]["0"] = "";
      }
    }
    if (std::optional<std::string> difference =
            compare_component(component_result(match, component), expected_component)) {
      return "exec() result for " + name + ": " + *difference;
    }
  }
  return std::nullopt;
}

}  // namespace

Outcome run_urlpattern_cases(const nlohmann::json& data) {
  Outcome outcome;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;  // comments
    const std::string description =
        "Pattern: " + (entry.contains("pattern") ? entry.at("pattern").dump() : "[]") +
        " Inputs: " + (entry.contains("inputs") ? entry.at("inputs").dump() : "undefined");
    bool skipped = false;
    const std::optional<std::string> problem = check_entry(entry, skipped);
    // The order matters: a skipped entry also has a problem text, so skipped must be tested before
    // the entry is counted as failed.
    if (!problem) {
      ++outcome.passed;
    } else if (skipped) {
      ++outcome.skipped;
      outcome.skips.push_back(description + " -- " + *problem);
    } else {
      ++outcome.failed;
      outcome.failures.push_back(description + " -- " + *problem);
    }
  }
  return outcome;
}

}  // namespace wpt
