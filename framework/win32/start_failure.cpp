// A start-up failure where someone sees it. tavlin.exe is a windowed program: started from the
// Start menu or Explorer it has no standard error stream, and its one line would reach nobody.
// The line stays (and status 101); when the stream goes nowhere it is written to the console of
// the program that started this one, if any, and otherwise shown in a message box.

#include <string>

#include "framework/os/win32/wide.h"
#include "framework/win32/app_state.h"

namespace fw::win32 {
namespace {

// The stream was given to the program (a file, a pipe, a console, or NUL on purpose).
bool standard_error_taken() {
  const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
  return stream != nullptr && stream != INVALID_HANDLE_VALUE &&
         GetFileType(stream) != FILE_TYPE_UNKNOWN;
}

bool write_to_parent_console(const std::wstring& line) {
  if (AttachConsole(ATTACH_PARENT_PROCESS) == FALSE) return false;
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  // The console's prompt is already on the line the program was started from.
  const std::wstring text = L"\n" + line + L"\n";
  DWORD written = 0;
  const bool wrote = WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written,
                                   nullptr) != FALSE;
  CloseHandle(console);
  return wrote;
}

// The program's own name, for the box's title.
std::wstring program_name() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length);
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) {
    name.erase(0, slash + 1);
  }
  if (const auto dot = name.rfind(L'.'); dot != std::wstring::npos) name.erase(dot);
  return name;
}

}  // namespace

void show_start_failure(std::string_view message) {
  if (standard_error_taken()) return;
  const std::wstring line = os::to_wide(message);
  if (write_to_parent_console(line)) return;
  MessageBoxW(nullptr, line.c_str(), program_name().c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace fw::win32
