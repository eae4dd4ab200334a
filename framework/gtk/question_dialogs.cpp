/*
 * Each question becomes a GTK message dialog paired with an Open record, whose address is the
 * signal handler's data. ask() stores the record and shows the dialog without waiting for the
 * answer. on_response later takes the record out of the list, destroys the dialog and only then
 * calls the reply. The destructor disconnects each handler before destroying its dialog, so no
 * answer can reach a record about to be freed.
 */
#include "framework/gtk/question_dialogs.h"

#include <algorithm>
#include <utility>

#include "framework/gtk/gobject_ptr.h"

namespace fw::gtk {

struct QuestionDialogs::Open {
  QuestionDialogs* owner = nullptr;
  // Held: the parent's going destroys the dialog too, perhaps before this goes.
  GObjectPtr<GtkWidget> dialog;
  std::function<void(desktop::Reply)> reply;
};

QuestionDialogs::QuestionDialogs(GtkWindow* parent) : parent_(parent) {}

QuestionDialogs::~QuestionDialogs() {
  for (auto& open : open_) {
    g_signal_handlers_disconnect_by_data(open->dialog.get(), open.get());
    gtk_widget_destroy(open->dialog.get());
  }
}

void QuestionDialogs::ask(const desktop::Question& question,
                          std::function<void(desktop::Reply)> reply) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.text.c_str());
  if (!question.detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             question.detail.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.refuse.c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.accept.c_str(), GTK_RESPONSE_ACCEPT);
  // Enter refuses unless the user moves to the other button.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  auto open =
      std::make_unique<Open>(Open{this, GObjectPtr<GtkWidget>::retain(dialog), std::move(reply)});
  // The handler keeps the record's raw address, which stays valid while open_ grows because the
  // vector moves only the unique_ptrs.
  g_signal_connect(dialog, "response", G_CALLBACK(&on_response), open.get());
  open_.push_back(std::move(open));
  gtk_widget_show(dialog);
}

void QuestionDialogs::present() {
  if (!open_.empty()) gtk_window_present(GTK_WINDOW(open_.back()->dialog.get()));
}

void QuestionDialogs::on_response(GtkDialog* dialog, gint response, Open* open) {
  QuestionDialogs& self = *open->owner;
  auto found = std::find_if(self.open_.begin(), self.open_.end(),
                            [open](const auto& held) { return held.get() == open; });
  if (found == self.open_.end()) return;
  // Out of the list before the reply runs, which may call ask() and change open_. The local keeps
  // the reply alive until it returns, and no member is touched after it.
  const std::unique_ptr<Open> answered = std::move(*found);
  self.open_.erase(found);
  g_signal_handlers_disconnect_by_data(dialog, open);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Closing the dialog or pressing Escape gives neither code, so it counts as dismissed, not
  // refused.
  const desktop::Reply reply = response == GTK_RESPONSE_ACCEPT   ? desktop::Reply::accept
                               : response == GTK_RESPONSE_REJECT ? desktop::Reply::refuse
                                                                 : desktop::Reply::dismissed;
  answered->reply(reply);
}

}  // namespace fw::gtk
