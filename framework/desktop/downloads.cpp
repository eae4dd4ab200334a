/*
 * Takes each download from its start through the choice of a destination and progress reports to
 * success or failure, and keeps its notice in step. All steps share one map keyed by id. The
 * engine writes to a staged file, which is published under a free name once it is complete.
 * Success, refusal and cancellation all end in settle(), which also lets a waiting stop_all() go
 * on. An entry outlives its transfer, because the notice's buttons still need it, and goes when
 * the notice closes.
 */
#include "framework/desktop/downloads.h"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "framework/desktop/download_name.h"
#include "framework/os/part_ledger.h"
#include "framework/url/percent_encoding.h"
#include "framework/url/url.h"

namespace fw::desktop {
namespace {

os::NameVariant variants_of(const std::string& plain) {
  // The name is captured by value, so the returned function does not depend on the caller's
  // string.
  return [plain](unsigned n) { return numbered_variant(plain, n); };
}

std::string why_not(DownloadError error, unsigned http_status) {
  // An HTTP error status wins over the engine's error: 404 with a network error reads "the server
  // answered 404".
  if (http_status >= 400) return "the server answered " + std::to_string(http_status);
  switch (error) {
    case DownloadError::cancelled:
      return "cancelled";
    case DownloadError::destination:
      return "it could not be written to the Downloads folder";
    case DownloadError::network:
      return "the connection failed";
    case DownloadError::other:
      break;
  }
  return "the transfer failed";
}

// The last segment of the address's path, for a download that failed before it was named.
std::string name_from_address(std::string_view address) {
  const auto url = url::parse(address);
  if (!url || url->has_opaque_path()) return {};
  const std::string path = url->serialize_path();
  // The path is cut before it is decoded; without a slash, npos + 1 wraps to 0 and the whole path
  // is kept. An empty result becomes "download" in plain_file_name().
  return url::percent_decode(std::string_view(path).substr(path.rfind('/') + 1));
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  constexpr std::array<const char*, 6> kUnits = {"kB", "MB", "GB", "TB", "PB", "EB"};
  // 1234567 bytes become 1234.567 kB, then 1.234567 MB, shown as "1.2 MB". The largest 64-bit size
  // is about 18.4 EB, so the units suffice.
  auto value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  while (value >= 1000.0 && unit + 1 < kUnits.size()) {
    value /= 1000.0;
    ++unit;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits[unit]);
  return text.data();
}

Downloads::Downloads(Port& port, DownloadPlaces places, os::FileManager files)
    : port_(port), places_(std::move(places)), files_(std::move(files)) {}

Downloads::Download* Downloads::find(DownloadId id) {
  const auto it = downloads_.find(id);
  return it == downloads_.end() ? nullptr : &it->second;
}

DownloadId Downloads::start() {
  // Ids outlive a window's downloads in the engine's objects: never reused while running.
  static DownloadId last_id = 0;
  started(++last_id);
  return last_id;
}

void Downloads::started(DownloadId id) {
  // An id that is already known keeps its entry and state.
  downloads_.try_emplace(id);
}

std::optional<std::string> Downloads::destination(DownloadId id, std::string_view suggested_name) {
  Download& download = downloads_[id];
  download.plain_name = plain_file_name(suggested_name);
  download.noticed = true;

  // The staging folder first: it keeps the record of part files a later start cleans up by.
  auto staging = os::make_staging_folder(places_.staging);
  if (!staging) {
    // fail() leaves the entry running; it settles when the engine reports the end of the transfer
    // it is now told to cancel.
    fail(id, download, "it could not be saved (" + staging.error().message + ")");
    return std::nullopt;
  }
  const std::string folder = places_.downloads_folder();
  auto ready = os::ensure_folder(folder);
  // A folder that could not be prepared passes its error on, so both failures share the branch
  // below.
  auto part = ready ? os::reserve_download(folder, variants_of(download.plain_name),
                                           os::part_ledger(places_.staging))
                    : Expected<os::PartFile>(ready.error());
  if (!part) {
    fail(id, download, "the Downloads folder cannot be written (" + part.error().message + ")");
    return std::nullopt;
  }
  download.part = std::move(*part);
  download.staging = std::move(*staging);
  const std::string& part_name = download.part.part_name();
  // The notice shows the reserved name without its suffix: "report (1).csv.part" gives "report
  // (1).csv". The part name must end in ".part" for this cut to be right.
  download.name = part_name.substr(0, part_name.size() - std::string_view(".part").size());
  // A name of the engine's own choosing stays inside the staging folder.
  download.staged_file = download.staging.path() + "/download";
  port_.show_notice(id, Notice{.text = download.name + " — starting",
                               .look = Notice::Look::progress,
                               .fraction = std::nullopt,
                               .buttons = {NoticeButton::cancel},
                               .closable = false});
  return download.staged_file;
}

void Downloads::progress(DownloadId id, std::uint64_t received, std::uint64_t total) {
  Download* download = find(id);
  // Without an open part file there is no transfer to show, and a late report must not replace a
  // failure notice.
  if (download == nullptr || !download->running || !download->part.is_open()) return;
  Notice notice{.text = download->name + " — " + size_text(received),
                .look = Notice::Look::progress,
                .fraction = std::nullopt,
                .buttons = {NoticeButton::cancel},
                .closable = false};
  // A total of 0 leaves the fraction unset and avoids dividing by zero. More bytes than announced,
  // say 120 of 100, still give 1.0.
  if (total > 0) {
    notice.text += " of " + size_text(total);
    notice.fraction = std::min(1.0, static_cast<double>(received) / static_cast<double>(total));
  }
  port_.show_notice(id, notice);
}

void Downloads::failed(DownloadId id, DownloadError error, unsigned http_status,
                       std::string_view address) {
  Download& download = downloads_[id];
  if (!download.running) return;
  if (!download.noticed) {
    // destination() was not reached, so the address is the only source for a name.
    download.plain_name = plain_file_name(name_from_address(address));
    download.noticed = true;
  }
  // A download this controller refused already says why.
  if (!download.failed) fail(id, download, why_not(error, http_status));
  settle(download);
}

void Downloads::finished(DownloadId id, unsigned http_status, std::uint64_t size) {
  Download* download = find(id);
  if (download == nullptr || !download->running) return;
  // A download refused in destination() may still be reported as finished; it only needs settling,
  // as its notice already tells the reason.
  if (download->failed || !download->part.is_open()) {
    settle(*download);
    return;
  }
  // An error page is not the file the user asked for.
  if (http_status >= 400) {
    fail(id, *download, why_not(DownloadError::other, http_status));
    settle(*download);
    return;
  }
  const std::string folder = download->part.folder();
  // The final name is chosen anew from the variants of the plain name, so it can differ from the
  // one shown during the transfer.
  auto name = download->part.publish(download->staged_file, variants_of(download->plain_name));
  if (!name) {
    fail(id, *download, "it could not be saved (" + name.error().message + ")");
  } else {
    download->name = *name;
    download->saved_path = folder + "/" + *name;
    show_done(id, *download, size);
  }
  settle(*download);
}

void Downloads::fail(DownloadId id, Download& download, const std::string& why) {
  // Only marks the failure, cleans up and tells the user. The running flag stays set until
  // settle(), so stop_all() keeps waiting for the engine's report.
  download.failed = true;
  download.part.discard();
  download.staging.remove();
  port_.show_notice(id, Notice{.text = download.plain_name + " was not downloaded: " + why,
                               .look = Notice::Look::failed,
                               .fraction = std::nullopt,
                               .buttons = {},
                               .closable = true});
}

void Downloads::show_done(DownloadId id, Download& download, std::uint64_t size) {
  port_.show_notice(id,
                    Notice{.text = download.name + " — " + size_text(size) + ", saved in Downloads",
                           .look = Notice::Look::done,
                           .fraction = std::nullopt,
                           .buttons = {NoticeButton::open, NoticeButton::show_in_folder},
                           .closable = true});
  if (!download.pointer_inside) close_later(id, download);
}

// The download no longer runs: its engine files go, and a window waiting to close may go on.
void Downloads::settle(Download& download) {
  // Cleared before the count below, or the last download would still count itself and the waiting
  // callback would not run.
  download.running = false;
  download.part.discard();
  download.staging.remove();
  if (when_stopped_ && running() == 0) {
    stop_grace_.reset();
    // The member is emptied before the call, so the callback runs once even if it leads back here.
    auto done = std::exchange(when_stopped_, nullptr);
    done();
  }
}

void Downloads::close_later(DownloadId id, Download& download) {
  // A new timer replaces the previous one. When it fires, the handle is released first, because
  // notice_closed() erases the entry that holds it.
  download.close_timer = port_.after(kDoneNoticeStays, [this, id] {
    if (Download* done = find(id)) done->close_timer.reset();
    notice_closed(id);
  });
}

void Downloads::notice_button(DownloadId id, NoticeButton button) {
  Download* download = find(id);
  if (download == nullptr) return;
  switch (button) {
    case NoticeButton::cancel:
      // This only asks the engine; the entry changes when the engine reports back through failed()
      // or finished().
      if (download->running) port_.cancel_download(id);
      return;
    case NoticeButton::open:
      if (!download->saved_path.empty()) files_.open_file(download->saved_path);
      return;
    case NoticeButton::show_in_folder:
      if (!download->saved_path.empty()) files_.show_in_folder(download->saved_path);
      return;
  }
}

void Downloads::notice_closed(DownloadId id) {
  Download* download = find(id);
  // The entry of a running download must stay: the engine's later reports and running() depend on
  // it.
  if (download == nullptr || download->running) return;
  port_.remove_notice(id);
  downloads_.erase(id);
}

void Downloads::pointer_on_notice(DownloadId id, bool inside) {
  Download* download = find(id);
  if (download == nullptr) return;
  download->pointer_inside = inside;
  if (inside) {
    download->close_timer.reset();
  } else if (!download->running && !download->failed && !download->saved_path.empty()) {
    // Leaving the notice starts the full eight seconds again, but only for a saved file.
    close_later(id, *download);
  }
}

std::size_t Downloads::running() const {
  std::size_t count = 0;
  for (const auto& [id, download] : downloads_) {
    if (download.running) ++count;
  }
  return count;
}

void Downloads::stop_all(std::function<void()> done) {
  if (running() == 0) {
    done();
    return;
  }
  // Stored before any cancel goes out, since a cancel that reports back at once reaches settle(),
  // which looks for this callback.
  when_stopped_ = std::move(done);
  stop_grace_ = port_.after(kStopGrace, [this] {
    // Cancelled downloads that have not reported back in time: their files go now.
    for (auto& [id, download] : downloads_) {
      // settle() keeps the entry in the map, so the loop stays valid; settling the last running
      // download calls done.
      if (download.running) settle(download);
    }
  });
  // The ids are copied because a cancel can change the map while the loop below runs.
  std::vector<DownloadId> ids;
  for (const auto& [id, download] : downloads_) {
    if (download.running) ids.push_back(id);
  }
  // A cancel may report back at once.
  for (const DownloadId id : ids)
    port_.cancel_download(id);
}

}  // namespace fw::desktop
