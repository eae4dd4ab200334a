#pragma once

// A message-only window of the thread that makes it: what other threads post to it, and its
// timers, reach `handle` from that thread's message loop. Destroyed with the object; a message
// still queued then reaches nobody.

#include <windows.h>

#include <functional>

namespace fw::os {

class MessageWindow {
 public:
  // True when it took the message; any other goes to DefWindowProcW.
  using Handle = std::function<bool(UINT message, WPARAM w, LPARAM l)>;

  explicit MessageWindow(Handle handle);
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  ~MessageWindow();

  // Null when the system could not make it.
  HWND get() const { return window_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  Handle handle_;
  HWND window_ = nullptr;
};

}  // namespace fw::os
