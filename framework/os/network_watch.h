#pragma once

// The desktop's network: whether there is one, and word when that changes, so that a page that
// could not load is tried again at once when the network comes back.
//
// Windows only (framework/os/win32/network_watch_win32.cpp): the GTK backend has GLib's
// GNetworkMonitor, which already says the same.

#include <functional>
#include <memory>

namespace fw::os {

class NetworkWatch {
 public:
  virtual ~NetworkWatch() = default;
  // Whether the desktop is connected to a network now; true when the system cannot say.
  virtual bool available() const = 0;
};

// Called with whether a network is available, each time the system reports a change.
using NetworkChanged = std::function<void(bool available)>;

// Starts watching the network. changed runs on the thread that made the watch, from its message
// loop, never inside the system's call; never after the watch has gone. Null when the system
// offers no watch.
std::unique_ptr<NetworkWatch> watch_network(NetworkChanged changed);

}  // namespace fw::os
