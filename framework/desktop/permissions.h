#pragma once

// Permission prompts. Only pages of the application's own origin may ask; a request from
// anywhere else is refused without a prompt. The user answers in a native dialog that names
// the site. The answer for notifications is kept per origin with the application's data
// (written whole, atomically); clipboard, location, camera and microphone are asked about
// each time.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/desktop/permission_store.h"
#include "framework/desktop/port.h"
#include "framework/url/url.h"

namespace fw::desktop {

enum class PermissionKind {
  notifications,
  clipboard,
  geolocation,
  camera,
  microphone,
  camera_and_microphone
};

// The answers kept across runs, shared by the windows of one engine context. An empty path
// keeps nothing on disk (a private window).
class KeptPermissions {
 public:
  explicit KeptPermissions(std::string path);
  const PermissionStore& store() const { return store_; }
  void remember(Permission permission, std::string_view origin, Answer answer);

 private:
  std::string path_;
  PermissionStore store_;
};

// Who asks, as far as the engine can say.
struct Requester {
  std::string origin;  // the asking document's origin, serialized ("null" when opaque)
  bool top_frame = true;
};

class Permissions {
 public:
  Permissions(Port& port, url::Origin home, KeptPermissions& kept);

  // answer is called once: at once for what is refused or kept, else when the user answers.
  void requested(PermissionKind kind, const Requester& requester,
                 std::function<void(bool allow)> answer);

 private:
  Port& port_;
  url::Origin home_;
  KeptPermissions& kept_;
};

// The question for a kind of request from a site ("localhost:6001").
Question permission_question(PermissionKind kind, std::string_view site);

}  // namespace fw::desktop
