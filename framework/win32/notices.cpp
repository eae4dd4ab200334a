// Download notices as rows of native controls. The controls are the window's children: their
// commands come to the window, which hands them here. Where the pointer is comes from a timer
// while rows are shown, since a row's buttons take the pointer's messages from the window.

#include "framework/win32/notices.h"

#include <commctrl.h>

#include <algorithm>

#include "framework/os/win32/wide.h"

namespace fw::win32 {
namespace {

// Sizes are in the parent's client pixels. A control gets the row less a margin above and below:
// 36 - 2 * 6 = 24 high.
constexpr int kRowHeight = 36;
constexpr int kMargin = 6;
constexpr int kButtonWidth = 112;
constexpr int kCloseWidth = 28;
constexpr int kProgressWidth = 160;
// Each row owns eight ids: offset 0 is the label, 1 to 6 are free for its buttons, 7 is the close
// button. A seventh button would share the close button's id.
constexpr int kCloseOffset = 7;  // the close button's id, after the row's buttons
// In milliseconds, so a pointer entering or leaving a row is noticed up to about a quarter of a
// second late.
constexpr UINT kPointerPeriod = 250;

const wchar_t* button_text(desktop::NoticeButton button) {
  switch (button) {
    case desktop::NoticeButton::cancel:
      return L"Cancel";
    case desktop::NoticeButton::open:
      return L"Open";
    case desktop::NoticeButton::show_in_folder:
      return L"Show in Folder";
  }
  return L"";
}

}  // namespace

// Raises no event: only the controls and the timer go. parent_ is still null when attach() was
// never called.
Notices::~Notices() {
  for (auto& [id, row] : rows_)
    destroy(row);
  if (parent_ != nullptr) KillTimer(parent_, kPointerTimer);
}

// Has to come before the first show(): the controls are made as children of parent_, and the timer
// is set on it.
void Notices::attach(HWND parent, Events events) {
  parent_ = parent;
  events_ = std::move(events);
}

int Notices::height() const {
  return static_cast<int>(rows_.size()) * kRowHeight;
}

// The control starts with no size; place() gives it one. For a child window the menu argument
// carries the id that comes back in WM_COMMAND.
HWND Notices::control(const wchar_t* kind, const wchar_t* text, DWORD style, int id) {
  HWND made = CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent_,
                              // NOLINTNEXTLINE(performance-no-int-to-ptr): a child's id
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleW(nullptr), nullptr);
  SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  return made;
}

void Notices::destroy(Row& row) {
  for (auto& [button, kind] : row.buttons)
    DestroyWindow(button);
  for (HWND child : {row.label, row.progress, row.close}) {
    if (child != nullptr) DestroyWindow(child);
  }
  row = Row{};
}

// Rows stack in the order of their download ids, the last against the bottom edge: with a bottom
// of 600, two rows start at 528 and 564. Each is filled from the right and the label takes the
// rest. In a client 800 wide, a close button and one other button land at 766 and 648, and the
// label runs from 6 to 642.
void Notices::place(const RECT& client) {
  int top = client.bottom - height();
  for (auto& [id, row] : rows_) {
    row.rect = RECT{client.left, top, client.right, top + kRowHeight};
    const int y = top + kMargin;
    const int h = kRowHeight - 2 * kMargin;
    int right = client.right - kMargin;
    if (IsWindowVisible(row.close)) {
      right -= kCloseWidth;
      MoveWindow(row.close, right, y, kCloseWidth, h, TRUE);
      right -= kMargin;
    }
    // Backwards, so that the notice's first button ends up leftmost.
    for (auto it = row.buttons.rbegin(); it != row.buttons.rend(); ++it) {
      right -= kButtonWidth;
      MoveWindow(it->first, right, y, kButtonWidth, h, TRUE);
      right -= kMargin;
    }
    if (IsWindowVisible(row.progress)) {
      right -= kProgressWidth;
      MoveWindow(row.progress, right, y + h / 4, kProgressWidth, h / 2, TRUE);
      right -= kMargin;
    }
    MoveWindow(row.label, client.left + kMargin, y,
               std::max(0, static_cast<int>(right - client.left) - kMargin), h, TRUE);
    top += kRowHeight;
  }
}

