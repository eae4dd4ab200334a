// Reads what a person or Windows would see of the programs under test, as JSON on standard
// output, for the end-to-end tests under wine:
//
//   win32-probe dialog TITLE      the top-level window with that title: owner, size, and its
//                                 controls (class, text, style, icon, screen rectangle)
//   win32-probe window TITLE      the top-level window with that title: client and window
//                                 rectangles, style, and whether it has big and small icons
//   win32-probe resources FILE    the resources linked into a program: each (type, name,
//                                 language) with its bytes in hex, and the version information
//                                 read back through the version API
//   win32-probe detached PROGRAM  starts PROGRAM (a Windows path) as Explorer would: no
//                                 standard streams and no console to attach to; once it has
//                                 ended, its exit status
// Exit status 1 when the window or file is not there.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  // The conversion call treats a length of zero as an error, so empty text has to return before
  // it.
  if (text.empty()) return {};
  // The first call measures and the second fills. The length is passed instead of -1, so n counts
  // no terminator and becomes the exact size of the result.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring wide(const char* text) {
  // With -1 the count includes the terminator: "abc" gives 4, and the string is made 3 long. The
  // second call writes its zero over the string's own terminator. Failed conversions give 0 and
  // end as an empty string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  return out;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Plain char may be signed. Without the cast a UTF-8 byte such as 0xC3 would be negative, fall
    // below 0x20 and be escaped, where it should pass through unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string window_text(HWND window) {
  // One extra place holds the terminator that GetWindowTextW writes. Its return value leaves the
  // terminator out, so the resize trims the string to the text really copied, or to nothing if the
  // call fails.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return utf8(text);
}

std::string class_name(HWND window) {
  // Zeroed first, so a failed call reads as an empty name.
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return utf8(name);
}

// Gives the four edges as left, top, right, bottom, not a width and height.
std::string rect_json(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
}

HWND find_top_level(const char* title) {
  // A null class name lets a window of any class match; the title alone decides. The result is
  // null when there is none, which callers turn into exit status 1.
  return FindWindowW(nullptr, wide(title).c_str());
}

int dialog(const char* title) {
  HWND window = find_top_level(title);
  if (window == nullptr) return 1;
  RECT bounds{};
  GetWindowRect(window, &bounds);
  std::string out = "{\"class\":" + json_string(class_name(window)) +
                    ",\"owner\":" + (GetWindow(window, GW_OWNER) != nullptr ? "true" : "false") +
                    ",\"rect\":" + rect_json(bounds) + ",\"controls\":[";
  bool first = true;
  // Children of children too: some dialogs nest their controls in a panel.
  std::vector<HWND> children;
  // The call runs the lambda for the descendants before it returns, so the address of the local
  // vector stays good. The handles are collected first and queried afterwards, in the loop below.
  EnumChildWindows(
      window,
      [](HWND child, LPARAM list) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    RECT r{};
    GetWindowRect(child, &r);
    if (!first) out += ",";
    first = false;
    out += "{\"class\":" + json_string(class_name(child)) +
           ",\"text\":" + json_string(window_text(child)) +
           ",\"visible\":" + (IsWindowVisible(child) ? "true" : "false") +
           ",\"style\":" + std::to_string(GetWindowLongW(child, GWL_STYLE)) +
           // A picture control's icon, if it shows one (the handle is another process's).
           ",\"has_icon\":" + (SendMessageW(child, STM_GETICON, 0, 0) != 0 ? "true" : "false") +
           ",\"rect\":" + rect_json(r) + "}";
  }
  std::printf("%s]}\n", out.c_str());
  return 0;
}

// Reports the client area as screen x, y, width, height, but the whole window as four edges. An
// 800 by 600 client area at (100, 130) prints [100,130,800,600], whereas the rect beside it holds
// right and bottom positions.
int window(const char* title) {
  HWND target = find_top_level(title);
  if (target == nullptr) return 1;
  RECT client{};
  // Client rectangles start at 0,0, so right and bottom are the width and height. The position on
  // the screen has to come from ClientToScreen.
  GetClientRect(target, &client);
  POINT origin{0, 0};
  ClientToScreen(target, &origin);
  RECT bounds{};
  GetWindowRect(target, &bounds);
  // An icon can be set on the window by message or come from its class, so both places are asked,
  // and either one counts as having the icon.
  const auto big = SendMessageW(target, WM_GETICON, ICON_BIG, 0);
  const auto small = SendMessageW(target, WM_GETICON, ICON_SMALL2, 0);
  const auto class_big = GetClassLongPtrW(target, GCLP_HICON);
  const auto class_small = GetClassLongPtrW(target, GCLP_HICONSM);
  std::printf(
      "{\"client\":[%ld,%ld,%ld,%ld],\"rect\":%s,\"style\":%lu,\"big_icon\":%s,"
      "\"small_icon\":%s}\n",
      origin.x, origin.y, client.right, client.bottom, rect_json(bounds).c_str(),
      static_cast<unsigned long>(GetWindowLongW(target, GWL_STYLE)),
      big != 0 || class_big != 0 ? "true" : "false",
      small != 0 || class_small != 0 ? "true" : "false");
  return 0;
}

// State shared by the three nested resource callbacks. Its address travels through them as their
// LONG_PTR argument, so it must outlive the whole enumeration.
struct Listing {
  HMODULE module;
  std::string out;
  bool first = true;
};

