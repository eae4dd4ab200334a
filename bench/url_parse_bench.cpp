// Parses every input of urltestdata.json, against its base where it has one, as
// bench/url_parse_node.mjs does with Node's URL. "per_url" is the time per URL.
//
// url_parse_bench [urltestdata.json] [benchmark flags]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/url/url.h"

namespace {

struct Case {
  std::string input;
  std::optional<std::string> base;
};

std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

bool load(const std::string& path) {
  std::ifstream file(path);
  if (!file) return false;
  std::stringstream text;
  text << file.rdbuf();
  const nlohmann::json data = nlohmann::json::parse(text.str(), nullptr, false);
  if (!data.is_array()) return false;
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;
    Case c{entry.at("input").get<std::string>(), std::nullopt};
    if (entry.contains("base") && entry.at("base").is_string()) {
      c.base = entry.at("base").get<std::string>();
    }
    cases().push_back(std::move(c));
  }
  return !cases().empty();
}

void set_per_url(benchmark::State& state) {
  state.counters["per_url"] = benchmark::Counter(
      static_cast<double>(cases().size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same work as `new URL(input, base)`: the base text is parsed each time.
void BM_ParseUrlTestData(benchmark::State& state) {
  for (auto _ : state) {
    for (const Case& c : cases()) {
      if (c.base) {
        std::optional<fw::url::Url> base = fw::url::parse(*c.base);
        if (base) benchmark::DoNotOptimize(fw::url::parse(c.input, &*base));
      } else {
        benchmark::DoNotOptimize(fw::url::parse(c.input));
      }
    }
  }
  set_per_url(state);
}
BENCHMARK(BM_ParseUrlTestData);

// As above, and the href serialized, which Node's URL constructor also produces.
void BM_ParseUrlTestDataAndSerialize(benchmark::State& state) {
  for (auto _ : state) {
    for (const Case& c : cases()) {
      std::optional<fw::url::Url> url;
      if (c.base) {
        std::optional<fw::url::Url> base = fw::url::parse(*c.base);
        if (base) url = fw::url::parse(c.input, &*base);
      } else {
        url = fw::url::parse(c.input);
      }
      if (url) benchmark::DoNotOptimize(url->href());
    }
  }
  set_per_url(state);
}
BENCHMARK(BM_ParseUrlTestDataAndSerialize);

// Bases parsed once beforehand: the cost of the inputs alone.
void BM_ParseUrlTestDataPreparsedBases(benchmark::State& state) {
  std::vector<std::optional<fw::url::Url>> bases;
  for (const Case& c : cases())
    bases.push_back(c.base ? fw::url::parse(*c.base) : std::nullopt);
  for (auto _ : state) {
    for (std::size_t i = 0; i < cases().size(); ++i) {
      const Case& c = cases()[i];
      if (c.base && !bases[i]) continue;
      benchmark::DoNotOptimize(fw::url::parse(c.input, bases[i] ? &*bases[i] : nullptr));
    }
  }
  set_per_url(state);
}
BENCHMARK(BM_ParseUrlTestDataPreparsedBases);

}  // namespace

int run(int argc, char** argv) {
  std::string path = TAVLIN_URLTESTDATA;
  if (argc > 1 && argv[1][0] != '-') {
    path = argv[1];
    --argc;
    ++argv;
  }
  if (!load(path)) {
    std::fprintf(stderr, "cannot read the URL test data at %s\n", path.c_str());
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

int main(int argc, char** argv) {
  // Malformed data makes the JSON reader throw; report it instead of terminating.
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "url_parse_bench: %s\n", error.what());
    return 2;
  }
}