void Notices::show(desktop::DownloadId id, const desktop::Notice& notice) {
  const bool added = !rows_.contains(id);
  Row& row = rows_[id];
  if (added) {
    row.base_id = next_base_;
    // A base is not handed out again when its row goes, so a late command from a removed row is
    // not taken for a newer one's.
    next_base_ += 8;
    row.label = control(WC_STATICW, L"", SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS, row.base_id);
    row.progress = control(PROGRESS_CLASSW, L"", 0, 0);
    SendMessageW(row.progress, PBM_SETRANGE32, 0, 1000);
    row.close = control(WC_BUTTONW, L"\u00D7", BS_PUSHBUTTON, row.base_id + kCloseOffset);
    // The first row starts the timer; remove() stops it with the last.
    if (rows_.size() == 1) SetTimer(parent_, kPointerTimer, kPointerPeriod, nullptr);
  }
  SetWindowTextW(row.label, os::to_wide(notice.text).c_str());
  const bool running = notice.look == desktop::Notice::Look::progress;
  ShowWindow(row.progress, running ? SW_SHOW : SW_HIDE);
  if (running) {
    const bool marquee = !notice.fraction;
    // PBM_SETMARQUEE needs the style set first. Both are touched only when the mode changes, so
    // repeated updates do not restart the animation.
    if (marquee != row.marquee) {
      const LONG_PTR style = GetWindowLongPtrW(row.progress, GWL_STYLE);
      SetWindowLongPtrW(row.progress, GWL_STYLE,
                        marquee ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
      SendMessageW(row.progress, PBM_SETMARQUEE, marquee ? TRUE : FALSE, 0);
      row.marquee = marquee;
    }
    if (notice.fraction) {
      // The bar's range is 0 to 1000: a fraction of 0.25 becomes position 250.
      SendMessageW(row.progress, PBM_SETPOS, static_cast<WPARAM>(*notice.fraction * 1000), 0);
    }
  }
  // Unchanged buttons keep their windows, since making them again on each progress update would
  // lose a press or the focus in the middle.
  bool same_buttons = row.buttons.size() == notice.buttons.size();
  for (std::size_t i = 0; same_buttons && i < notice.buttons.size(); ++i)
    same_buttons = row.buttons[i].second == notice.buttons[i];
  if (!same_buttons) {
    for (auto& [button, kind] : row.buttons)
      DestroyWindow(button);
    row.buttons.clear();
    for (std::size_t i = 0; i < notice.buttons.size(); ++i) {
      row.buttons.emplace_back(control(WC_BUTTONW, button_text(notice.buttons[i]), BS_PUSHBUTTON,
                                       row.base_id + 1 + static_cast<int>(i)),
                               notice.buttons[i]);
    }
  }
  ShowWindow(row.close, notice.closable ? SW_SHOW : SW_HIDE);
  // Raised on every show, not only for a new row: place() skips hidden controls, and new ones have
  // no size until it runs.
  if (events_.resized) events_.resized();
}

void Notices::remove(desktop::DownloadId id) {
  const auto it = rows_.find(id);
  if (it == rows_.end()) return;
  destroy(it->second);
  rows_.erase(it);
  if (rows_.empty()) KillTimer(parent_, kPointerTimer);
  if (events_.resized) events_.resized();
}

// Menu commands carry the same zero high word as BN_CLICKED, so the id range decides whose it is.
// With a base of 0x5008, id 0x5009 is index 1, the row's buttons[0].
bool Notices::command(WPARAM w) {
  if (HIWORD(w) != BN_CLICKED) return false;
  const int id = LOWORD(w);
  for (auto& [download, row] : rows_) {
    if (id < row.base_id || id >= row.base_id + 8) continue;
    const int index = id - row.base_id;
    if (index == kCloseOffset) {
      if (events_.closed) events_.closed(download);
    } else if (index >= 1 && static_cast<std::size_t>(index) <= row.buttons.size()) {
      if (events_.button) events_.button(download, row.buttons[index - 1].second);
    }
    // Returns without touching the row or the iteration again, as the event may have removed it.
    return true;
  }
  return false;
}

void Notices::check_pointer() {
  POINT pointer{};
  GetCursorPos(&pointer);
  ScreenToClient(parent_, &pointer);
  std::vector<std::pair<desktop::DownloadId, bool>> changed;
  for (auto& [id, row] : rows_) {
    // The rectangle is the one place() last stored, in client coordinates. PtInRect leaves out the
    // right and bottom edges, so a pointer on the border of two rows is in the lower one only.
    const bool inside = PtInRect(&row.rect, pointer) != FALSE;
    if (inside != row.inside) {
      row.inside = inside;
      changed.emplace_back(id, inside);
    }
  }
  // Told after the walk: a notice may close at once.
  for (const auto& [id, inside] : changed) {
    if (events_.pointer) events_.pointer(id, inside);
  }
}

}  // namespace fw::win32