std::string id_json(LPCWSTR id) {
  // Resource ids are either small integers stored in the pointer itself or real strings. The test
  // must come first, because reading an integer id as text would follow a bad pointer. Id 16
  // prints as 16, a name prints in quotes.
  if (IS_INTRESOURCE(id)) return std::to_string(reinterpret_cast<ULONG_PTR>(id));
  return json_string(utf8(id));
}

BOOL CALLBACK on_language(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language,
                          LONG_PTR data) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
  auto& listing = *reinterpret_cast<Listing*>(data);
  HRSRC found = FindResourceExW(module, type, name, language);
  const DWORD size = found != nullptr ? SizeofResource(module, found) : 0;
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  // The bytes belong to the loaded module and are not freed here. They are copied out as hex now,
  // since the pointer is of no use once resources() frees the module.
  const auto* bytes = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
  std::string hex;
  static const char kDigits[] = "0123456789abcdef";
  // Two digits a byte, high half first: 0x4D becomes "4d". A resource that can't be found or
  // loaded is still listed, with empty hex.
  for (DWORD i = 0; bytes != nullptr && i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  if (!listing.first) listing.out += ",";
  listing.first = false;
  listing.out += "{\"type\":" + id_json(type) + ",\"name\":" + id_json(name) +
                 ",\"language\":" + std::to_string(language) + ",\"hex\":\"" + hex + "\"}";
  return TRUE;
}

BOOL CALLBACK on_name(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR data) {
  // Passes data on untouched, so that on_language gets the same Listing. Returning TRUE keeps the
  // enumeration going to the next name.
  EnumResourceLanguagesW(module, type, name, &on_language, data);
  return TRUE;
}

BOOL CALLBACK on_type(HMODULE module, LPWSTR type, LONG_PTR data) {
  EnumResourceNamesW(module, type, &on_name, data);
  return TRUE;
}

// Widens a 16-bit half to what %lu expects. Passed directly through the variable arguments, a WORD
// would arrive as an int.
unsigned long word(WORD value) {
  return value;
}

// Gives the JSON text null when the file has no version resource or it can't be read. The pointers
// VerQueryValueW hands back point into block, so they hold only while it lives.
std::string version_json(const std::wstring& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return "null";
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return "null";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  std::string out = "{";
  // Each version number packs two 16-bit parts: 0x00010002 in the MS half gives 1,2. The text ends
  // in a comma because "strings" follows; without the fixed part, "strings" simply comes first.
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "\"file_version\":[%lu,%lu,%lu,%lu],\"product_version\":[%lu,%lu,%lu,%lu],"
                  "\"flags_mask\":%lu,\"flags\":%lu,\"os\":%lu,\"type\":%lu,\"subtype\":%lu,",
                  word(HIWORD(fixed->dwFileVersionMS)), word(LOWORD(fixed->dwFileVersionMS)),
                  word(HIWORD(fixed->dwFileVersionLS)), word(LOWORD(fixed->dwFileVersionLS)),
                  word(HIWORD(fixed->dwProductVersionMS)), word(LOWORD(fixed->dwProductVersionMS)),
                  word(HIWORD(fixed->dwProductVersionLS)), word(LOWORD(fixed->dwProductVersionLS)),
                  fixed->dwFileFlagsMask, fixed->dwFileFlags, fixed->dwFileOS, fixed->dwFileType,
                  fixed->dwFileSubtype);
    out += text;
  }
  out += "\"strings\":{";
  bool first = true;
  for (const wchar_t* key :
       {L"CompanyName", L"FileDescription", L"FileVersion", L"ProductName", L"ProductVersion"}) {
    wchar_t* value = nullptr;
    // Looks in this one string table. A key missing from it is left out of the JSON, not written
    // as empty.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + key;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) {
      continue;
    }
    if (!first) out += ",";
    first = false;
    out += json_string(utf8(key)) + ":" + json_string(utf8(value));
  }
  return out + "}}";
}

int resources(const char* file) {
  const std::wstring path = wide(file);
  // Maps the file as data, so none of its code runs and its DLLs are not loaded.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return 1;
  Listing listing{module, {}};
  EnumResourceTypesW(module, &on_type, reinterpret_cast<LONG_PTR>(&listing));
  // Can be freed before printing: listing.out holds copies, and version_json opens the file again
  // by its path.
  FreeLibrary(module);
  std::printf("{\"resources\":[%s],\"version\":%s}\n", listing.out.c_str(),
              version_json(path).c_str());
  return 0;
}

int detached(const char* program) {
  // Nothing for the program's AttachConsole(ATTACH_PARENT_PROCESS) to find.
  FreeConsole();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // The three handles stay null from the zeroed structure, so the program is told to use standard
  // streams that do not exist.
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION started{};
  // Quoted so that a path with spaces stays one argument. It is a named string because
  // CreateProcessW may write into the command line it is given.
  std::wstring command = L"\"" + wide(program) + L"\"";
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &started)) {
    return 1;
  }
  // Waits without a limit, so a program that does not end holds the probe too.
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  // The program's own status goes into the JSON. The probe returns 0 whenever the program could be
  // started, even if it failed.
  std::printf("{\"status\":%lu}\n", status);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "dialog") return dialog(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "window") return window(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "resources") return resources(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "detached") return detached(argv[2]);
  // Goes to standard error, which keeps standard output for JSON. Status 2 sets wrong usage apart
  // from the 1 of a missing window or file.
  std::fprintf(stderr,
               "usage: win32-probe dialog TITLE | window TITLE | resources FILE | "
               "detached PROGRAM\n");
  return 2;
}
