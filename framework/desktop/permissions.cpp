/*
 * Decides permission requests and words the question put to the user. Permissions::requested()
 * refuses, replies from KeptPermissions, or asks through the port; a reply that may be kept goes
 * back into KeptPermissions, which updates its store in memory and then rewrites the file. The
 * kept answers are held by reference, so objects sharing one KeptPermissions see each other's
 * answers at once.
 */
#include "framework/desktop/permissions.h"

#include <algorithm>
#include <utility>

#include "framework/os/files.h"

namespace fw::desktop {
namespace {

// "localhost:6001" for http://localhost:6001: the part of the origin a person recognises.
std::string_view site_name(std::string_view serialized) {
  const std::size_t scheme_end = serialized.find("://");
  return scheme_end == std::string_view::npos ? serialized : serialized.substr(scheme_end + 3);
}

}  // namespace

KeptPermissions::KeptPermissions(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  // When the read yields no text the store stays empty, so notifications are asked about as if for
  // the first time.
  if (auto text = os::read_file(path_)) store_ = PermissionStore::parse(*text);
}

void KeptPermissions::remember(Permission permission, std::string_view origin, Answer answer) {
  // Memory is updated before the write because serialize() puts out the whole store, not just the
  // new answer.
  store_.remember(permission, origin, answer);
  // A failed write keeps the answer for this run only.
  if (!path_.empty()) static_cast<void>(os::replace_file(path_, store_.serialize()));
}

Question permission_question(PermissionKind kind, const std::vector<std::string>& asking,
                             std::string_view home) {
  struct Wording {
    const char* what;
    const char* title;
  };
  Wording wording{"show notifications", "Allow notifications?"};
  switch (kind) {
    case PermissionKind::notifications:
      break;
    case PermissionKind::clipboard:
      wording = {"see text and images copied to the clipboard", "Allow clipboard access?"};
      break;
    case PermissionKind::geolocation:
      wording = {"know your location", "Allow location access?"};
      break;
    case PermissionKind::camera:
      wording = {"use your camera", "Allow camera?"};
      break;
    case PermissionKind::microphone:
      wording = {"use your microphone", "Allow microphone?"};
      break;
    case PermissionKind::camera_and_microphone:
      wording = {"use your camera and microphone", "Allow camera and microphone?"};
      break;
  }
  // "localhost:6001", "pay.example, shown by localhost:6001,",
  // "localhost:6001 or pay.example, shown by it,".
  std::string who;
  const bool home_asks = std::find(asking.begin(), asking.end(), home) != asking.end();
  std::vector<std::string_view> embedded;
  for (const std::string& origin : asking) {
    // Home is left out here because it is named separately, ahead of the embedded sites.
    if (origin != home) embedded.push_back(site_name(origin));
  }
  if (home_asks) who = site_name(home);
  for (std::size_t i = 0; i < embedded.size(); ++i) {
    // " or " goes before the last name and ", " before the others. With home and two frames
    // a.example and b.example this gives "localhost:6001, a.example or b.example"; without home
    // the first name gets no separator.
    if (!who.empty()) who += i + 1 == embedded.size() ? " or " : ", ";
    who += embedded[i];
  }
  // The added phrase ends in a comma, so the sentence runs on as "pay.example, shown by
  // localhost:6001, wants to use your camera".
  if (!embedded.empty()) {
    who += home_asks ? std::string(", shown by it,")
                     : ", shown by " + std::string(site_name(home)) + ",";
  }
  return Question{.title = wording.title,
                  .text = who + " wants to " + wording.what,
                  .detail = {},
                  .refuse = "_Block",
                  .accept = "_Allow"};
}

Permissions::Permissions(Port& port, url::Origin home, KeptPermissions& kept)
    : port_(port), home_(std::move(home)), kept_(kept) {}

void Permissions::requested(PermissionKind kind,
                            const std::optional<std::vector<std::string>>& asking,
                            std::function<void(bool allow)> answer) {
  if (!asking || asking->empty() || home_.is_opaque()) {
    answer(false);
    return;
  }
  const std::string home = home_.serialize();
  // Only the application's own answer for notifications is kept.
  const bool kept =
      kind == PermissionKind::notifications && *asking == std::vector<std::string>{home};
  // Home must be the sole asker: a list of home and a frame is asked about each time, even if home
  // already has a kept answer.
  if (kept) {
    if (const auto known = kept_.store().find(Permission::notifications, home)) {
      answer(*known == Answer::allow);
      return;
    }
  }
  // The reply can come after this function has returned, so the lambda owns its copy of the origin
  // and the answer callback. It also uses this object, which must still exist by then.
  port_.ask(permission_question(kind, *asking, home), [this, kept, origin = home,
                                                       answer = std::move(answer)](Reply reply) {
    // A dismissed dialog counts as a refusal for this request, though it is not stored.
    const bool allowed = reply == Reply::accept;
    answer(allowed);
    // Closing the dialog without an answer is no answer to keep.
    if (kept && reply != Reply::dismissed) {
      kept_.remember(Permission::notifications, origin, allowed ? Answer::allow : Answer::deny);
    }
  });
}

}  // namespace fw::desktop
