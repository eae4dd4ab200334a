#pragma once

// The URL data formats of web-platform-tests, each run the way the corresponding WPT test file
// uses its data.

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/wpt/runner.h"

namespace wpt {

// Host inputs whose expected output needs newer Unicode data than the ICU we link: input ->
// reason. Such cases are counted as skipped.
using KnownGaps = std::map<std::string, std::string>;

// Reads a known-gaps file: one JSON string literal (the input) per line followed by the reason;
// blank lines and lines starting with "#" are ignored. Returns false if the file is malformed.
bool load_known_gaps(const std::string& path, KnownGaps& gaps, std::string& error);

// urltestdata.json: url-constructor, url-origin and searchParams of each entry.
Outcome run_url_cases(const nlohmann::json& data);
// setters_tests.json: an object keyed by the attribute to set.
Outcome run_setter_cases(const nlohmann::json& data);
// toascii.json and IdnaTestV2.json: input/output pairs of host text, checked through the URL
// parser and the host and hostname setters.
Outcome run_host_cases(const nlohmann::json& data, const KnownGaps& gaps);
// percent-encoding.json: the utf-8 output, through a URL's query and fragment.
Outcome run_percent_encoding_cases(const nlohmann::json& data);

}  // namespace wpt
