// Kept apart from the window so that each mapping reads as one table against the engine's
// reference.

#include "framework/win32/engine_events.h"

#include "framework/os/win32/wide.h"

namespace fw::win32 {

std::string text_of(const CoTaskString& text) {
  return os::to_utf8(text.view());
}

// Many engine statuses fold into a few neutral failures. A status with no case here, including one
// a newer runtime may add, becomes other rather than an error.
desktop::LoadFailure load_failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  using desktop::LoadFailure;
  switch (status) {
    // Every certificate problem listed here gives the same answer, so the caller cannot tell an
    // expired certificate from a revoked one.
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return LoadFailure::insecure;
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return LoadFailure::unreachable;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return LoadFailure::timed_out;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return LoadFailure::refused;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadFailure::name_not_found;
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return LoadFailure::cancelled;
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR:
      return LoadFailure::network;
    default:
      return LoadFailure::other;
  }
}

// http_status is written only for the two refusals below and is left as it was on every other
// path, so the caller must give it a starting value. A forbidden download, for example, returns
// network with http_status at 403, while a timeout returns network and leaves the number alone.
desktop::DownloadError download_error_of(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason,
                                         unsigned& http_status) {
  switch (reason) {
    // A shutdown counts as a cancellation, not as a failure of the network or the disk.
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN:
      return desktop::DownloadError::cancelled;
    // These arise where the file is written, not where it comes from, hence destination even for
    // the transient error.
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR:
      return desktop::DownloadError::destination;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
      http_status = 401;
      return desktop::DownloadError::network;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN:
      http_status = 403;
      return desktop::DownloadError::network;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNEXPECTED_RESPONSE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
      return desktop::DownloadError::network;
    default:
      return desktop::DownloadError::other;
  }
}

// The caller must handle the empty result: it means that no neutral kind matches, not that the
// permission is refused.
std::optional<desktop::PermissionKind> permission_kind(COREWEBVIEW2_PERMISSION_KIND kind) {
  using desktop::PermissionKind;
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return PermissionKind::notifications;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return PermissionKind::clipboard;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return PermissionKind::geolocation;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return PermissionKind::camera;
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return PermissionKind::microphone;
    default:
      return std::nullopt;
  }
}

// A chord that is returned has either a letter or a named key, never both. The modifiers are
// copied as given and not judged: F5 alone and Ctrl+F5 both yield a chord, and telling them apart
// is left to the reader of the flags.
std::optional<desktop::KeyChord> chord_of(UINT key, HeldModifiers held) {
  desktop::KeyChord chord{.letter = 0,
                          .named = desktop::NamedKey::none,
                          .control = held.control,
                          .shift = held.shift,
                          .alt = held.alt};
  if (key >= 'A' && key <= 'Z') {
    // Virtual-key codes of letters equal the ASCII capitals, so 'C' gives 'a' + 2 = 'c'. The
    // letter is lower case even with Shift held; Shift shows only in its own flag.
    chord.letter = static_cast<char>('a' + (key - 'A'));
    return chord;
  }
  switch (key) {
    case VK_F3:
      chord.named = desktop::NamedKey::f3;
      break;
    case VK_F5:
      chord.named = desktop::NamedKey::f5;
      break;
    case VK_F12:
      chord.named = desktop::NamedKey::f12;
      break;
    case VK_LEFT:
      chord.named = desktop::NamedKey::left;
      break;
    case VK_RIGHT:
      chord.named = desktop::NamedKey::right;
      break;
    // The main keyboard and the numeric pad give the same chord. On a US layout the first is the
    // "=" key, so plus is reported with or without Shift, and only the shift flag differs.
    case VK_OEM_PLUS:
    case VK_ADD:
      chord.named = desktop::NamedKey::plus;
      break;
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
      chord.named = desktop::NamedKey::minus;
      break;
    // The digit's key code is its ASCII code. The pad sends VK_NUMPAD0 only while Num Lock is on;
    // with it off the key arrives as Insert and gives no chord.
    case '0':
    case VK_NUMPAD0:
      chord.named = desktop::NamedKey::zero;
      break;
    default:
      return std::nullopt;
  }
  return chord;
}

// Shift, Ctrl and Alt (VK_MENU) have a general code and one for each side. Key messages carry the
// general ones while other sources may name the side, so both forms are listed.
bool is_modifier(UINT key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
      return true;
    default:
      return false;
  }
}

// The menu rule's entry for a runtime item, by the unlocalized name the reference gives it
// (ICoreWebView2ContextMenuItem::get_Name; "saveImageAs" in the context-menu article). "Inspect"
// has no documented name: the runtime keeps it to AreDevToolsEnabled, set from devtools.
desktop::MenuEntry menu_entry_of(std::wstring_view name) {
  struct Named {
    std::wstring_view name;
    desktop::MenuEntry entry;
  };
  // The views point at string literals and the table is built at compile time, so a lookup
  // allocates nothing.
  static constexpr Named kNamed[] = {
      {L"openLinkInNewWindow", desktop::MenuEntry::opens_window},
      {L"saveAs", desktop::MenuEntry::saves_file},
      {L"saveImageAs", desktop::MenuEntry::saves_file},
  };
  for (const Named& known : kNamed) {
    // The match is exact and case-sensitive: "saveAs" is found, "saveas" falls through to other.
    if (known.name == name) return known.entry;
  }
  // Editing, spelling and every name not in the table stay, as GTK keeps unknown stock actions.
  return desktop::MenuEntry::other;
}

}  // namespace fw::win32
