// The network watch over the Network List Manager, against a manager of the test's own that
// keeps the sink it is given and calls it as the system would: from another thread.

#include <gtest/gtest.h>

#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/os/win32/network_watch_win32.h"

namespace {

// One object plays the manager, the connection point container and the connection point, so a
// single reference count covers all three. It lives on the test's stack, and `Release` only counts
// and never deletes.
class FakeManager final : public INetworkListManager,
                          public IConnectionPointContainer,
                          public IConnectionPoint {
 public:
  NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_IPV4_INTERNET;
  // Holds a reference, taken by the query in `Advise` and given back in `Unadvise`.
  INetworkListManagerEvents* sink = nullptr;  // while advised
  DWORD advised = 0;

  // The system's report, from a thread of its own.
  void report(NLM_CONNECTIVITY now) {
    connectivity = now;
    INetworkListManagerEvents* to = sink;
    // The join makes the report synchronous: when `report` returns, the sink's call has ended on
    // the other thread, and the test can check what it left behind without a race.
    std::thread([to, now] {
      if (to != nullptr) to->ConnectivityChanged(now);
    }).join();
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  ULONG references() const { return references_; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // The connection point is not offered here; it is reached through `FindConnectionPoint`.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INetworkListManager)) {
      *object = static_cast<INetworkListManager*>(this);
    } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
      *object = static_cast<IConnectionPointContainer*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    // Every pointer handed out carries a reference that the caller must release. The count checked
    // at the end of the watch test shows whether that was done.
    AddRef();
    return S_OK;
  }
  // clang-format off
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  // Of the interface methods beyond `IUnknown`, only `GetConnectivity`, `FindConnectionPoint`,
  // `Advise` and `Unadvise` do any work, so a watch that came to rely on another one would get a
  // failure here.
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNetworks(NLM_ENUM_NETWORK, IEnumNetworks**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNetwork(GUID, INetwork**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNetworkConnections(IEnumNetworkConnections**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNetworkConnection(GUID, INetworkConnection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsConnectedToInternet(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsConnected(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
  // clang-format on
  HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* out) override {
    *out = connectivity;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    // Only the manager's general events have a connection point; a request for any other event
    // interface is turned down.
    if (!IsEqualIID(iid, IID_INetworkListManagerEvents)) return CONNECT_E_NOCONNECTION;
    *point = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* given, DWORD* cookie) override {
    // The query both checks that the object given is a sink of the right kind and takes the
    // reference that keeps it alive while advised.
    if (FAILED(given->QueryInterface(IID_INetworkListManagerEvents,
                                     reinterpret_cast<void**>(&sink)))) {
      return CONNECT_E_CANNOTCONNECT;
    }
    *cookie = advised = 7;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    // Accepts only the cookie that `Advise` gave out, and only once, since the sink is cleared
    // below.
    if (cookie != advised || sink == nullptr) return CONNECT_E_NOCONNECTION;
    sink->Release();
    sink = nullptr;
    advised = 0;
    return S_OK;
  }

 private:
  // Starts at one for the test's own hold, so a count of one means that the watch has returned
  // everything it took. Atomic because COM calls may come from the reporting thread as well.
  std::atomic<ULONG> references_{1};
};

// Empties the calling thread's message queue and returns without waiting for more, so it must run
// on the thread that made the watch.
void pump() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&message);
}

// Only the disconnected value means no network. A link without traffic or with local reach alone
// counts as one, so true does not promise the internet.
TEST(NetworkWatch, AnyConnectivityIsANetwork) {
  EXPECT_FALSE(fw::os::network_available(NLM_CONNECTIVITY_DISCONNECTED));
  for (const auto connectivity :
       {NLM_CONNECTIVITY_IPV4_NOTRAFFIC, NLM_CONNECTIVITY_IPV6_SUBNET,
        NLM_CONNECTIVITY_IPV4_LOCALNETWORK, NLM_CONNECTIVITY_IPV6_INTERNET}) {
    EXPECT_TRUE(fw::os::network_available(connectivity)) << connectivity;
  }
}

TEST(NetworkWatch, AChangeReportedOnAnotherThreadArrivesOnTheWatchingThreadFromItsLoop) {
  FakeManager manager;
  const DWORD watching = GetCurrentThreadId();
  std::vector<bool> heard;
  std::vector<DWORD> threads;
  {
    // The callback refers to `heard` and `threads`, which are declared outside the block so that
    // they can be examined after the watch has gone.
    auto watch = fw::os::watch_network_list(&manager, [&](bool available) {
      heard.push_back(available);
      threads.push_back(GetCurrentThreadId());
    });
    ASSERT_TRUE(watch);
    ASSERT_NE(manager.sink, nullptr);
    EXPECT_TRUE(watch->available());

    manager.report(NLM_CONNECTIVITY_DISCONNECTED);
    // Nothing inside the system's call: only once the loop runs.
    EXPECT_TRUE(heard.empty());
    // The state is already new although the callback has not run, so `available` may be ahead of
    // what a listener has heard.
    EXPECT_FALSE(watch->available());
    pump();
    manager.report(NLM_CONNECTIVITY_IPV4_LOCALNETWORK);
    pump();
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    // Both callbacks ran on the test's thread, although each report came from a thread of its own.
    EXPECT_EQ(threads, (std::vector<DWORD>{watching, watching}));
  }
  // The watch has gone: unadvised, the manager given back, and nothing heard after.
  EXPECT_EQ(manager.sink, nullptr);
  EXPECT_EQ(manager.references(), 1u);
  // Gives anything left in the queue a chance to arrive before the count is checked again.
  pump();
  EXPECT_EQ(heard.size(), 2u);
}

TEST(NetworkWatch, AReportStillQueuedWhenTheWatchGoesReachesNobody) {
  FakeManager manager;
  int heard = 0;
  auto watch = fw::os::watch_network_list(&manager, [&](bool) { ++heard; });
  ASSERT_TRUE(watch);
  manager.report(NLM_CONNECTIVITY_DISCONNECTED);
  // The report has been made but no loop has run, so its notice is pending when the watch is
  // destroyed. The pump that follows must not reach the callback.
  watch.reset();
  pump();
  EXPECT_EQ(heard, 0);
}

}  // namespace
