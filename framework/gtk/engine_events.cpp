/*
 * Translates WebKitGTK, GTK and GLib values into the desktop layer's own enums and structs. The
 * functions keep no state between calls, and tidy_separators is the one that changes what it is
 * given. A value that matches no case comes back as a catch-all enum value or an empty optional,
 * so new engine codes need no change here to be handled. referer_origin is built on
 * request_header; the others stand alone.
 */
#include "framework/gtk/engine_events.h"

#include <vector>

#include "framework/url/url.h"

namespace fw::gtk {

// The error must not be null, since its domain is read at once. Codes are unique only within a
// domain, so the domain is settled before any code is looked at. Domains are quarks obtained at
// run time, which is why they are compared with ifs and not in a switch.
desktop::LoadFailure failure_of(const GError* error) {
  using desktop::LoadFailure;
  if (error->domain == WEBKIT_POLICY_ERROR) return LoadFailure::policy;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    // A cancelled load is kept apart from real network trouble. The same split is made for
    // G_IO_ERROR below, because a cancellation can be reported in either domain.
    return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? LoadFailure::cancelled
                                                         : LoadFailure::network;
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailure::refused;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailure::timed_out;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailure::name_not_found;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailure::unreachable;
      case G_IO_ERROR_CANCELLED:
        return LoadFailure::cancelled;
      // Other I/O errors still count as network failures; `other` is left for domains not tested
      // here.
      default:
        return LoadFailure::network;
    }
  }
  // A failed lookup can arrive as a resolver error or as G_IO_ERROR_HOST_NOT_FOUND; both give
  // name_not_found.
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::name_not_found;
  if (error->domain == G_TLS_ERROR) return LoadFailure::insecure;
  return LoadFailure::other;
}

desktop::DownloadError download_error_of(const GError* error) {
  // Null is accepted here, and the test for it must come before the domain is read.
  if (error == nullptr || error->domain != WEBKIT_DOWNLOAD_ERROR) {
    return desktop::DownloadError::other;
  }
  switch (error->code) {
    case WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER:
      return desktop::DownloadError::cancelled;
    case WEBKIT_DOWNLOAD_ERROR_DESTINATION:
      return desktop::DownloadError::destination;
    case WEBKIT_DOWNLOAD_ERROR_NETWORK:
      return desktop::DownloadError::network;
    default:
      return desktop::DownloadError::other;
  }
}

// The view borrows the string held by the request's headers, so it must not be used once the
// request is gone or that header changes. A request without headers and one without this header
// both give an empty optional.
std::optional<std::string_view> request_header(WebKitURIRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

std::optional<std::string> referer_origin(WebKitURIRequest* request) {
  const auto referer = request_header(request, "Referer");
  if (!referer) return std::nullopt;
  const auto url = url::parse(*referer);
  // An opaque origin names no site to compare with, so it is treated like a missing or unparsable
  // Referer.
  if (!url || url->origin().is_opaque()) return std::nullopt;
  return url->origin().serialize();
}

std::optional<desktop::KeyChord> chord_of(const GdkEventKey& event) {
  // The mask drops lock states such as Caps Lock, which would otherwise make a shortcut fail while
  // they are on.
  const guint modifiers = event.state & gtk_accelerator_get_default_mod_mask();
  // Modifiers such as Super survive the mask and are refused here, so Super+F5 is not mistaken for
  // plain F5.
  if ((modifiers & ~(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK)) != 0) return std::nullopt;
  desktop::KeyChord chord{.letter = 0,
                          .named = desktop::NamedKey::none,
                          .control = (modifiers & GDK_CONTROL_MASK) != 0,
                          .shift = (modifiers & GDK_SHIFT_MASK) != 0,
                          .alt = (modifiers & GDK_MOD1_MASK) != 0};
  // Shift or Caps Lock delivers a capital keyval, so letters are lowered first and Shift is told
  // by its flag alone. Ctrl+Shift+F arrives as 0x46, becomes 0x66, lies 5 past GDK_KEY_a and gives
  // letter 'f' with control and shift set.
  const guint key = gdk_keyval_to_lower(event.keyval);
  if (key >= GDK_KEY_a && key <= GDK_KEY_z) {
    chord.letter = static_cast<char>('a' + (key - GDK_KEY_a));
    return chord;
  }
  switch (key) {
    case GDK_KEY_F3:
      chord.named = desktop::NamedKey::f3;
      break;
    case GDK_KEY_F5:
      chord.named = desktop::NamedKey::f5;
      break;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      chord.named = desktop::NamedKey::left;
      break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      chord.named = desktop::NamedKey::right;
      break;
    case GDK_KEY_plus:
    // On layouts where plus is Shift and the equals key, this accepts the key without Shift too.
    // The chord's shift flag still differs between the two.
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      chord.named = desktop::NamedKey::plus;
      break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      chord.named = desktop::NamedKey::minus;
      break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      chord.named = desktop::NamedKey::zero;
      break;
    default:
      return std::nullopt;
  }
  return chord;
}

desktop::MenuEntry menu_entry_of(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return desktop::MenuEntry::opens_window;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return desktop::MenuEntry::saves_file;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return desktop::MenuEntry::inspect;
    default:
      return desktop::MenuEntry::other;
  }
}

// Works in two passes: the first records the items and which are separators, the second removes
// the surplus ones.
void tidy_separators(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  std::vector<bool> separators;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    items.push_back(item);
    separators.push_back(webkit_context_menu_item_is_separator(item) != FALSE);
  }
  // The indices refer to the recorded vectors, not to the live menu, so one removal does not shift
  // the next.
  for (const std::size_t i : desktop::extra_separators(separators))
    webkit_context_menu_remove(menu, items[i]);
}

std::optional<desktop::PermissionKind> permission_kind(WebKitPermissionRequest* request) {
  using desktop::PermissionKind;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::notifications;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::clipboard;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::geolocation;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Tested before audio and video so that a screen share is never reported as a camera or
    // microphone request.
    if (webkit_user_media_permission_is_for_display_device(media)) return std::nullopt;
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    // Both together must be tested before either alone, or the request would be reported as one
    // device.
    if (audio && video) return PermissionKind::camera_and_microphone;
    if (video) return PermissionKind::camera;
    if (audio) return PermissionKind::microphone;
  }
  return std::nullopt;
}

}  // namespace fw::gtk
