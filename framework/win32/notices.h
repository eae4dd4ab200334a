#pragma once

// The download notices below the page: one row of native controls each (its text, a progress
// bar while it runs, its buttons, a close button), laid out by the window beneath the web view.

#include <windows.h>

#include <functional>
#include <map>
#include <vector>

#include "framework/desktop/port.h"

namespace fw::win32 {

class Notices {
 public:
  struct Events {
    std::function<void(desktop::DownloadId, desktop::NoticeButton)> button;
    std::function<void(desktop::DownloadId)> closed;
    std::function<void(desktop::DownloadId, bool inside)> pointer;
    // Rows came or went: the web view's share of the window changes.
    std::function<void()> resized;
  };

  // WM_TIMER of the parent that looks where the pointer is while notices are shown.
  static constexpr UINT_PTR kPointerTimer = 0x4E01;

  Notices() = default;
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;
  ~Notices();

  void attach(HWND parent, Events events);
  int height() const;
  // Lays the rows out along the bottom of the parent's client rectangle.
  void place(const RECT& client);
  void show(desktop::DownloadId id, const desktop::Notice& notice);
  void remove(desktop::DownloadId id);
  // The parent's WM_COMMAND: true when it came from a notice.
  bool command(WPARAM w);
  // The parent's pointer timer.
  void check_pointer();

 private:
  struct Row {
    int base_id = 0;
    HWND label = nullptr;
    HWND progress = nullptr;
    HWND close = nullptr;
    std::vector<std::pair<HWND, desktop::NoticeButton>> buttons;
    bool marquee = false;
    bool inside = false;
    RECT rect{};
  };

  HWND control(const wchar_t* kind, const wchar_t* text, DWORD style, int id);
  void destroy(Row& row);

  HWND parent_ = nullptr;
  Events events_;
  std::map<desktop::DownloadId, Row> rows_;
  int next_base_ = 0x5000;
};

}  // namespace fw::win32
