// WebView2Loader.dll, loaded at run time. mingw-w64 cannot link the SDK's static loader (an MSVC
// library), and an executable linked to the DLL's import library would not start at all
// without it: Windows' own error box, no line on stderr and no status 101. So the DLL is loaded
// from the executable's folder only, what it imports from System32 (never the current folder or
// PATH, where another file of that name could be planted), and both entry points are checked
// before anything is called;
// their types come from WebView2.h.

#include <memory>
#include <string>

#include "framework/os/win32/wide.h"
#include "framework/win32/app_state.h"

namespace fw::win32 {
namespace {

constexpr wchar_t kLoaderDll[] = L"WebView2Loader.dll";

struct LibraryDeleter {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Library = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryDeleter>;

template <class Function>
Function entry_point(HMODULE module, const char* name) {
  // GetProcAddress returns a generic function pointer; the real type is the header's.
  return reinterpret_cast<Function>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
      reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

Expected<const Loader*> Loader::get() {
  static const Expected<Loader> loaded = []() -> Expected<Loader> {
    // The flags also decide where the DLL's own imports are found (KERNEL32 statically; ADVAPI32,
    // SHELL32 and VERSION delay-loaded): those come from System32.
    static Library library(LoadLibraryExW(
        kLoaderDll, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!library) {
      return make_error("cannot load WebView2Loader.dll beside the program (error " +
                        std::to_string(GetLastError()) + ")");
    }
    Loader loader;
    loader.version_ =
        entry_point<VersionFunction>(library.get(), "GetAvailableCoreWebView2BrowserVersionString");
    loader.create_ =
        entry_point<CreateFunction>(library.get(), "CreateCoreWebView2EnvironmentWithOptions");
    if (loader.version_ == nullptr || loader.create_ == nullptr) {
      return make_error("WebView2Loader.dll lacks the entry points of the WebView2 SDK");
    }
    return loader;
  }();
  if (!loaded) return loaded.error();
  return &*loaded;
}

Expected<std::optional<std::wstring>> Loader::runtime_version() const {
  CoTaskString version;
  const HRESULT result = version_(nullptr, version.put());
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return std::optional<std::wstring>();
  if (FAILED(result)) {
    return make_error("cannot look for the WebView2 Runtime (HRESULT " + hresult_text(result) +
                      ")");
  }
  if (version.view().empty()) return std::optional<std::wstring>();
  return std::optional<std::wstring>(std::wstring(version.view()));
}

HRESULT Loader::create_environment(
    const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  return create_(nullptr, user_data_folder.c_str(), options, done);
}

EnvironmentMaker loader_environments(const Loader& loader) {
  return [&loader](const EnvironmentRequest& request,
                   ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done) {
    return loader.create_environment(request.user_data_folder, request.options.get(), done.get());
  };
}

}  // namespace fw::win32
