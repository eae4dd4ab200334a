// The shell with a configuration chosen on the command line, for end-to-end tests:
//   shell-fixture FRONTEND_URL [SCENARIO]
// Scenarios change one thing of the compiled-in configuration each.

#include <cstdio>
#include <cstring>
#include <string>

#include "config/app_config.h"
#include "src/run.h"

namespace {

fw::ConfigSource g_source;

fw::Expected<fw::Context> make_context() {
  return tavlin::build_context(g_source);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: shell-fixture FRONTEND_URL [SCENARIO]\n");
    return 2;
  }
  g_source = tavlin::config_source();
  g_source.frontend_dist = std::string(argv[1]);
  const std::string scenario = argc > 2 ? argv[2] : "default";
  auto& main_window = g_source.app.windows.front();
  if (scenario == "no-windows") {
    g_source.app.windows.clear();
  } else if (scenario == "frontend-files") {
    g_source.frontend_dist = fw::FrontendFiles{{"index.html", "app.js"}};
  } else if (scenario == "frontend-folder") {
    g_source.frontend_dist = fw::FrontendDirectory{"../dist"};
  } else if (scenario == "bad-version") {
    g_source.version = "0.1";
  } else if (scenario == "pre-release") {
    g_source.version = "1.2.3-beta.1+build.7";
  } else if (scenario == "not-resizable") {
    main_window.resizable = false;
  } else if (scenario == "setup-error") {
    // The window settings refuse a parent that does not exist: the hook returns an error.
    main_window.parent = "missing";
  } else if (scenario == "auto-create") {
    main_window.create = true;
  } else if (scenario == "label-only") {
    main_window = fw::WindowDefinition{};
    main_window.create = false;
  } else if (scenario == "devtools") {
    main_window.devtools = true;
  } else if (scenario != "default") {
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  tavlin::run(&make_context);
}
