/*
 * Turns what the engine and the page's frames report into decisions on who follows a link, starts
 * a download, moves the top-level page or asks for a permission. Reports arrive as text, become a
 * FrameReport and are kept for seconds by RecentLinks and AnnouncedRequests, whose answers are
 * inputs to download_source and asking_documents. A download is first given an initiator and then
 * weighed by admits_download against the activation in the LaunchGate, which it may use up.
 * Comparisons with home's serialized form first check that home is not opaque, since opaque
 * origins serialize alike.
 */
#include "framework/desktop/frames.h"

#include <algorithm>

namespace fw::desktop {
namespace {

// The feature names of the Permissions Policy a kind of request needs.
std::vector<std::string_view> features_of(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::notifications:
      return {};
    case PermissionKind::clipboard:
      return {"clipboard-read"};
    case PermissionKind::geolocation:
      return {"geolocation"};
    case PermissionKind::camera:
      return {"camera"};
    case PermissionKind::microphone:
      return {"microphone"};
    case PermissionKind::camera_and_microphone:
      return {"camera", "microphone"};
  }
  return {};
}

// The origins the page delegated every feature of kind to.
std::vector<std::string> delegated(PermissionKind kind,
                                   const std::vector<Delegation>& delegations) {
  const auto needed = features_of(kind);
  std::vector<std::string> origins;
  for (const Delegation& d : delegations) {
    const auto features = allowed_features(d.allow);
    // all_of holds for an empty list, so without the emptiness test a kind with no features would
    // match every frame. A request for camera and microphone needs both: "camera; microphone"
    // counts, "camera" alone does not.
    const bool all = !needed.empty() && std::all_of(needed.begin(), needed.end(), [&](auto f) {
      return std::find(features.begin(), features.end(), f) != features.end();
    });
    if (all && std::find(origins.begin(), origins.end(), d.origin) == origins.end()) {
      origins.push_back(d.origin);
    }
  }
  return origins;
}

}  // namespace

// Three line ends are required, one after each header line; whatever follows becomes href whole,
// with its own line breaks, because a frames report carries a list there. It may be empty.
std::optional<FrameReport> parse_frame_report(std::string_view text) {
  std::vector<std::string_view> lines;
  while (lines.size() < 3) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  FrameReport report;
  if (lines[0] == "input") {
    report.kind = FrameReport::Kind::input;
  } else if (lines[0] == "asks") {
    report.kind = FrameReport::Kind::asks;
  } else if (lines[0] == "link") {
    report.kind = FrameReport::Kind::link;
  } else if (lines[0] == "frames") {
    report.kind = FrameReport::Kind::frames;
  } else {
    return std::nullopt;
  }
  if (lines[1] != "0" && lines[1] != "1") return std::nullopt;
  report.from = InputTarget{lines[1] == "1", std::string(lines[2])};
  report.href = std::string(text);
  return report;
}

Initiator navigation_initiator(const std::optional<std::string>& referer_origin,
                               const url::Origin& home) {
  // An absent Referer leaves the application as the initiator; with an opaque home, a Referer that
  // is present always means a frame.
  if (referer_origin && (home.is_opaque() || *referer_origin != home.serialize())) {
    return Initiator{Initiator::Kind::frame, *referer_origin};
  }
  return Initiator{};
}

void RecentLinks::note(const FrameReport& report, Clock::time_point now) {
  links_.note(report.href, report.from, now);
}

std::optional<InputTarget> RecentLinks::follower(std::string_view href,
                                                 Clock::time_point now) const {
  return links_.newest(href, now);
}

void AnnouncedRequests::note(const FrameReport& report, Clock::time_point now) {
  // Stale entries go before the size is tested, so the oldest live one is dropped only when
  // sixteen are still fresh. An announcement exactly five seconds old is already stale, here and
  // in take.
  std::erase_if(announced_, [now](const Announcement& a) { return now - a.when >= kKept; });
  constexpr std::size_t kMost = 16;
  if (announced_.size() >= kMost) announced_.erase(announced_.begin());
  announced_.push_back(Announcement{report.href, report.from.origin, now});
}

bool AnnouncedRequests::take(PermissionKind kind, const url::Origin& home, Clock::time_point now) {
  if (home.is_opaque()) return false;
  std::string_view feature = "media";
  if (kind == PermissionKind::geolocation) feature = "geolocation";
  if (kind == PermissionKind::clipboard) feature = "clipboard";
  if (kind == PermissionKind::notifications) return false;
  const std::string app = home.serialize();
  // The oldest match answers, and one announcement serves one request: after two "media" reports,
  // two camera or microphone requests succeed and a third fails.
  const auto found = std::find_if(announced_.begin(), announced_.end(), [&](const auto& a) {
    return a.feature == feature && a.origin == app && now - a.when < kKept;
  });
  if (found == announced_.end()) return false;
  announced_.erase(found);
  return true;
}

DownloadSource download_source(std::string_view address, const std::optional<InputTarget>& follower,
                               std::optional<std::string> referer_origin, const url::Origin& home) {
  DownloadSource source;
  const auto parsed = url::parse(address);
  // A blob: address with an opaque origin names nobody, so it falls through to the follower and
  // then to the Referer; the initiator stays empty if those are missing too.
  if (parsed && parsed->scheme == "blob" && !parsed->origin().is_opaque()) {
    source.initiator = parsed->origin().serialize();
  } else if (follower) {
    source.initiator = follower->top ? home.serialize() : follower->origin;
  } else {
    source.initiator = std::move(referer_origin);
  }
  return source;
}

