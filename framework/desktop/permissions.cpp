#include "framework/desktop/permissions.h"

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
  if (auto text = os::read_file(path_)) store_ = PermissionStore::parse(*text);
}

void KeptPermissions::remember(Permission permission, std::string_view origin, Answer answer) {
  store_.remember(permission, origin, answer);
  // A failed write keeps the answer for this run only.
  if (!path_.empty()) static_cast<void>(os::replace_file(path_, store_.serialize()));
}

Question permission_question(PermissionKind kind, std::string_view site) {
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
  return Question{.title = wording.title,
                  .text = std::string(site) + " wants to " + wording.what,
                  .detail = {},
                  .refuse = "_Block",
                  .accept = "_Allow"};
}

Permissions::Permissions(Port& port, url::Origin home, KeptPermissions& kept)
    : port_(port), home_(std::move(home)), kept_(kept) {}

void Permissions::requested(PermissionKind kind, const Requester& requester,
                            std::function<void(bool allow)> answer) {
  if (!requester.top_frame || home_.is_opaque() || requester.origin != home_.serialize()) {
    answer(false);
    return;
  }
  const bool kept = kind == PermissionKind::notifications;
  if (kept) {
    if (const auto known = kept_.store().find(Permission::notifications, requester.origin)) {
      answer(*known == Answer::allow);
      return;
    }
  }
  port_.ask(permission_question(kind, site_name(requester.origin)),
            [this, kept, origin = requester.origin, answer = std::move(answer)](Reply reply) {
              const bool allowed = reply == Reply::accept;
              answer(allowed);
              // Closing the dialog without an answer is no answer to keep.
              if (kept && reply != Reply::dismissed) {
                kept_.remember(Permission::notifications, origin,
                               allowed ? Answer::allow : Answer::deny);
              }
            });
}

}  // namespace fw::desktop
