// The desktop's network on Windows: the Network List Manager's connectivity, and its
// INetworkListManagerEvents through the manager's connection point. The reference does not say
// on which thread ConnectivityChanged arrives, so the sink only posts the change to a
// message-only window of the watching thread, whose loop hands it on.

#include <initguid.h>  // the Network List Manager's GUIDs, defined here
// After initguid.h.
#include "framework/os/win32/network_watch_win32.h"

#include "framework/os/win32/com.h"
#include "framework/os/win32/message_window.h"

#include <ocidl.h>

#include <atomic>
#include <utility>

namespace fw::os {

FW_COM_INTERFACE(INetworkListManagerEvents)
FW_COM_INTERFACE(IConnectionPointContainer)

namespace {

constexpr UINT kChanged = WM_APP + 1;

// What the system calls. It may outlive the watch (the manager may hold it a while after
// Unadvise), so it holds only the window, which the watch clears before it goes.
class Sink final : public ComObject<INetworkListManagerEvents> {
 public:
  explicit Sink(HWND window) : window_(window) {}

  void forget() { window_.store(nullptr); }

  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
    if (HWND window = window_.load(); window != nullptr) {
      PostMessageW(window, kChanged, static_cast<WPARAM>(connectivity), 0);
    }
    return S_OK;
  }

 private:
  std::atomic<HWND> window_;
};

class ListWatch final : public NetworkWatch {
 public:
  ListWatch(INetworkListManager* manager, NetworkChanged changed)
      : manager_(ComPtr<INetworkListManager>::retain(manager)),
        changed_(std::move(changed)),
        window_([this](UINT message, WPARAM w, LPARAM /*l*/) {
          if (message != kChanged) return false;
          if (changed_) changed_(network_available(static_cast<NLM_CONNECTIVITY>(w)));
          return true;
        }) {}
  ListWatch(const ListWatch&) = delete;
  ListWatch& operator=(const ListWatch&) = delete;
  ~ListWatch() override {
    if (point_ && cookie_ != 0) point_->Unadvise(cookie_);
    if (sink_) sink_->forget();
  }

  void start() {
    if (window_.get() == nullptr) return;
    const auto points = manager_.as<IConnectionPointContainer>();
    if (!points ||
        FAILED(points->FindConnectionPoint(IID_INetworkListManagerEvents, point_.put()))) {
      return;
    }
    sink_ = make_com<Sink>(window_.get());
    if (FAILED(point_->Advise(sink_.get(), &cookie_))) cookie_ = 0;
  }

  bool available() const override {
    NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
    if (FAILED(manager_->GetConnectivity(&connectivity))) return true;
    return network_available(connectivity);
  }

 private:
  ComPtr<INetworkListManager> manager_;
  NetworkChanged changed_;
  // Gone before changed_: a change still queued reaches nobody.
  MessageWindow window_;
  ComPtr<IConnectionPoint> point_;
  ComPtr<Sink> sink_;
  DWORD cookie_ = 0;
};

}  // namespace

bool network_available(NLM_CONNECTIVITY connectivity) {
  return connectivity != NLM_CONNECTIVITY_DISCONNECTED;
}

std::unique_ptr<NetworkWatch> watch_network_list(INetworkListManager* manager,
                                                 NetworkChanged changed) {
  if (manager == nullptr) return nullptr;
  auto watch = std::make_unique<ListWatch>(manager, std::move(changed));
  watch->start();
  return watch;
}

std::unique_ptr<NetworkWatch> watch_network(NetworkChanged changed) {
  ComPtr<INetworkListManager> manager;
  if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL,
                              IID_INetworkListManager, reinterpret_cast<void**>(manager.put())))) {
    return nullptr;
  }
  return watch_network_list(manager.get(), std::move(changed));
}

}  // namespace fw::os
