#include "tests/wpt/runner.h"

namespace wpt {

Outcome run_urlpattern_cases(const nlohmann::json&) { return {}; }

}  // namespace wpt
