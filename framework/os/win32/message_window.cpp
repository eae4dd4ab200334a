/*
 * Passes a message-only window's messages to the handler given at construction. The window's user
 * data links it to its object: set once the window exists, cleared before it is destroyed, and
 * read by procedure for each message.
 */
#include "framework/os/win32/message_window.h"

#include <utility>

namespace fw::os {
namespace {

constexpr wchar_t kClass[] = L"FrameworkMessageWindow";

}  // namespace

MessageWindow::MessageWindow(Handle handle) : handle_(std::move(handle)) {
  // Runs once per process; a failed registration is remembered and leaves later windows null too.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &MessageWindow::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClass;
    return RegisterClassExW(&window_class) != 0;
  }();
  if (!registered) return;
  window_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ != nullptr)
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageWindow::~MessageWindow() {
  if (window_ == nullptr) return;
  // DestroyWindow itself sends messages to procedure, which must no longer reach handle_.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

LRESULT CALLBACK MessageWindow::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
  auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages sent during CreateWindowExW find no object yet and get the default handling.
  if (self != nullptr && self->handle_ && self->handle_(message, w, l)) return 0;
  return DefWindowProcW(window, message, w, l);
}

}  // namespace fw::os
