#pragma once

// The controllers' questions to the user (leave the page? allow the camera?) as modal dialogs
// over the window, each answered once. A question still open when this goes is closed
// unanswered.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/desktop/port.h"

namespace fw::gtk {

class QuestionDialogs {
 public:
  explicit QuestionDialogs(GtkWindow* parent);
  QuestionDialogs(const QuestionDialogs&) = delete;
  QuestionDialogs& operator=(const QuestionDialogs&) = delete;
  ~QuestionDialogs();

  void ask(const desktop::Question& question, std::function<void(desktop::Reply)> reply);
  // The newest open question to the front.
  void present();

 private:
  struct Open;

  static void on_response(GtkDialog* dialog, gint response, Open* open);

  GtkWindow* parent_;
  std::vector<std::unique_ptr<Open>> open_;  // the newest last
};

}  // namespace fw::gtk
