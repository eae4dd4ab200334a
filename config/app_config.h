#pragma once

// Tavlin's compiled-in configuration.

#include "framework/app/config.h"
#include "framework/app/context.h"
#include "framework/base/expected.h"

namespace tavlin {

// The main window: the only window definition.
fw::WindowDefinition main_window_definition();

// The whole configuration as written.
fw::ConfigSource config_source();

// The application context for a configuration: its URLs and version parsed, the package
// information, the default window icon and the hosted page's command permissions. A failure
// is the text of a fatal stop.
fw::Expected<fw::Context> build_context(fw::ConfigSource source);

}  // namespace tavlin
