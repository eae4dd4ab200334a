// Page notifications on the desktop, through the session's notification service
// (org.freedesktop.Notifications), as the application's own: its name, its desktop entry (so
// the desktop groups them under the application and finds its settings) and its icon. A click
// on one brings its window to the front and tells the page (its notification's click event);
// the page closing its notification closes it on the desktop.

#include <map>
#include <memory>
#include <string>

#include "framework/gtk/app_state.h"

namespace fw::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct Shown {
  GObjectPtr<WebKitNotification> notification;
  GObjectPtr<WebKitWebView> web_view;
};

// One connection to the session bus for the process, made on the first notification.
struct Desktop {
  GObjectPtr<GDBusConnection> bus;
  std::map<guint32, Shown> shown;
};

Desktop& desktop() {
  static Desktop instance;  // lives until the process ends
  return instance;
}

void forget(guint32 id) {
  desktop().shown.erase(id);
}

void on_signal(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
               const char* /*interface*/, const char* signal, GVariant* parameters, gpointer) {
  guint32 id = 0;
  if (g_strcmp0(signal, "ActionInvoked") == 0) {
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = desktop().shown.find(id);
    if (it == desktop().shown.end()) return;
    const Shown shown = it->second;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(shown.web_view.get()));
    if (gtk_widget_is_toplevel(toplevel)) focus_window(GTK_WINDOW(toplevel));
    webkit_notification_clicked(shown.notification.get());
  } else if (g_strcmp0(signal, "NotificationClosed") == 0) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto it = desktop().shown.find(id);
    if (it == desktop().shown.end()) return;
    const Shown shown = it->second;
    forget(id);
    // The page hears of it (its close event); forgotten first, so nothing is sent back.
    webkit_notification_close(shown.notification.get());
  }
}

GDBusConnection* session_bus() {
  Desktop& d = desktop();
  if (d.bus) return d.bus.get();
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return nullptr;
  d.bus = GObjectPtr<GDBusConnection>::adopt(bus);
  g_dbus_connection_signal_subscribe(bus, kService, kService, nullptr, kPath, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, nullptr, nullptr);
  return bus;
}

void on_page_closed(WebKitNotification* notification, gpointer) {
  for (auto it = desktop().shown.begin(); it != desktop().shown.end(); ++it) {
    if (it->second.notification.get() != notification) continue;
    const guint32 id = it->first;
    desktop().shown.erase(it);
    if (GDBusConnection* bus = session_bus()) {
      g_dbus_connection_call(bus, kService, kPath, kService, "CloseNotification",
                             g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                             nullptr, nullptr);
    }
    return;
  }
}

void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Shown> shown(static_cast<Shown*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) return;  // no notification service: nothing is shown
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  g_signal_connect(shown->notification.get(), "closed", G_CALLBACK(&on_page_closed), nullptr);
  desktop().shown.insert_or_assign(id, std::move(*shown));
}

// Notifications of a closed window can no longer be clicked through to it.
void on_web_view_destroyed(GtkWidget* web_view, gpointer) {
  auto& shown = desktop().shown;
  std::erase_if(shown, [web_view](const auto& entry) {
    return GTK_WIDGET(entry.second.web_view.get()) == web_view;
  });
}

// The image closest above the size notification services show an application's icon at.
const Icon* notification_image(const WindowIcon& icon) {
  const Icon* chosen = nullptr;
  for (const Icon& image : icon.images) {
    if (image.rgba.size() != std::size_t{image.width} * image.height * 4) continue;
    if (chosen == nullptr || (chosen->width < 64 && image.width > chosen->width) ||
        (image.width >= 64 && image.width < chosen->width)) {
      chosen = &image;
    }
  }
  return chosen;
}

// The icon by its name where the desktop's icon theme has it (installed with the package),
// else its pixels.
std::string add_icon(const AppState& state, GVariantBuilder& hints) {
  const auto& icon = state.context.default_window_icon;
  if (!icon) return {};
  if (!icon->theme_name.empty() &&
      gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon->theme_name.c_str())) {
    return icon->theme_name;
  }
  if (const Icon* image = notification_image(*icon)) {
    GVariant* pixels =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image->rgba.data(), image->rgba.size(), 1);
    g_variant_builder_add(&hints, "{sv}", "image-data",
                          g_variant_new("(iiibii@ay)", static_cast<int>(image->width),
                                        static_cast<int>(image->height),
                                        static_cast<int>(image->width * 4), TRUE, 8, 4, pixels));
  }
  return {};
}

}  // namespace

gboolean show_notification(WebKitWebView* web_view, WebKitNotification* notification,
                           const AppState& state) {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) return TRUE;
  if (g_object_get_data(G_OBJECT(web_view), "fw-notifications") == nullptr) {
    g_object_set_data(G_OBJECT(web_view), "fw-notifications", GINT_TO_POINTER(1));
    g_signal_connect(web_view, "destroy", G_CALLBACK(&on_web_view_destroyed), nullptr);
  }
  // The service may read the body as markup: the page's text is shown as text.
  const char* body = webkit_notification_get_body(notification);
  char* escaped = g_markup_escape_text(body != nullptr ? body : "", -1);
  const char* title = webkit_notification_get_title(notification);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const Config& config = state.context.config;
  if (!config.identifier.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(config.identifier.c_str()));
  }
  const std::string icon_name = add_icon(state, hints);
  auto shown = std::make_unique<Shown>(Shown{GObjectPtr<WebKitNotification>::retain(notification),
                                             GObjectPtr<WebKitWebView>::retain(web_view)});
  g_dbus_connection_call(
      bus, kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", config.product_name.c_str(), 0U, icon_name.c_str(),
                    title != nullptr ? title : "", escaped, &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_shown, shown.release());
  g_free(escaped);
  return TRUE;
}

}  // namespace fw::gtk
