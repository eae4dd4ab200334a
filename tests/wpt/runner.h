#pragma once

// Shared shape of the conformance runner's per-format drivers.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace wpt {

struct Outcome {
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  std::vector<std::string> failures;  // one line per failing case
  std::vector<std::string> skips;     // one line per skipped case, with its reason
};

// urlpatterntestdata.json and files of its format.
Outcome run_urlpattern_cases(const nlohmann::json& data);

}  // namespace wpt
