/*
 * Runs a modal task dialog and turns the pressed button into an answer, either for an application
 * question or for a page's script dialog. Both functions fill a TaskDialogRun on their own stack
 * and call run(), which returns only when the dialog has ended, so the strings and buttons its
 * config points to have to live until then. A dialog that could not be shown counts as cancelled.
 */
#include "framework/win32/task_dialogs.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "framework/os/win32/wide.h"

namespace fw::win32 {
namespace {

// The task dialog's own buttons for a question.
constexpr int kRefuseButton = 100;
// Kept apart from IDOK and IDCANCEL, so that Escape or the close button is not mistaken for either
// answer.
constexpr int kAcceptButton = 101;

// The toolkit's mnemonic ("_Leave") as Win32 writes it ("&Leave").
std::wstring mnemonic(const std::string& label) {
  std::wstring text = os::to_wide(label);
  std::replace(text.begin(), text.end(), L'_', L'&');
  return text;
}

// A task dialog over owner, which reports its window while it is open.
struct TaskDialogRun {
  TASKDIALOGCONFIG config{};
  std::function<void(HWND)> opened;
  std::function<void(HWND)> closed;

  // Returns the pressed button's id, or 0 on failure, which matches no button. The callback gets
  // this object's address, so it must not move while the dialog is open.
  int run() {
    config.cbSize = sizeof(config);
    config.pfCallback = &TaskDialogRun::on_event;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(this);
    int pressed = 0;
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return 0;
    return pressed;
  }

  static HRESULT CALLBACK on_event(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
    auto* self = reinterpret_cast<TaskDialogRun*>(data);
    if (notification == TDN_CREATED && self->opened) self->opened(dialog);
    if (notification == TDN_DESTROYED && self->closed) self->closed(dialog);
    // For a button click, S_OK lets the dialog close; S_FALSE would keep it open.
    return S_OK;
  }
};

}  // namespace

desktop::Reply ask_in_task_dialog(HWND owner, const desktop::Question& question,
                                  std::function<void(HWND)> opened,
                                  std::function<void(HWND)> closed) {
  const std::wstring title = os::to_wide(question.title);
  const std::wstring text = os::to_wide(question.text);
  const std::wstring detail = os::to_wide(question.detail);
  const std::wstring refuse = mnemonic(question.refuse);
  const std::wstring accept = mnemonic(question.accept);
  const TASKDIALOG_BUTTON buttons[] = {{kRefuseButton, refuse.c_str()},
                                       {kAcceptButton, accept.c_str()}};
  TaskDialogRun dialog;
  dialog.config.hwndParent = owner;
  dialog.config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  dialog.config.pszWindowTitle = title.c_str();
  dialog.config.pszMainInstruction = text.c_str();
  dialog.config.pszContent = detail.empty() ? nullptr : detail.c_str();
  dialog.config.cButtons = 2;
  dialog.config.pButtons = buttons;
  dialog.config.nDefaultButton = kRefuseButton;
  dialog.opened = std::move(opened);
  dialog.closed = std::move(closed);
  const int pressed = dialog.run();
  // 101 accepts and 100 refuses; IDCANCEL and the 0 of a failed dialog both become dismissed.
  return pressed == kAcceptButton   ? desktop::Reply::accept
         : pressed == kRefuseButton ? desktop::Reply::refuse
                                    : desktop::Reply::dismissed;
}

// The caller holds the event's deferral and completes it afterwards; without Accept() a confirm
// gives the page false.
void answer_script_dialog(HWND owner, const std::string& title,
                          ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  args->get_Kind(&kind);
  CoTaskString message;
  args->get_Message(message.put());
  const std::wstring wide_title = os::to_wide(title);
  TaskDialogRun dialog;
  dialog.config.hwndParent = owner;
  dialog.config.pszWindowTitle = wide_title.c_str();
  dialog.config.pszContent = message.get();
  // An alert has nothing to decline, so only the other kinds get a Cancel button.
  dialog.config.dwCommonButtons = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT
                                      ? TDCBF_OK_BUTTON
                                      : TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON;
  dialog.config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  // prompt() has no text field in a task dialog: it is answered as cancelled (null).
  const int pressed = dialog.run();
  if (pressed == IDOK && kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) args->Accept();
}

}  // namespace fw::win32
