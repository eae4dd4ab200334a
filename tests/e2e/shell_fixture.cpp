// The shell with a configuration chosen on the command line, for end-to-end tests:
//   shell-fixture FRONTEND_URL [SCENARIO]
// Scenarios change one thing of the compiled-in configuration each.

#include <dlfcn.h>
#include <execinfo.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "src/run.h"

namespace {

fw::ConfigSource g_source;

fw::Expected<fw::Context> make_context() {
  return tavlin::build_context(g_source);
}

// A CRITICAL that GTK, GDK or the accessibility bridge raise on their own (tests/e2e/harness.py
// says which and what reproduces each): tolerated only with this exact domain and text, and only
// when the failed check was called from `origin` (a library's file name).
struct Tolerated {
  std::string domain;
  std::string message;
  std::string origin;
};

std::vector<Tolerated> g_tolerated;

// TAVLIN_E2E_TOLERATED_CRITICALS: one per line, "domain<TAB>message<TAB>origin".
std::vector<Tolerated> tolerated_from_environment() {
  std::vector<Tolerated> tolerated;
  const char* value = std::getenv("TAVLIN_E2E_TOLERATED_CRITICALS");
  std::istringstream lines(value != nullptr ? value : "");
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    const auto last = line.rfind('\t');
    if (tab == std::string::npos || last == tab) continue;
    tolerated.push_back(
        {line.substr(0, tab), line.substr(tab + 1, last - tab - 1), line.substr(last + 1)});
  }
  return tolerated;
}

std::string library_of(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

std::string symbol_of(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_sname == nullptr) return {};
  return info.dli_sname;
}

// The library of the code that called the failed check: past GLib's logging and the checking
// function's own library (a check may be inlined or reached through a tail call).
std::string caller_library(const std::string& message) {
  void* frames[64];
  const int count = backtrace(frames, 64);
  int next = 0;
  for (int i = 0; i < count && i < 12; ++i) {
    const std::string name = symbol_of(frames[i]);
    if (name == "g_logv" || name == "g_log" || name == "g_return_if_fail_warning") next = i + 1;
  }
  const std::string function = message.substr(0, message.find(':'));
  void* checker = dlsym(RTLD_DEFAULT, function.c_str());
  const std::string checker_library = checker != nullptr ? library_of(checker) : std::string();
  for (int i = next; i < count; ++i) {
    // A return address is just past its call: step back into the calling function.
    const std::string library = library_of(static_cast<char*>(frames[i]) - 1);
    if (library != checker_library) return library;
  }
  return {};
}

gboolean fatal_unless_tolerated(const gchar* domain, GLogLevelFlags /*level*/, const gchar* message,
                                gpointer /*data*/) {
  if (domain == nullptr || message == nullptr) return TRUE;
  for (const Tolerated& known : g_tolerated) {
    if (known.domain == domain && known.message == message &&
        caller_library(message).find(known.origin) != std::string::npos)
      return FALSE;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: shell-fixture FRONTEND_URL [SCENARIO]\n");
    return 2;
  }
  g_tolerated = tolerated_from_environment();
  if (!g_tolerated.empty()) g_test_log_set_fatal_handler(&fatal_unless_tolerated, nullptr);
  if (std::getenv("TAVLIN_E2E_WEB_PROCESSES_TOLERATE") != nullptr) {
    // GLib read G_DEBUG as it loaded. The web processes cannot have the handler: theirs print
    // and go on, and the harness fails the test on any it does not tolerate.
    unsetenv("G_DEBUG");
    unsetenv("TAVLIN_E2E_WEB_PROCESSES_TOLERATE");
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
