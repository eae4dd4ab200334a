// The page-to-shell command bridge (being written).
#include "framework/gtk/backend.h"

namespace fw::gtk {

void register_bridge(AppState& /*state*/, WebKitWebContext* /*context*/) {}
void add_bridge_scripts(AppState& /*state*/, WebKitUserContentManager* /*content*/) {}

}  // namespace fw::gtk
