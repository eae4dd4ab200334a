// Window keys of a definition on a GTK 3 window. The definition keeps no key that only macOS
// or a window manager's drawing could express.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "framework/gtk/app_state.h"
#include "framework/gtk/web_window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace fw::gtk {
namespace {

int to_pixels(double logical) {
  return static_cast<int>(std::lround(logical));
}

void apply_size_hints(GtkWindow* window, const WindowDefinition& d) {
  GdkGeometry geometry{};
  int hints = 0;
  if (d.min_width || d.min_height) {
    hints |= GDK_HINT_MIN_SIZE;
    geometry.min_width = to_pixels(d.min_width.value_or(1));
    geometry.min_height = to_pixels(d.min_height.value_or(1));
  }
  if (d.max_width || d.max_height) {
    hints |= GDK_HINT_MAX_SIZE;
    geometry.max_width = d.max_width ? to_pixels(*d.max_width) : SHRT_MAX;
    geometry.max_height = d.max_height ? to_pixels(*d.max_height) : SHRT_MAX;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
}

// Keeps the window inside the work area of its monitor, less the margin if one is given.
void prevent_overflow(const PreventOverflow& rule, int& x, int& y, int& width, int& height) {
  if (const bool* enabled = std::get_if<bool>(&rule); enabled != nullptr && !*enabled) return;
  LogicalSize margin;
  if (const auto* size = std::get_if<LogicalSize>(&rule)) margin = *size;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  area.width -= to_pixels(margin.width);
  area.height -= to_pixels(margin.height);
  width = std::clamp(width, 1, std::max(area.width, 1));
  height = std::clamp(height, 1, std::max(area.height, 1));
  x = std::clamp(x, area.x, std::max(area.x, area.x + area.width - width));
  y = std::clamp(y, area.y, std::max(area.y, area.y + area.height - height));
}

struct Functions {
  bool maximizable, minimizable, closable;
};

// Window-manager functions can only be set once the window has its GDK window.
void restrict_functions(GtkWidget* widget, Functions* f) {
  int functions = GDK_FUNC_MOVE;
  if (gtk_window_get_resizable(GTK_WINDOW(widget))) functions |= GDK_FUNC_RESIZE;
  if (f->maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (f->minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (f->closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

}  // namespace

void apply_window_definition(GtkWindow* window, const WindowDefinition& d, const AppState& state) {
  gtk_window_set_title(window, d.title.c_str());
  int width = to_pixels(d.width);
  int height = to_pixels(d.height);
  int x = to_pixels(d.x.value_or(0));
  int y = to_pixels(d.y.value_or(0));
  if (d.prevent_overflow) prevent_overflow(*d.prevent_overflow, x, y, width, height);
  gtk_window_set_default_size(window, width, height);
  apply_size_hints(window, d);
  if (d.x && d.y) {
    gtk_window_move(window, x, y);
  } else if (d.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_resizable(window, d.resizable);
  if (!d.maximizable || !d.minimizable || !d.closable) {
    gtk_window_set_deletable(window, d.closable);
    connect_owned(window, "realize", &restrict_functions,
                  std::make_unique<Functions>(Functions{d.maximizable, d.minimizable, d.closable}));
  }
  if (d.fullscreen) gtk_window_fullscreen(window);
  if (d.maximized) gtk_window_maximize(window);
  gtk_window_set_focus_on_map(window, d.focus);
  gtk_window_set_accept_focus(window, d.focusable);
  gtk_window_set_decorated(window, d.decorations);
  gtk_window_set_keep_below(window, d.always_on_bottom);
  gtk_window_set_keep_above(window, d.always_on_top);
  if (d.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, d.skip_taskbar);
  if (d.window_classname) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(window, d.window_classname->c_str(), d.window_classname->c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (d.theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *d.theme == Theme::dark, nullptr);
  }
  if (d.transparent) {
    GdkScreen* screen = gtk_window_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }
  }
  if (d.parent) {
    if (const WebWindow* parent = state.window(*d.parent)) {
      gtk_window_set_transient_for(window, parent->gtk_window());
    }
  }
}

GObjectPtr<GdkPixbuf> pixbuf_of(const Icon& icon) {
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return {};
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  g_bytes_unref(bytes);
  return pixbuf;
}

void set_window_icon(GtkWindow* window, const WindowIcon& icon) {
  GtkIconTheme* theme = gtk_icon_theme_get_for_screen(gtk_window_get_screen(window));
  if (!icon.theme_name.empty() && gtk_icon_theme_has_icon(theme, icon.theme_name.c_str())) {
    gtk_window_set_icon_name(window, icon.theme_name.c_str());
    return;
  }
  std::vector<GObjectPtr<GdkPixbuf>> pixbufs;
  GList* list = nullptr;
  for (const Icon& image : icon.images) {
    if (auto pixbuf = pixbuf_of(image)) {
      list = g_list_append(list, pixbuf.get());
      pixbufs.push_back(std::move(pixbuf));
    }
  }
  if (list != nullptr) gtk_window_set_icon_list(window, list);
  g_list_free(list);
}

std::string icon_data_url(const AppState& state) {
  const auto& icon = state.context.default_window_icon;
  if (!icon || icon.value().images.empty()) return {};
  // The error page shows it 48 pixels square: an image twice that stays sharp at scale 2.
  const auto& images = icon.value().images;
  const auto sharp = std::find_if(images.begin(), images.end(), [](const Icon& image) {
    return image.width >= 96 && image.height >= 96;
  });
  const Icon& chosen = sharp != images.end() ? *sharp : images.back();
  const auto pixbuf = pixbuf_of(chosen);
  gchar* png = nullptr;
  gsize size = 0;
  if (!pixbuf || !gdk_pixbuf_save_to_buffer(pixbuf.get(), &png, &size, "png", nullptr, nullptr)) {
    return {};
  }
  gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png), size);
  std::string url = std::string("data:image/png;base64,") + base64;
  g_free(base64);
  g_free(png);
  return url;
}

void focus_window(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  if (!gtk_widget_get_visible(widget) || gtk_window_is_active(window)) return;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr) return;
  if ((gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0) return;
  guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // Window managers that prevent focus stealing honour a request that carries the X server's
  // current time; GDK_CURRENT_TIME alone is often refused.
  if (GDK_IS_X11_WINDOW(gdk_window)) timestamp = gdk_x11_get_server_time(gdk_window);
#endif
  gtk_window_present_with_time(window, timestamp);
}

namespace {

// The time of the user's action in an X11 start-up notification id ("..._TIME<ms>"), or none.
guint32 time_of_startup_id(const std::string& id) {
  const auto at = id.rfind("_TIME");
  if (at == std::string::npos) return GDK_CURRENT_TIME;
  const char* digits = id.c_str() + at + 5;
  char* end = nullptr;
  const unsigned long long time = std::strtoull(digits, &end, 10);
  if (end == digits || *end != '\0' || time > G_MAXUINT32) return GDK_CURRENT_TIME;
  return static_cast<guint32>(time);
}

}  // namespace

void present_window(GtkWindow* window, const std::string& activation_token) {
  gtk_window_deiconify(window);
  guint32 timestamp = GDK_CURRENT_TIME;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    // The launcher's time of the user's action, or else the X server's current time: window
    // managers that prevent focus stealing honour a request with a real time, and often refuse
    // GDK_CURRENT_TIME.
    timestamp = time_of_startup_id(activation_token);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (timestamp == GDK_CURRENT_TIME && gdk_window != nullptr) {
      timestamp = gdk_x11_get_server_time(gdk_window);
    }
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  // Wayland has no clock to quote: the compositor activates a window on the token its launcher
  // gave the later start (xdg-activation), which GDK spends on the next focus request.
  if (GDK_IS_WAYLAND_DISPLAY(display) && !activation_token.empty()) {
    gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
  }
#endif
  gtk_window_present_with_time(window, timestamp);
  // The launcher shows the later start as starting until it hears that it has.
  if (!activation_token.empty()) gdk_notify_startup_complete_with_id(activation_token.c_str());
}

}  // namespace fw::gtk
