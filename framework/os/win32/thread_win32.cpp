#include <windows.h>

#include <memory>
#include <string>

#include "framework/os/system_error.h"
#include "framework/os/thread.h"
#include "framework/os/win32/wide.h"

namespace fw {
namespace {

DWORD WINAPI trampoline(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return 0;
}

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// For debuggers only. Windows 10 1607 has it; looked up so that an older system (or a wine
// without it) still runs the thread.
void name_thread(HANDLE thread, const std::string& name) {
  using SetThreadDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): GetProcAddress's contract
  const auto set = reinterpret_cast<SetThreadDescription>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set == nullptr) return;
  set(thread, os::to_wide(name).c_str());
}

}  // namespace

Expected<void> run_on_thread(std::size_t stack_size, const std::string& name,
                             std::function<void()> body) {
  // The size is address space reserved for the stack, committed as the stack grows, as on Linux.
  const OwnedHandle thread(CreateThread(nullptr, stack_size, &trampoline, &body,
                                        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return system_error(static_cast<int>(GetLastError()));
  name_thread(thread.get(), name);
  WaitForSingleObject(thread.get(), INFINITE);
  return {};
}

}  // namespace fw
