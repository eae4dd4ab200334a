// The dialog shown when no WebView2 runtime is installed: the task dialog of comctl32 version 6
// (the executable's manifest asks for it), with a link to Microsoft's download page.

// app_state.h brings <windows.h>, on which the other Windows headers build.
#include "framework/win32/app_state.h"

#include <commctrl.h>
#include <shellapi.h>

namespace fw::win32 {
namespace {

constexpr wchar_t kContent[] =
    L"Could not find the WebView2 Runtime.\n"
    L"\n"
    L"Make sure it is installed or download it from "
    L"<a href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</a>\n"
    L"\n"
    L"You may have it installed on another user account, but it is not available for this one.";

// Escape and the close button send IDCANCEL. With TDF_ALLOW_DIALOG_CANCELLATION comctl32 ends
// the dialog for it, but wine's (8.0) ignores it when the dialog has no Cancel button; pressing
// the OK button instead ends it the same way everywhere.
LRESULT CALLBACK on_dialog_message(HWND dialog, UINT message, WPARAM w, LPARAM l, UINT_PTR /*id*/,
                                   DWORD_PTR /*data*/) {
  if (message == WM_COMMAND && LOWORD(w) == IDCANCEL) {
    SendMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
    return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(dialog, &on_dialog_message, 0);
  return DefSubclassProc(dialog, message, w, l);
}

HRESULT CALLBACK on_dialog_event(HWND dialog, UINT notification, WPARAM /*w*/, LPARAM l,
                                 LONG_PTR /*data*/) {
  switch (notification) {
    case TDN_CREATED:
      SetWindowSubclass(dialog, &on_dialog_message, 0, 0);
      break;
    case TDN_HYPERLINK_CLICKED:
      // The default handler for the address; the dialog stays open.
      // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
      ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(l), nullptr, nullptr,
                    SW_SHOWNORMAL);
      break;
    default:
      break;
  }
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog() {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = nullptr;
  // Escape and the close button end the dialog too.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = kContent;
  config.pfCallback = &on_dialog_event;
  int pressed = 0;
  static_cast<void>(TaskDialogIndirect(&config, &pressed, nullptr, nullptr));
}

}  // namespace fw::win32
