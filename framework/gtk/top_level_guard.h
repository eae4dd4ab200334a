#pragma once

// The content rule that keeps a web view's top level to its own origin
// (framework/gtk/top_level_navigation.h), compiled by the engine on first use and kept in the
// user's cache folder.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "framework/gtk/gobject_ptr.h"
#include "framework/url/url.h"

namespace fw::gtk {

using ContentFilterPtr = BoxedPtr<WebKitUserContentFilter, &webkit_user_content_filter_ref,
                                  &webkit_user_content_filter_unref>;

// Compiles the rule for home's top level in the cache folder of the application's folder name;
// done gets it later, or an empty filter if it could not be made.
void compile_top_level_filter(const std::string& folder_name, const url::Origin& home,
                              std::function<void(ContentFilterPtr)> done);

}  // namespace fw::gtk
