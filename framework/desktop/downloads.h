#pragma once

// Downloads of one window. The engine writes the bytes; the destination is ours: the user's
// Downloads folder, a plain name reduced from the suggestion, a part file created exclusively
// that takes the first free variant of the name only when complete, and nothing left behind
// by a failure. The engine itself writes only into a private staging folder (framework/os/
// download_file.h). Each download shows a notice below the page with its progress, then
// "Open" and "Show in Folder", or what went wrong. A finished notice closes by itself after a
// while unless the pointer rests on it; a failure stays until it is closed.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/desktop/port.h"
#include "framework/os/download_file.h"
#include "framework/os/file_manager.h"

namespace fw::desktop {

struct DownloadPlaces {
  // The folder downloads go to, asked for each download (the user may change it meanwhile).
  std::function<std::string()> downloads_folder;
  // Where the engine's files are staged: a private folder of the application's.
  std::string staging;
};

// Why the engine says a download failed.
enum class DownloadError { cancelled, destination, network, other };

// "1 byte", "999 bytes", "1.2 kB", "3.4 MB": decimal units, as the desktop shows sizes.
std::string size_text(std::uint64_t bytes);

class Downloads {
 public:
  // How long a finished download's notice stays once the pointer is not on it.
  static constexpr std::chrono::seconds kDoneNoticeStays{8};
  // How long cancelled downloads get to report back before their files are removed anyway.
  static constexpr std::chrono::milliseconds kStopGrace{2000};

  Downloads(Port& port, DownloadPlaces places, os::FileManager files = {});

  // A download the engine starts: its id, unique in the process.
  DownloadId start();
  void started(DownloadId id);
  // The file the engine is to write, in a staging folder of its own; nothing when the download
  // cannot be kept (its notice says why), and the engine is then told to cancel it.
  std::optional<std::string> destination(DownloadId id, std::string_view suggested_name);
  void progress(DownloadId id, std::uint64_t received, std::uint64_t total);
  // address names a download that failed before it had a destination.
  void failed(DownloadId id, DownloadError error, unsigned http_status, std::string_view address);
  void finished(DownloadId id, unsigned http_status, std::uint64_t size);

  void notice_button(DownloadId id, NoticeButton button);
  void notice_closed(DownloadId id);
  void pointer_on_notice(DownloadId id, bool inside);

  // Downloads that have started and not yet finished or failed.
  std::size_t running() const;
  // Cancels every running download, removes its files and then calls done (at once when none
  // runs).
  void stop_all(std::function<void()> done);

 private:
  struct Download {
    bool running = true;
    std::string plain_name;
    std::string name;  // the part file's name without ".part" while running; the final one after
    std::string saved_path;
    os::PartFile part;
    os::StagingFolder staging;
    std::string staged_file;
    bool noticed = false;
    bool failed = false;
    bool pointer_inside = false;
    TimerHandle close_timer;
  };

  Download* find(DownloadId id);
  void fail(DownloadId id, Download& download, const std::string& why);
  void settle(Download& download);
  void show_done(DownloadId id, Download& download, std::uint64_t size);
  void close_later(DownloadId id, Download& download);
  void forget_if_settled(DownloadId id);

  Port& port_;
  DownloadPlaces places_;
  os::FileManager files_;
  std::map<DownloadId, Download> downloads_;
  std::function<void()> when_stopped_;
  TimerHandle stop_grace_;
};

}  // namespace fw::desktop
