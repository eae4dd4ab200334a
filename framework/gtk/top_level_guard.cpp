/*
 * Builds the rule text for an origin, names it by its hash and hands it to WebKit's filter store
 * to compile and save. The call returns before the result is known. A heap-allocated FilterBuild
 * carries the store and the callback to on_filter_saved, which passes on the filter and frees the
 * record.
 */
#include "framework/gtk/top_level_guard.h"

#include <glib/gstdio.h>

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "framework/desktop/error_page.h"
#include "framework/gtk/top_level_navigation.h"
#include "framework/os/known_folders.h"

namespace fw::gtk {
namespace {

struct FilterBuild {
  GObjectPtr<WebKitUserContentFilterStore> store;
  std::function<void(ContentFilterPtr)> done;
};

void on_filter_saved(GObject* store, GAsyncResult* result, gpointer data) {
  // Takes back the ownership released at the save call, so the record is freed whether the save
  // worked or failed.
  const std::unique_ptr<FilterBuild> build(static_cast<FilterBuild*>(data));
  GError* error = nullptr;
  auto filter = ContentFilterPtr::adopt(webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error));
  g_clear_error(&error);
  build->done(std::move(filter));
}

}  // namespace

void compile_top_level_filter(const std::string& folder_name, const url::Origin& home,
                              std::function<void(ContentFilterPtr)> done) {
  // Without this exception the blocking rule would stop the error page too.
  const std::array<std::string_view, 1> own{desktop::kErrorPageScheme};
  const std::string rules = top_level_content_rules(home, own);
  // Rules for different origins are different files; the same rules compile to the same file,
  // so instances of the application can share it.
  const std::string id = "top-level-" + std::to_string(std::hash<std::string>{}(rules));
  const std::string folder = os::user_cache_folder(folder_name) + "/navigation-rules";
  g_mkdir_with_parents(folder.c_str(), 0700);
  auto build = std::make_unique<FilterBuild>(
      FilterBuild{GObjectPtr<WebKitUserContentFilterStore>::adopt(
                      webkit_user_content_filter_store_new(folder.c_str())),
                  std::move(done)});
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  // Fetched before the call because arguments are evaluated in no fixed order, and build is null
  // once release() has run.
  WebKitUserContentFilterStore* store = build->store.get();
  webkit_user_content_filter_store_save(store, id.c_str(), source, nullptr, &on_filter_saved,
                                        build.release());
  g_bytes_unref(source);
}

}  // namespace fw::gtk
