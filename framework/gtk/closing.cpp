// Closing a window. A close request from the window manager first goes to the page
// (webkit_web_view_try_close): a page without a beforeunload handler answers at once and the
// window closes; one with a handler may ask the user, in a native dialog, to stay. A running
// download is asked about before it is cut off. A page that does not answer in time (a hung
// or dead web process) cannot keep the window open.

#include <memory>
#include <string>

#include "framework/gtk/desktop.h"

namespace fw::gtk {
namespace {

// How long the page has to answer a close request before it counts as unresponsive.
constexpr guint kPageAnswerSeconds = 5;

// How long the page's unload handlers get once it has agreed to close.
constexpr guint kUnloadMilliseconds = 2000;

enum class Stage { idle, waiting_for_page, asking_user, unloading, closing };

struct Closing {
  GtkWindow* window = nullptr;
  WebKitWebView* web_view = nullptr;
  Stage stage = Stage::idle;
  guint timer = 0;
  GtkWidget* dialog = nullptr;
  bool page_answered = false;

  ~Closing() {
    if (timer != 0) g_source_remove(timer);
  }
};

void stop_timer(Closing& closing) {
  if (closing.timer != 0) g_source_remove(closing.timer);
  closing.timer = 0;
}

void destroy_window(Closing& closing) {
  closing.stage = Stage::closing;
  stop_timer(closing);
  gtk_widget_destroy(GTK_WIDGET(closing.window));
}

gboolean on_unload_silent(gpointer data) {
  auto& closing = *static_cast<Closing*>(data);
  closing.timer = 0;
  destroy_window(closing);
  return G_SOURCE_REMOVE;
}

void on_unloaded(WebKitWebView* /*web_view*/, WebKitLoadEvent event, Closing* closing) {
  if (closing->stage == Stage::unloading && event == WEBKIT_LOAD_FINISHED) {
    destroy_window(*closing);
  }
}

// The page has agreed to go. It still gets its pagehide and unload, and what it sends then
// (a beacon saving a draft) leaves before the process ends: the window goes out of sight and
// the web view moves to a blank page first. A page that never gets there cannot hold it up.
void unload_then_destroy(Closing& closing) {
  closing.stage = Stage::unloading;
  stop_timer(closing);
  gtk_widget_hide(GTK_WIDGET(closing.window));
  closing.timer = g_timeout_add(kUnloadMilliseconds, &on_unload_silent, &closing);
  webkit_web_view_load_uri(closing.web_view, "about:blank");
}

GtkWidget* question(GtkWindow* parent, const char* title, const std::string& detail,
                    const char* stay, const char* leave) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", title);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), stay, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), leave, GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  return dialog;
}

void finish(Closing& closing) {
  if (closing.page_answered) {
    unload_then_destroy(closing);
  } else {
    destroy_window(closing);
  }
}

void on_downloads_answer(GtkDialog* dialog, gint response, Closing* closing) {
  gtk_widget_destroy(GTK_WIDGET(dialog));
  closing->dialog = nullptr;
  if (response != GTK_RESPONSE_ACCEPT) {
    closing->stage = Stage::idle;
    return;
  }
  closing->stage = Stage::closing;
  stop_downloads(closing->web_view, [closing] { finish(*closing); });
}

// The page has let the window go (or can no longer answer): only running downloads can still
// hold it.
void page_agreed(Closing& closing, bool page_answered) {
  stop_timer(closing);
  closing.page_answered = page_answered;
  const WindowChrome* chrome = chrome_of(closing.web_view);
  if (chrome == nullptr || chrome->running.empty()) {
    finish(closing);
    return;
  }
  closing.stage = Stage::asking_user;
  const std::size_t count = chrome->running.size();
  closing.dialog = question(
      closing.window, count == 1 ? "A download is in progress" : "Downloads are in progress",
      count == 1 ? "Closing the window cancels the download; nothing of it is kept."
                 : "Closing the window cancels " + std::to_string(count) +
                       " downloads; nothing of them is kept.",
      "_Keep Downloading", "_Cancel and Close");
  g_signal_connect(closing.dialog, "response", G_CALLBACK(&on_downloads_answer), &closing);
  gtk_widget_show(closing.dialog);
}

gboolean on_page_silent(gpointer data) {
  auto& closing = *static_cast<Closing*>(data);
  closing.timer = 0;
  if (closing.stage == Stage::waiting_for_page) page_agreed(closing, false);
  return G_SOURCE_REMOVE;
}

gboolean on_delete(GtkWidget* /*window*/, GdkEvent* /*event*/, Closing* closing) {
  // A question is open (the page asked to stay on a navigation): it is answered first.
  if (closing->stage == Stage::idle && closing->dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(closing->dialog));
    return TRUE;
  }
  switch (closing->stage) {
    case Stage::closing:
      return FALSE;
    case Stage::unloading:
    case Stage::asking_user:
      if (closing->dialog != nullptr) gtk_window_present(GTK_WINDOW(closing->dialog));
      return TRUE;
    case Stage::waiting_for_page:
      return TRUE;
    case Stage::idle:
      break;
  }
  closing->stage = Stage::waiting_for_page;
  closing->timer = g_timeout_add_seconds(kPageAnswerSeconds, &on_page_silent, closing);
  webkit_web_view_try_close(closing->web_view);
  return TRUE;
}

