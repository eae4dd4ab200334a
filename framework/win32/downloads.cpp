// Downloads the engine starts, carried by the neutral download controller: the engine's own
// notice is off, the file goes where the controller says, and its progress is reported on.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "framework/desktop/frames.h"
#include "framework/os/win32/wide.h"
#include "framework/win32/engine_events.h"
#include "framework/win32/web_window.h"

namespace fw::win32 {
namespace {

// The file name of a path the engine suggests.
std::string file_name(std::wstring_view path) {
  const auto slash = path.find_last_of(L"\\/");
  return os::to_utf8(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

HRESULT WebWindow::on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
  auto download = std::make_unique<Download>();
  args->get_DownloadOperation(download->operation.put());
  // The framework's notice, not the engine's.
  args->put_Handled(TRUE);
  // A navigation that became a download is a decision, not a failure.
  for (const auto& [navigation, address] : navigations_)
    decided_.insert(navigation);
  // The engine names the download's address, never the document that started it.
  CoTaskString uri;
  if (download->operation) download->operation->get_Uri(uri.put());
  if (!desktop::admits_download_by_address(text_of(uri), home_, desktop::launch_gate(),
                                           desktop::LaunchGate::Clock::now())) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  const desktop::DownloadId id = behaviour_.downloads.start();
  CoTaskString suggested;
  args->get_ResultFilePath(suggested.put());
  const auto path = behaviour_.downloads.destination(id, file_name(suggested.view()));
  if (!path || !download->operation) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  args->put_ResultFilePath(os::to_wide(*path).c_str());
  Download& held = *download;
  downloads_.emplace(id, std::move(download));
  auto changed = [this, id, alive = std::weak_ptr<bool>(alive_)](ICoreWebView2DownloadOperation*,
                                                                 IUnknown*) {
    if (!alive.expired()) on_download_changed(id);
    return S_OK;
  };
  held.operation->add_BytesReceivedChanged(
      handler<ICoreWebView2BytesReceivedChangedEventHandler>(changed).get(), &held.bytes_token);
  held.operation->add_StateChanged(handler<ICoreWebView2StateChangedEventHandler>(changed).get(),
                                   &held.state_token);
  return S_OK;
}

void WebWindow::on_download_changed(desktop::DownloadId id) {
  const auto it = downloads_.find(id);
  if (it == downloads_.end() || it->second->settled) return;
  ICoreWebView2DownloadOperation* operation = it->second->operation.get();
  INT64 received = 0;
  INT64 total = 0;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  operation->get_BytesReceived(&received);
  operation->get_TotalBytesToReceive(&total);
  operation->get_State(&state);
  const auto bytes = [](INT64 n) { return n > 0 ? static_cast<std::uint64_t>(n) : 0; };
  switch (state) {
    case COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS:
      behaviour_.downloads.progress(id, bytes(received), bytes(total));
      return;
    case COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED:
      it->second->settled = true;
      behaviour_.downloads.finished(id, 0, bytes(received));
      break;
    case COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED: {
      it->second->settled = true;
      COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
      operation->get_InterruptReason(&reason);
      CoTaskString uri;
      operation->get_Uri(uri.put());
      unsigned http_status = 0;
      const desktop::DownloadError error = download_error_of(reason, http_status);
      behaviour_.downloads.failed(id, error, http_status, text_of(uri));
      break;
    }
    default:
      return;
  }
  downloads_.erase(id);
}

}  // namespace fw::win32
