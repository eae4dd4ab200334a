#include "framework/desktop/closing.h"

#include <string>
#include <utility>

namespace fw::desktop {

Question leave_question(Leaving leaving) {
  constexpr const char* kDetail = "Changes you made may not be saved.";
  switch (leaving) {
    case Leaving::close:
      return {"Leave app?", "Leave app?", kDetail, "_Stay", "_Leave"};
    case Leaving::reload:
      return {"Reload page?", "Reload page?", kDetail, "_Stay", "_Reload"};
    case Leaving::navigate:
      break;
  }
  return {"Leave page?", "Leave page?", kDetail, "_Stay", "_Leave"};
}

Closing::Closing(Port& port, Downloads& downloads) : port_(port), downloads_(downloads) {}

bool Closing::close_requested() {
  switch (stage_) {
    case Stage::closing:
      return true;
    case Stage::unloading:
    case Stage::asking_user:
      if (question_open_) port_.present_question();
      return false;
    case Stage::waiting_for_page:
      return false;
    case Stage::idle:
      break;
  }
  // A question is open (the page asked to stay on a navigation): it is answered first.
  if (question_open_) {
    port_.present_question();
    return false;
  }
  stage_ = Stage::waiting_for_page;
  timer_ = port_.after(kPageAnswer, [this] {
    timer_.reset();
    if (stage_ == Stage::waiting_for_page) agreed(false);
  });
  port_.ask_page_to_close();
  return false;
}

void Closing::page_agreed() {
  if (stage_ == Stage::idle || stage_ == Stage::waiting_for_page) agreed(true);
}

void Closing::before_unload(std::function<void(bool leave)> answer) {
  // Leaving was agreed already; the blank page must not ask again.
  if (stage_ == Stage::unloading || stage_ == Stage::closing) {
    answer(true);
    return;
  }
  const bool for_close = stage_ == Stage::waiting_for_page;
  const bool for_reload = !for_close && reload_asked_ && port_.now() - *reload_asked_ < kReloadAsks;
  reload_asked_.reset();
  timer_.reset();
  if (for_close) stage_ = Stage::asking_user;
  question_open_ = true;
  const Leaving leaving = for_close    ? Leaving::close
                          : for_reload ? Leaving::reload
                                       : Leaving::navigate;
  port_.ask(leave_question(leaving), [this, answer = std::move(answer)](Reply reply) {
    question_open_ = false;
    // Staying ends this close request; leaving makes the page agree, which goes on from there.
    if (stage_ == Stage::asking_user) stage_ = Stage::idle;
    answer(reply == Reply::accept);
  });
}

void Closing::reload_requested() {
  reload_asked_ = port_.now();
}

void Closing::process_gone() {
  if (stage_ == Stage::waiting_for_page || stage_ == Stage::unloading) agreed(false);
}

void Closing::page_unloaded() {
  if (stage_ == Stage::unloading) destroy();
}

// The page has let the window go (or can no longer answer): only running downloads can still
// hold it.
void Closing::agreed(bool page_answered) {
  timer_.reset();
  page_answered_ = page_answered;
  const std::size_t count = downloads_.running();
  if (count == 0) {
    finish();
    return;
  }
  stage_ = Stage::asking_user;
  question_open_ = true;
  Question question;
  question.title = question.text =
      count == 1 ? "A download is in progress" : "Downloads are in progress";
  question.detail = count == 1 ? "Closing the window cancels the download; nothing of it is kept."
                               : "Closing the window cancels " + std::to_string(count) +
                                     " downloads; nothing of them is kept.";
  question.refuse = "_Keep Downloading";
  question.accept = "_Cancel and Close";
  port_.ask(question, [this](Reply reply) {
    question_open_ = false;
    if (reply != Reply::accept) {
      stage_ = Stage::idle;
      return;
    }
    stage_ = Stage::closing;
    downloads_.stop_all([this] { finish(); });
  });
}

void Closing::finish() {
  if (!page_answered_) {
    destroy();
    return;
  }
  // The window goes out of sight and the page moves to a blank document, so that its unload
  // handlers run; a page that never gets there cannot hold the window.
  stage_ = Stage::unloading;
  timer_ = port_.after(kUnload, [this] {
    timer_.reset();
    destroy();
  });
  port_.unload_page();
}

void Closing::destroy() {
  stage_ = Stage::closing;
  timer_.reset();
  port_.destroy_window();
}

}  // namespace fw::desktop
