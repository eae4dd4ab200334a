// On Windows a user's profile folders are private by their inherited access control lists;
// the folders are made where missing, and nothing is loosened. A folder is the user's when the
// user owns it, or the administrators or the system do (an elevated start makes its folders
// the administrators').

#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <vector>

#include "framework/os/private_folder.h"
#include "framework/os/system_error.h"
#include "framework/os/win32/folder_tree.h"
#include "framework/os/win32/wide.h"

namespace fw::os {
namespace {

struct LocalFreeing {
  void operator()(void* memory) const { LocalFree(memory); }
};

bool is_current_user(PSID sid) {
  HANDLE raw = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw) == FALSE) return false;
  const std::unique_ptr<void, decltype(&CloseHandle)> token(raw, &CloseHandle);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<ULONGLONG> buffer((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
  if (size == 0 ||
      GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) == FALSE) {
    return false;
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the system's own layout
  return EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, sid) != FALSE;
}

}  // namespace

Expected<void> check_folder_owner(const std::string& folder) {
  std::wstring wide = to_wide(folder);
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return system_error(static_cast<int>(error));
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD got = GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                          &owner, nullptr, nullptr, nullptr, &raw);
  if (got != ERROR_SUCCESS) return system_error(static_cast<int>(got));
  const std::unique_ptr<void, LocalFreeing> descriptor(raw);
  if (owner == nullptr ||
      !(is_current_user(owner) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid) != FALSE ||
        IsWellKnownSid(owner, WinLocalSystemSid) != FALSE)) {
    return make_error("the folder " + folder + " belongs to another user");
  }
  return {};
}

Expected<void> make_private_folder(const std::string& folder) {
  if (auto made = create_folder_tree(folder); !made) return made;
  return check_folder_owner(folder);
}

Expected<void> make_private_file(const std::string& path) {
  HANDLE file =
      CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return system_error(static_cast<int>(GetLastError()));
  CloseHandle(file);
  return {};
}

}  // namespace fw::os
