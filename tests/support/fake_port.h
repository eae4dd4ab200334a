/*
 * Simulates time and outside effects in memory, so that a test can drive a controller step by
 * step. Timers set through after() are shared between a list here and the handles given out, and
 * they run only inside advance(). Most requests leave a line of text in actions, while notices
 * holds the latest notice per download. Questions wait in asked until answer() runs their reply,
 * which may call back into the port.
 */
#pragma once

// A window's port for the desktop controllers' tests: a clock that moves only when told, and a
// record of what the controllers asked of the web view and the window.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/desktop/port.h"
#include "framework/os/file_manager.h"

namespace fw::desktop::testing {

class FakePort final : public Port {
 public:
  struct Asked {
    Question question;
    std::function<void(Reply)> reply;
  };

  Clock::time_point now() const override { return now_; }

  // The list and the returned handle share one entry, so the caller must keep the handle: dropping
  // it cancels the timer.
  TimerHandle after(std::chrono::milliseconds delay, std::function<void()> fire) override {
    auto entry = std::make_shared<Entry>(Entry{now_ + delay, sequence_++, std::move(fire), true});
    timers_.push_back(entry);
    return std::make_unique<Handle>(entry);
  }

  // Moves the clock on by delay, firing every timer that falls due on the way, in order.
  void advance(std::chrono::milliseconds delay) {
    const Clock::time_point until = now_ + delay;
    for (;;) {
      // Swept anew each round, because the callback just run may have dropped handles or set
      // timers.
      std::erase_if(timers_, [](const auto& entry) { return !entry->alive; });
      const auto next =
          std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
            // Timers due at the same moment fire in the order they were set.
            return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
          });
      // The end is inclusive: advancing by 100 ms fires a timer due at 100 ms, not one due at 101.
      if (next == timers_.end() || (*next)->due > until) break;
      // A copy of the pointer, since a callback that sets a timer can reallocate the list and
      // invalidate next.
      const std::shared_ptr<Entry> entry = *next;
      // The callback sees its own due time, so timers it sets count from there: a 30 ms timer that
      // renews itself fires at 30, 60 and 90 during an advance of 100 ms.
      now_ = entry->due;
      // Cleared before the call, so pending_timers() no longer counts this timer inside its own
      // callback.
      entry->alive = false;
      const std::function<void()> fire = std::move(entry->fire);
      fire();
    }
    now_ = until;
  }

  // Cancelled timers stay listed until the next advance(), so only living ones are counted.
  std::size_t pending_timers() const {
    return static_cast<std::size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const auto& e) { return e->alive; }));
  }

  std::string current_address() const override { return address; }
  void load(const std::string& target) override { actions.push_back("load " + target); }
  void reload() override { actions.push_back("reload"); }
  void show_error_page() override { actions.push_back("show_error_page"); }
  void ask_page_to_close() override { actions.push_back("ask_page_to_close"); }
  void unload_page() override { actions.push_back("unload_page"); }
  void cancel_download(DownloadId id) override {
    actions.push_back("cancel_download " + std::to_string(id));
    if (on_cancel) on_cancel(id);
  }
  void destroy_window() override { actions.push_back("destroy_window"); }
  void ask(const Question& question, std::function<void(Reply)> reply) override {
    asked.push_back({question, std::move(reply)});
  }
  void present_question() override { actions.push_back("present_question"); }
  void show_notice(DownloadId id, const Notice& notice) override { notices[id] = notice; }
  void remove_notice(DownloadId id) override { notices.erase(id); }
  // The desktop's file manager, recording into actions.
  os::FileManager file_manager() {
    // The callbacks hold a pointer to this port, which must outlive them.
    const auto recording = [this](std::string what) {
      return [this, what](std::string_view path) {
        actions.push_back(what + " " + std::string(path));
      };
    };
    return {.open_file = recording("open_file"), .show_in_folder = recording("show_in_folder")};
  }

  // Answers the oldest open question.
  void answer(Reply reply) {
    // Needs at least one open question. It leaves the list before its reply runs, as the reply may
    // ask another.
    Asked open = std::move(asked.front());
    asked.erase(asked.begin());
    open.reply(reply);
  }

  std::string address;
  std::vector<std::string> actions;
  std::vector<Asked> asked;
  std::map<DownloadId, Notice> notices;
  std::function<void(DownloadId)> on_cancel;

 private:
  struct Entry {
    Clock::time_point due;
    unsigned long sequence;
    std::function<void()> fire;
    bool alive;
  };
  class Handle final : public Timer {
   public:
    explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    // Only marks the entry; after firing this changes nothing.
    ~Handle() override { entry_->alive = false; }

   private:
    std::shared_ptr<Entry> entry_;
  };

  Clock::time_point now_{};
  unsigned long sequence_ = 0;
  std::vector<std::shared_ptr<Entry>> timers_;
};

}  // namespace fw::desktop::testing
