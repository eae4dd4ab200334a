/*
 * Times a run of busy reports and, once it has lasted long enough, puts one question to the user
 * through the port. since_ marks the start of the run and last_ its latest report; they are set
 * and cleared together.
 */
#include "framework/desktop/unresponsive.h"

#include <memory>
#include <utility>

namespace fw::desktop {

Unresponsive::Unresponsive(Port& port, std::string product_name)
    : port_(port), product_name_(std::move(product_name)) {}

void Unresponsive::reported() {
  const Clock::time_point now = port_.now();
  if (!last_ || now - *last_ >= kQuiet) since_ = now;
  last_ = now;
  // Reports at 0, 5, 10 and 15 seconds ask at the last one; asking_ then holds back further
  // questions until the reply.
  if (asking_ || now - *since_ < kAskAfter) return;
  asking_ = true;
  Question question{.title = product_name_,
                    .text = "The page is not responding",
                    .detail =
                        "You can wait for it to respond, or reload it. Reloading loses "
                        "what the page has not saved.",
                    .refuse = "_Wait",
                    .accept = "_Reload"};
  port_.ask(question, [this, alive = std::weak_ptr<bool>(alive_)](Reply reply) {
    // Must come before any use of a member, as this may be gone.
    if (alive.expired()) return;
    asking_ = false;
    if (reply == Reply::accept) {
      page_replaced();
      port_.reload();
      return;
    }
    // Waiting, whether chosen or the question closed: the page gets as long again.
    since_ = last_ = port_.now();
  });
}

void Unresponsive::page_replaced() {
  since_.reset();
  last_.reset();
}

}  // namespace fw::desktop