// The page agreed to close (no beforeunload handler, or the user chose to leave).
void on_close(WebKitWebView* /*web_view*/, Closing* closing) {
  if (closing->stage != Stage::idle && closing->stage != Stage::waiting_for_page) return;
  page_agreed(*closing, true);
}

void on_leave_answer(GtkDialog* dialog, gint response, WebKitScriptDialog* script_dialog) {
  webkit_script_dialog_confirm_set_confirmed(script_dialog, response == GTK_RESPONSE_ACCEPT);
  webkit_script_dialog_close(script_dialog);
  webkit_script_dialog_unref(script_dialog);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_leave_dialog_gone(GtkWidget* /*dialog*/, Closing* closing) {
  closing->dialog = nullptr;
  // Staying on the page ends this close request; leaving has already emitted "close".
  if (closing->stage == Stage::asking_user) closing->stage = Stage::idle;
}

// beforeunload asks, for a close request or a navigation away.
gboolean on_script_dialog(WebKitWebView* /*web_view*/, WebKitScriptDialog* script_dialog,
                          Closing* closing) {
  if (webkit_script_dialog_get_dialog_type(script_dialog) !=
      WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;
  }
  // Leaving was agreed already; the blank page must not ask again.
  if (closing->stage == Stage::unloading || closing->stage == Stage::closing) {
    webkit_script_dialog_confirm_set_confirmed(script_dialog, TRUE);
    return TRUE;
  }
  const bool for_close = closing->stage == Stage::waiting_for_page;
  stop_timer(*closing);
  if (for_close) closing->stage = Stage::asking_user;
  GtkWidget* dialog = question(closing->window, for_close ? "Leave app?" : "Leave page?",
                               "Changes you made may not be saved.", "_Stay", "_Leave");
  g_signal_connect(dialog, "response", G_CALLBACK(&on_leave_answer),
                   webkit_script_dialog_ref(script_dialog));
  closing->dialog = dialog;
  g_signal_connect(dialog, "destroy", G_CALLBACK(&on_leave_dialog_gone), closing);
  gtk_widget_show(dialog);
  return TRUE;
}

// A web process that ended can no longer answer.
void on_process_gone(WebKitWebView* /*web_view*/, WebKitWebProcessTerminationReason /*reason*/,
                     Closing* closing) {
  if (closing->stage == Stage::waiting_for_page || closing->stage == Stage::unloading) {
    page_agreed(*closing, false);
  }
}

void on_window_destroy(GtkWidget* /*window*/, Closing* closing) {
  stop_timer(*closing);
  g_signal_handlers_disconnect_by_data(closing->web_view, closing);
}

}  // namespace

void attach_closing(GtkWindow* window, WebKitWebView* web_view) {
  auto closing = std::make_unique<Closing>();
  closing->window = window;
  closing->web_view = web_view;
  Closing* raw = closing.get();
  g_signal_connect(web_view, "close", G_CALLBACK(&on_close), raw);
  g_signal_connect(web_view, "script-dialog", G_CALLBACK(&on_script_dialog), raw);
  g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(&on_process_gone), raw);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(&on_unloaded), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(&on_window_destroy), raw);
  // The window's connection owns the state.
  connect_owned(window, "delete-event", &on_delete, std::move(closing));
}

}  // namespace fw::gtk
