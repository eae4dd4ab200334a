#pragma once

// How a backend plugs in. A backend (framework/gtk/, framework/win32/) is the engine glue of one
// platform; it supplies:
//
// 1. The application (framework/app/app.h): Builder::with_defaults and Builder::build, and
//    Application's constructor, destructor and run(), which runs the event loop, calls
//    start_app() with its App once the loop is ready, and returns 0 when the last window has
//    gone. Its App builds windows (window_settings, build_window) and hands out WindowHandles
//    whose requests go through a desktop::Dispatcher (framework/desktop/dispatcher.h), woken
//    by the loop's own way of running a task soon.
// 2. One window object per window, popups included, that owns the native window, the web
//    view, the widgets around it and a WindowBehaviour (below), connects every engine and
//    toolkit event in one place (a widget that is an object of its own, such as a find bar,
//    may take its own), and implements desktop::Port and ShortcutTarget.
// 3. The window module's operations (bridge::WindowControls), and the bridge's custom scheme,
//    whose requests it reads (the body within the bound) and answers with
//    bridge::answer_call (framework/bridge/scheme_call.h).
// 4. Top-level navigations put to the window's NavigationHandler before any request leaves,
//    and refused addresses never shown; popups through Popups::admit.
//
// Operating-system services (sockets, threads, files, folders, the default handler) come from
// framework/os/, per system, not from the backend; the default browser is opened only through
// open_with_default_handler (framework/desktop/opener.h), behind the launch gate.
//
// Engine events and the calls they become:
//
//   main-frame load committed          recovery.page_committed(is the error page)
//   main-frame load failed             recovery.load_failed(LoadFailure, address, network) —
//                                      the engine's own page only when it returns false
//   certificate not trusted            recovery.load_failed(LoadFailure::insecure, ...)
//   network available again           recovery.network_changed(true)
//   content process ended              recovery.process_gone(by request), closing.process_gone()
//   content process not answering      unresponsive.reported() (never recovery: it is busy)
//   close asked (window manager)       closing.close_requested() — false keeps the window
//   page agreed to close               closing.page_agreed()
//   beforeunload question              closing.before_unload(answer)
//   blank page loaded after unload     closing.page_unloaded()
//   reload key or menu entry           closing.reload_requested(), then reload
//   download started, destination,     downloads.start / destination / progress / failed /
//     data, failed, finished             finished
//   notice button, closed, hovered     downloads.notice_button / notice_closed / pointer_on_notice
//   permission asked                   permissions.requested(kind, asking, answer), asking
//                                      from asking_documents, or asking_named_document where
//                                      the engine names the document (frames.h)
//   response for the top frame         admits_top_document (frames.h)
//   download of a frame's              admits_download (frames.h)
//   popup asked for                    popup_requester (or probe_of_named where the engine
//                                      names the document), popup_outcome, popup_size
//   context menu shown                 keeps_menu_entry (context_menu.h) for each entry
//   user's press                       launch_gate().note_activation(now)
//   user's key                         launch_gate().note_key(modifier only, Escape, now)
//   key before and after the page      handle_key(chord, turn, zoom, window)
//   an engine key of its own           engine_keeps_key(chord, devtools) (shortcuts.h)

#include <string>

#include "framework/desktop/closing.h"
#include "framework/desktop/downloads.h"
#include "framework/desktop/opener.h"
#include "framework/desktop/permissions.h"
#include "framework/desktop/popups.h"
#include "framework/desktop/port.h"
#include "framework/desktop/recovery.h"
#include "framework/desktop/unresponsive.h"
#include "framework/url/url.h"

namespace fw::desktop {

struct WindowBehaviourSetup {
  std::string label;
  // The origin of the window's first page: the only one whose pages load at its top level.
  url::Origin home;
  DownloadPlaces places;
  ErrorPageLook look;
  KeptPermissions* kept = nullptr;
};

// The controllers of one window, written once for every backend.
struct WindowBehaviour {
  WindowBehaviour(Port& port, WindowBehaviourSetup setup)
      : downloads(port, std::move(setup.places)),
        closing(port, downloads),
        unresponsive(port, setup.look.product_name),
        recovery(port, std::move(setup.look)),
        permissions(port, std::move(setup.home), *setup.kept),
        popups(std::move(setup.label), launch_gate()) {}

  Downloads downloads;
  Closing closing;
  Unresponsive unresponsive;
  Recovery recovery;
  Permissions permissions;
  Popups popups;
};

}  // namespace fw::desktop