bool admits_download(const DownloadSource& source, const url::Origin& home, LaunchGate& gate,
                     Clock::time_point now) {
  if (source.top_navigation) return true;
  if (!home.is_opaque() && source.initiator && *source.initiator == home.serialize()) return true;
  const std::optional<Activation> activation = gate.activation(now);
  // From here the initiator is not known to be the application's. An activation that is unclaimed
  // or the top-level page's does not help; a frame's does, provided its origin equals the
  // initiator's where that is known.
  if (!activation || !activation->owner || activation->owner->top) return false;
  if (source.initiator && *source.initiator != activation->owner->origin) return false;
  // The activation above is a copy read under a lock already released, so this result tells
  // whether it was still there to take; one click keeps one download.
  return gate.consume_activation(now);
}

bool admits_download_by_address(std::string_view address, const url::Origin& home, LaunchGate& gate,
                                Clock::time_point now) {
  const auto parsed = url::parse(address);
  if (!parsed || parsed->scheme != "blob") return true;
  // An opaque origin serializes as "null": never the application's.
  return admits_download({.top_navigation = false, .initiator = parsed->origin().serialize()}, home,
                         gate, now);
}

bool admits_top_document(std::optional<std::string_view> fetch_site,
                         std::optional<std::string_view> referer_origin, const url::Origin& home,
                         const std::optional<Activation>& activation) {
  // The Referer names the initiating document, which no page can forge (only leave out); a
  // blank popup of the application's own, which has no origin yet, navigates "cross-site" with
  // the application's Referer.
  bool elsewhere = false;
  // The Referer decides when present, and Sec-Fetch-Site is then ignored. Otherwise "same-site"
  // counts as elsewhere just as "cross-site" does.
  if (referer_origin) {
    elsewhere = home.is_opaque() || *referer_origin != home.serialize();
  } else if (fetch_site) {
    elsewhere = *fetch_site != "same-origin" && *fetch_site != "none";
  }
  if (!elsewhere) return true;
  // A link the user followed inside a frame may lead the top away, as in a browser.
  return activation && activation->owner && !activation->owner->top;
}

std::vector<Delegation> parse_delegations(std::string_view listed) {
  std::vector<Delegation> delegations;
  while (!listed.empty()) {
    const std::size_t end = listed.find('\n');
    const std::string_view line = listed.substr(0, end);
    // Without a final line end, end is npos and end + 1 would wrap to 0, removing nothing and
    // looping for ever; the last piece is therefore cut by the remaining size.
    listed.remove_prefix(end == std::string_view::npos ? listed.size() : end + 1);
    const std::size_t tab = line.find('\t');
    // With no tab, or nothing before it, there is no origin to delegate to; an empty allow after
    // the tab is still kept.
    if (tab == std::string_view::npos || tab == 0) continue;
    delegations.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
  }
  return delegations;
}

std::vector<std::string> allowed_features(std::string_view allow) {
  std::vector<std::string> features;
  while (!allow.empty()) {
    const std::size_t end = allow.find(';');
    std::string_view directive = allow.substr(0, end);
    allow.remove_prefix(end == std::string_view::npos ? allow.size() : end + 1);
    const std::size_t start = directive.find_first_not_of(" \t\n\f\r");
    if (start == std::string_view::npos) continue;
    directive.remove_prefix(start);
    // Only the feature's name is kept: " geolocation 'src'" has lost its leading space and is cut
    // at the next, giving "geolocation". A name with nothing after it is taken whole, as the
    // search then gives npos.
    features.emplace_back(directive.substr(0, directive.find_first_of(" \t\n\f\r")));
  }
  return features;
}

// An empty optional refuses; a list holds the origins that may be asking, which can be several.
// The announcement is tested before the delegations, so a request the application announced is not
// put down to a delegated frame.
std::optional<std::vector<std::string>> asking_documents(
    PermissionKind kind, const url::Origin& home, bool app_announced,
    const std::optional<Activation>& activation, const std::vector<Delegation>& delegations) {
  if (home.is_opaque()) return std::nullopt;
  const std::string app = home.serialize();
  // The engine asks for the top-level document only.
  if (kind == PermissionKind::notifications || app_announced) return std::vector<std::string>{app};
  const std::vector<std::string> delegates = delegated(kind, delegations);
  switch (kind) {
    case PermissionKind::notifications:
      break;
    case PermissionKind::clipboard:
      // The engine lets any frame ask, delegated or not, on a user's action it has: only the
      // delegated frame whose own action is live can be named.
      if (activation && activation->owner && !activation->owner->top &&
          std::find(delegates.begin(), delegates.end(), activation->owner->origin) !=
              delegates.end()) {
        return std::vector<std::string>{activation->owner->origin};
      }
      return std::nullopt;
    case PermissionKind::geolocation:
    case PermissionKind::camera:
    case PermissionKind::microphone:
    case PermissionKind::camera_and_microphone:
      // The engine refuses frames the page did not delegate to: with none, only the page itself
      // can be asking; otherwise one of the frames it delegated to.
      if (delegates.empty()) return std::vector<std::string>{app};
      return delegates;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> asking_named_document(const url::Origin& home,
                                                              std::string_view requester) {
  const auto address = url::parse(requester);
  // An opaque home or an address that does not parse refuses as well; whole origins are compared,
  // so another scheme or port is another document.
  if (!address || home.is_opaque() || address->origin() != home) return std::nullopt;
  return std::vector<std::string>{home.serialize()};
}

}  // namespace fw::desktop
