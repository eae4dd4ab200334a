/*
 * Turns local paths into file URIs and hands them to the desktop through GIO. Opening a file goes
 * straight to the default handler; showing one asks the file manager over D-Bus, and falls back to
 * opening the containing folder when there is no session bus or the call fails.
 */
#include <gio/gio.h>

#include <memory>
#include <string>

#include "framework/os/default_handler.h"
#include "framework/os/file_manager.h"

namespace fw::os {
namespace {

std::string uri_of_path(const std::string& path) {
  // The conversion fails for a path that is not absolute; the empty string then tells the callers
  // to do nothing.
  const std::unique_ptr<char, decltype(&g_free)> uri(
      g_filename_to_uri(path.c_str(), nullptr, nullptr), &g_free);
  return uri ? std::string(uri.get()) : std::string();
}

void on_file_manager_answer(GObject* source, GAsyncResult* result, gpointer folder_uri) {
  // The callback owns the copied URI and frees it on either outcome.
  const std::unique_ptr<char, decltype(&g_free)> uri(static_cast<char*>(folder_uri), &g_free);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  g_error_free(error);
  // No file manager that can point at a file: open the folder itself.
  static_cast<void>(launch_default_handler(uri.get()));
}

}  // namespace

void open_file(std::string_view path) {
  const std::string uri = uri_of_path(std::string(path));
  if (!uri.empty()) static_cast<void>(launch_default_handler(uri));
}

// The freedesktop file-manager interface, which file managers serve on the session bus.
void show_in_folder(std::string_view path) {
  const std::string file(path);
  const std::string file_uri = uri_of_path(file);
  const std::unique_ptr<char, decltype(&g_free)> folder(g_path_get_dirname(file.c_str()), &g_free);
  const std::string folder_uri = uri_of_path(folder.get());
  if (file_uri.empty() || folder_uri.empty()) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    static_cast<void>(launch_default_handler(folder_uri));
    return;
  }
  const char* uris[] = {file_uri.c_str(), nullptr};
  // Returns at once; the answer, or an error after 5000 ms, arrives through the caller's main
  // context. The folder URI is duplicated because the local string is gone by then.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, &on_file_manager_answer, g_strdup(folder_uri.c_str()));
  // The pending call holds its own reference to the connection.
  g_object_unref(bus);
}

}  // namespace fw::os
