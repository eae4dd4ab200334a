#pragma once

// What happened lately, by address: a few of the newest entries, each kept for a while. The
// engines answer a question about a request later than they ask about it (a blocked navigation
// fails after its decision, a download starts after the link was followed): this bridges the
// two.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/desktop/port.h"

namespace fw::desktop {

template <class Value>
class Recent {
 public:
  Recent(std::chrono::seconds kept, std::size_t most) : kept_(kept), most_(most) {}

  void note(std::string address, Value value, Clock::time_point now) {
    std::erase_if(entries_, [&](const Entry& entry) { return now - entry.when >= kept_; });
    if (entries_.size() >= most_) entries_.erase(entries_.begin());
    entries_.push_back(Entry{std::move(address), std::move(value), now});
  }

  // What was noted last for address, while it is kept.
  std::optional<Value> newest(std::string_view address, Clock::time_point now) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->address == address && now - it->when < kept_) return it->value;
    }
    return std::nullopt;
  }

 private:
  struct Entry {
    std::string address;
    Value value;
    Clock::time_point when;
  };
  std::chrono::seconds kept_;
  std::size_t most_;
  std::vector<Entry> entries_;  // newest last
};

}  // namespace fw::desktop
