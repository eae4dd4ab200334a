#pragma once

// What a frame of another origin inside the application's page may do outside its own
// rectangle: nothing the user did not ask for. The engine rarely says which frame acts; what
// it does say (Sec-Fetch-Site, a Referer, a blob: address, whether a response is the top
// frame's) and what the frames report of the user's input decide, and whatever stays unknown
// counts as another origin's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/desktop/launch_gate.h"
#include "framework/desktop/permissions.h"
#include "framework/desktop/port.h"
#include "framework/desktop/recent.h"
#include "framework/url/url.h"

namespace fw::desktop {

// What a document inside the page reports: the user's input reached it, it follows a link, it
// is about to ask for a permission (only the application's own documents say so), or (the
// top-level page) which frames it lets ask for permissions.
struct FrameReport {
  enum class Kind { input, link, asks, frames };
  Kind kind = Kind::input;
  InputTarget from;
  std::string href;  // of the link; the feature asked for; the frames' list
};

// A report as the frames send it: kind, "1" or "0" for the top frame, origin and link, one a
// line. Nothing for anything else.
std::optional<FrameReport> parse_frame_report(std::string_view text);

// The links documents followed lately, to tell who started a download of one.
class RecentLinks {
 public:
  static constexpr std::chrono::seconds kKept{10};
  void note(const FrameReport& report, Clock::time_point now);
  // The document that last followed href, lately.
  std::optional<InputTarget> follower(std::string_view href, Clock::time_point now) const;

 private:
  Recent<InputTarget> links_{kKept, 64};
};

// Who asks for the launch a refused navigation leads to: a document of another origin than home
// that the navigation's Referer names (a frame reaching for the top), else the application.
Initiator navigation_initiator(const std::optional<std::string>& referer_origin,
                               const url::Origin& home);

// Where a download came from.
struct DownloadSource {
  // The top-level document's own navigation turned into the download.
  bool top_navigation = false;
  // The document that started it, when known: from a blob: address, a frame's report of the
  // link it followed, or the request's Referer.
  std::optional<std::string> initiator;
};

// Who started a download of address, for an engine that does not say: the origin a blob:
// address carries, else the document that lately followed a link to it (the top-level one is
// the application's), else the Referer's origin.
DownloadSource download_source(std::string_view address, const std::optional<InputTarget>& follower,
                               std::optional<std::string> referer_origin, const url::Origin& home);

// Whether to keep a download. One that a document of another origin started needs its own
// user's action, which it then uses up.
bool admits_download(const DownloadSource& source, const url::Origin& home, LaunchGate& gate,
                     Clock::time_point now);

// Whether to keep a download for an engine that names only its address, never the document that
// started it. A blob: address carries the origin of the document that made it: one of another
// origin, or an opaque one, is a frame's (admits_download decides). Any other address cannot be
// told from the application's own downloads, and is kept rather than lose those.
bool admits_download_by_address(std::string_view address, const url::Origin& home, LaunchGate& gate,
                                Clock::time_point now);

// Whether a response may become the top-level document. Every top-level document the
// application shows is of its origin, so a navigation whose initiator is of another site can
// only be a frame's reaching for the top: it needs that frame's user's action. The initiator is
// the Referer's origin, or where a page left that out, the request's Sec-Fetch-Site (set by
// the engine; sent to potentially trustworthy URLs only).
bool admits_top_document(std::optional<std::string_view> fetch_site,
                         std::optional<std::string_view> referer_origin, const url::Origin& home,
                         const std::optional<Activation>& activation);

// The permission requests the application's own documents said they were about to make. The
// engine does not say which document asks; a frame cannot speak for the application's
// documents, so a request none of them announced is a frame's.
class AnnouncedRequests {
 public:
  // A request follows its announcement at once; an announcement no request followed is stale
  // after this.
  static constexpr std::chrono::seconds kKept{5};
  // A document's report that it asks for feature ("geolocation", "media", "clipboard").
  void note(const FrameReport& report, Clock::time_point now);
  // Whether a document of home announced a request of kind lately; the announcement is used up.
  bool take(PermissionKind kind, const url::Origin& home, Clock::time_point now);

 private:
  struct Announcement {
    std::string feature;
    std::string origin;
    Clock::time_point when;
  };
  std::vector<Announcement> announced_;  // oldest first
};

// A frame the application's page embeds with permissions delegated to it (allow=).
struct Delegation {
  std::string origin;
  std::string allow;  // the attribute as written: "camera; geolocation 'src'"
};

// A frames' list as the top-level page reports it: an origin, a tab and the allow attribute,
// one frame a line.
std::vector<Delegation> parse_delegations(std::string_view listed);

// The features an allow attribute names ("camera", "geolocation").
std::vector<std::string> allowed_features(std::string_view allow);

// Which documents ask, by what the application's documents announced (app_announced) and what
// the engine lets through: nothing when the request is to be refused without a prompt, as
// when nobody can be named. A user's activation never tells who asks for location, camera or
// microphone, which need none.
std::optional<std::vector<std::string>> asking_documents(
    PermissionKind kind, const url::Origin& home, bool app_announced,
    const std::optional<Activation>& activation, const std::vector<Delegation>& delegations);

// Which documents ask, where the engine names the one that does (requester, its address): the
// application's own. Which frames the page delegated to is not known there, so a document of
// another origin is refused without a prompt.
std::optional<std::vector<std::string>> asking_named_document(const url::Origin& home,
                                                              std::string_view requester);

}  // namespace fw::desktop
