#pragma once

// Permission prompts. The application's own page may ask, and a frame inside it only where the
// page delegated the permission to it (allow=); every other request is refused without a
// prompt. The user answers in a native dialog that names who asks: the site, or the embedded
// site and the one that embeds it. The answer for notifications is kept per origin with the
// application's data (written whole, atomically); clipboard, location, camera and microphone
// are asked about each time, and what a frame was allowed is never kept.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

class Permissions {
 public:
  Permissions(Port& port, url::Origin home, KeptPermissions& kept);

  // asking: the documents that may be asking (serialized origins, framework/desktop/frames.h),
  // nothing to refuse without a prompt. answer is called once: at once for what is refused or
  // kept, else when the user answers.
  void requested(PermissionKind kind, const std::optional<std::vector<std::string>>& asking,
                 std::function<void(bool allow)> answer);

 private:
  Port& port_;
  url::Origin home_;
  KeptPermissions& kept_;
};

// The question for a kind of request from the documents that may be asking, the application's
// (home) origin first when it is among them.
Question permission_question(PermissionKind kind, const std::vector<std::string>& asking,
                             std::string_view home);

}  // namespace fw::desktop
