#pragma once

// A page load asked for before the window can carry it out (what guards its pages is not in
// place yet): the last address asked for waits, and is loaded once the window is ready.

#include <optional>
#include <string>
#include <utility>

namespace fw::desktop {

class HeldLoad {
 public:
  // The address to load now, or nothing when it waits.
  std::optional<std::string> ask(std::string address) {
    if (ready_) return address;
    waiting_ = std::move(address);
    return std::nullopt;
  }
  // The window is ready: the address that waited, if any.
  std::optional<std::string> ready() {
    ready_ = true;
    return std::exchange(waiting_, std::nullopt);
  }
  // The window is being made again: loads wait until it is ready once more.
  void not_ready() { ready_ = false; }

 private:
  bool ready_ = false;
  std::optional<std::string> waiting_;
};

}  // namespace fw::desktop
