#pragma once

// Task dialogs over a window: the controllers' questions and the page's own alert, confirm and
// prompt. Each runs a loop of its own until it is answered, so none may open inside an engine's
// event.

#include <windows.h>

#include <functional>
#include <string>

#include "framework/desktop/port.h"
#include "framework/win32/com.h"

namespace fw::win32 {

// A question with its refuse and accept buttons; refuse is the default. opened and closed
// report the dialog's window, so that the owner can bring it forward while it is open.
desktop::Reply ask_in_task_dialog(HWND owner, const desktop::Question& question,
                                  std::function<void(HWND)> opened,
                                  std::function<void(HWND)> closed);

// The page's alert, confirm or prompt, titled title; accepted on args when the user does.
void answer_script_dialog(HWND owner, const std::string& title,
                          ICoreWebView2ScriptDialogOpeningEventArgs* args);

}  // namespace fw::win32
