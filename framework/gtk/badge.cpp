// The application's badge on the dock: the launcher-entry signal that GNOME's docks and KDE's
// task manager read (com.canonical.Unity.LauncherEntry), on the session bus.

#include "framework/desktop/badge.h"
#include "framework/gtk/app_state.h"

namespace fw::gtk {

void show_badge(const AppState& state, const desktop::Badge& badge) {
  static GObjectPtr<GDBusConnection> bus;  // one for the process, on the first badge
  if (!bus)
    bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  const std::string uri = desktop::launcher_entry_uri(state.context.config.identifier);
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // The protocol has no flag without a number: a flag shows no count.
  g_variant_builder_add(&properties, "{sv}", "count",
                        g_variant_new_int64(static_cast<gint64>(badge.count)));
  g_variant_builder_add(&properties, "{sv}", "count-visible",
                        g_variant_new_boolean(badge.count > 0 ? TRUE : FALSE));
  g_dbus_connection_emit_signal(bus.get(), nullptr, "/com/canonical/unity/launcherentry/fw",
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", uri.c_str(), &properties), nullptr);
}

}  // namespace fw::gtk
