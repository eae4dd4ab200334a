#pragma once

// The answers a user gave to a site's permission prompts that are kept across runs, per
// origin. Kept as text, one answer a line:
//
//   notifications<TAB>http://localhost:6001<TAB>allow
//
// Lines that are not of this form are skipped, so a damaged file loses only those lines.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw::desktop {

enum class Permission { notifications };
enum class Answer { allow, deny };

class PermissionStore {
 public:
  static PermissionStore parse(std::string_view text);
  std::string serialize() const;

  // origin is an origin's serialization ("https://app.example.com"); an opaque origin
  // ("null") has nothing kept.
  std::optional<Answer> find(Permission permission, std::string_view origin) const;
  void remember(Permission permission, std::string_view origin, Answer answer);

  // Every origin with the given answer, for handing to the engine at start.
  std::vector<std::string> origins(Permission permission, Answer answer) const;

  bool operator==(const PermissionStore&) const = default;

 private:
  std::map<std::pair<Permission, std::string>, Answer, std::less<>> answers_;
};

}  // namespace fw::desktop
