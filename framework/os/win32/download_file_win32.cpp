#include <windows.h>

#include <string_view>

#include "framework/os/download_file.h"
#include "framework/os/part_ledger.h"
#include "framework/os/private_folder.h"
#include "framework/os/random.h"
#include "framework/os/system_error.h"
#include "framework/os/win32/folder_tree.h"
#include "framework/os/win32/wide.h"

namespace fw::os {
namespace {

constexpr unsigned kMaxVariants = 10000;
constexpr std::string_view kStagingPrefix = "staging-";
constexpr std::string_view kPartSuffix = ".part";

Error last_error() {
  return system_error(static_cast<int>(GetLastError()));
}

std::wstring path_in(const std::string& folder, const std::string& name) {
  return to_wide(folder + "\\" + name);
}

// A name counts as taken whatever it is: a file, a folder, a link.
bool taken(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// Whether the file system of path keeps named streams (NTFS does; FAT and others do not).
bool has_named_streams(const std::wstring& path) {
  wchar_t volume[MAX_PATH] = {};
  DWORD flags = 0;
  return GetVolumePathNameW(path.c_str(), volume, MAX_PATH) &&
         GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

// What browsers mark a download with: it came from the Internet zone, so the shell asks before
// running it.
void mark_as_downloaded(const std::wstring& path) {
  if (!has_named_streams(path)) return;
  const std::wstring stream = path + L":Zone.Identifier";
  HANDLE file = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  constexpr char kZone[] = "[ZoneTransfer]\r\nZoneId=3\r\n";
  DWORD put = 0;
  WriteFile(file, kZone, sizeof kZone - 1, &put, nullptr);
  CloseHandle(file);
}

// Removes a folder with everything in it, once: a file the engine still holds open goes when
// it lets go of it (or stays, in a private folder), and nothing here waits for that. Links are
// removed, never followed.
void remove_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      const bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (directory && !link) {
        remove_tree(path);
      } else if (directory) {
        RemoveDirectoryW(path.c_str());
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

// A part file a crashed download left: still empty (nothing was published into it), a plain
// file (no folder, no link), and named as part files are.
void remove_left_part_file(const std::string& path) {
  if (path.size() <= kPartSuffix.size() || !path.ends_with(kPartSuffix)) return;
  const std::wstring wide = to_wide(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return;
  const DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if ((data.dwFileAttributes & not_plain) == 0 && data.nFileSizeHigh == 0 &&
      data.nFileSizeLow == 0) {
    DeleteFileW(wide.c_str());
  }
}

}  // namespace

Expected<void> ensure_folder(const std::string& folder) {
  return create_folder_tree(folder);
}

Expected<PartFile> reserve_download(const std::string& folder, const NameVariant& variant,
                                    const std::string& ledger) {
  for (unsigned n = 0; n < kMaxVariants; ++n) {
    const std::string name = variant(n);
    if (taken(path_in(folder, name))) continue;
    std::string part = name + std::string(kPartSuffix);
    const std::string path = folder + "\\" + part;
    // Recorded first: a crash right after the part file is made leaves it recorded.
    if (auto recorded = record_part_file(ledger, path); !recorded) return recorded.error();
    // CREATE_NEW fails on any existing name, a link included, and never follows one.
    HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      strike_part_file(ledger, path);
      if (error == ERROR_FILE_EXISTS) continue;
      return system_error(static_cast<int>(error));
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 handles are pointers
    return PartFile(folder, std::move(part), reinterpret_cast<NativeFile>(file), ledger);
  }
  return system_error(ERROR_FILE_EXISTS);
}

Expected<std::string> PartFile::publish(const std::string& complete_path,
                                        const NameVariant& variant) {
  if (!is_open()) return make_error("the download has no part file");
  const std::wstring part = path_in(folder_, part_name_);
  // The part file is let go of only to be replaced by the complete one.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 handles are pointers
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoFile;
  if (!MoveFileExW(to_wide(complete_path).c_str(), part.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    return last_error();
  }
  mark_as_downloaded(part);
  for (unsigned n = 0; n < kMaxVariants; ++n) {
    std::string name = variant(n);
    if (MoveFileExW(part.c_str(), path_in(folder_, name).c_str(), 0)) {
      strike_part_file(ledger_, folder_ + "\\" + part_name_);
      part_name_.clear();
      return name;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return system_error(error);
  }
  return system_error(ERROR_FILE_EXISTS);
}

void PartFile::discard() {
  if (handle_ != kNoFile) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 handles are pointers
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNoFile;
  }
  if (!part_name_.empty()) {
    DeleteFileW(path_in(folder_, part_name_).c_str());
    strike_part_file(ledger_, folder_ + "\\" + part_name_);
    part_name_.clear();
  }
}

void StagingFolder::remove() {
  if (path_.empty()) return;
  remove_tree(to_wide(path_));
  path_.clear();
}

Expected<StagingFolder> make_staging_folder(const std::string& parent) {
  if (auto made = make_private_folder(parent); !made) return made.error();
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto name = secure_random_hex(8);
    if (!name) return name.error();
    std::string path = parent + "\\" + std::string(kStagingPrefix) + *name;
    if (CreateDirectoryW(to_wide(path).c_str(), nullptr)) return StagingFolder(std::move(path));
    if (GetLastError() != ERROR_ALREADY_EXISTS) return last_error();
  }
  return system_error(ERROR_ALREADY_EXISTS);
}

void remove_leftover_downloads(const std::string& parent) {
  const std::wstring folder = to_wide(parent);
  WIN32_FIND_DATAW entry{};
  const std::wstring pattern = folder + L"\\" + to_wide(std::string(kStagingPrefix)) + L"*";
  HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (directory && !link) remove_tree(folder + L"\\" + entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  const std::string ledger = part_ledger(parent);
  for (const std::string& path : recorded_part_files(ledger))
    remove_left_part_file(path);
  DeleteFileW(to_wide(ledger).c_str());
}

}  // namespace fw::os
