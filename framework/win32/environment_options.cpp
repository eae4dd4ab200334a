// The environment options and custom scheme registrations as COM objects of the framework's own:
// the SDK's ready-made classes (WebView2EnvironmentOptions.h) need WRL, which mingw-w64 lacks.
// The runtime reads them while it makes the environment; strings go out as CoTaskMem copies.

#include <string>
#include <utility>
#include <vector>

#include "framework/bridge/wire.h"
#include "framework/desktop/error_page.h"
#include "framework/os/win32/wide.h"
#include "framework/win32/app_state.h"

namespace fw::win32 {
namespace {

// One custom scheme as the runtime reads it. The name is fixed at construction, while the origins
// and both flags can be replaced through their setters. Strings leave as copies, so the caller
// never holds a pointer into this object.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration(std::wstring name, std::vector<std::wstring> allowed_origins)
      : name_(std::move(name)), allowed_origins_(std::move(allowed_origins)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    return co_task_copy(name_, name);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = treat_as_secure_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    treat_as_secure_ = value;
    return S_OK;
  }
  // The caller receives a CoTaskMem array of CoTaskMem strings and frees each string, then the
  // array. With the single origin "*" the count is 1; with no origins the call still succeeds,
  // with count 0 and a null list.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    // Both outputs are already cleared here, so an empty list or a failure further down never
    // leaves the caller a stray pointer or count.
    if (allowed_origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(allowed_origins_.size() * sizeof(LPWSTR)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < allowed_origins_.size(); ++i) {
      if (const HRESULT copied = co_task_copy(allowed_origins_[i], &list[i]); FAILED(copied)) {
        // Only the entries before i hold strings. If the copy at i = 2 fails, entries 0 and 1 are
        // freed, then the array; the rest of the array was never filled.
        for (std::size_t j = 0; j < i; ++j)
          CoTaskMemFree(list[j]);
        CoTaskMemFree(list);
        return copied;
      }
    }
    *count = static_cast<UINT32>(allowed_origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    // A null list is accepted with count 0, and the assignment below then empties the origins.
    if (count > 0 && origins == nullptr) return E_POINTER;
    allowed_origins_.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = has_authority_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    has_authority_ = value;
    return S_OK;
  }

 private:
  std::wstring name_;
  std::vector<std::wstring> allowed_origins_;
  // Both schemes are reached from https pages without counting as mixed content, and both
  // have a host ("ipc://localhost/", "app-error://page/").
  BOOL treat_as_secure_ = TRUE;
  BOOL has_authority_ = TRUE;
};

// Each use defines the getter and setter of one property over a member of the same name plus an
// underscore: Language works on Language_. The name must match the interface's method exactly, or
// override fails to compile. The getter hands out a copy, and a null given to the setter is stored
// as an empty string.
#define FW_STRING_PROPERTY(Name)                                 \
  HRESULT STDMETHODCALLTYPE get_##Name(LPWSTR* value) override { \
    return co_task_copy(Name##_, value);                         \
  }                                                              \
  HRESULT STDMETHODCALLTYPE put_##Name(LPCWSTR value) override { \
    Name##_ = value != nullptr ? value : L"";                    \
    return S_OK;                                                 \
  }
#define FW_BOOL_PROPERTY(Name)                                 \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    if (value == nullptr) return E_POINTER;                    \
    *value = Name##_;                                          \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    Name##_ = value;                                           \
    return S_OK;                                               \
  }

// One object answers for seven option interfaces, so the settings the runtime reads through any of
// them come from the same members. To support a further interface, add it to this list and
// implement its methods here.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions2,
                       ICoreWebView2EnvironmentOptions3, ICoreWebView2EnvironmentOptions4,
                       ICoreWebView2EnvironmentOptions5, ICoreWebView2EnvironmentOptions6,
                       ICoreWebView2EnvironmentOptions8> {
 public:
  EnvironmentOptions() = default;

  FW_STRING_PROPERTY(AdditionalBrowserArguments)
  FW_STRING_PROPERTY(Language)
  FW_STRING_PROPERTY(TargetCompatibleBrowserVersion)
  FW_BOOL_PROPERTY(AllowSingleSignOnUsingOSPrimaryAccount)
  FW_BOOL_PROPERTY(ExclusiveUserDataFolderAccess)
  FW_BOOL_PROPERTY(IsCustomCrashReportingEnabled)
  FW_BOOL_PROPERTY(EnableTrackingPrevention)
  FW_BOOL_PROPERTY(AreBrowserExtensionsEnabled)

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    if (schemes_.empty()) return S_OK;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      list[i] = schemes_[i].get();
      // The caller releases each pointer it receives. Without this extra reference, that release
      // would use up the one schemes_ holds.
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    if (count > 0 && registrations == nullptr) return E_POINTER;
    // The new list replaces the old one rather than adding to it. Each registration is retained,
    // so the caller may drop its own pointers after the call.
    schemes_.clear();
    for (UINT32 i = 0; i < count; ++i)
      schemes_.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::retain(registrations[i]));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override {
    if (value == nullptr) return E_POINTER;
    *value = scroll_bar_style_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) override {
    scroll_bar_style_ = value;
    return S_OK;
  }

 private:
  // The macros above build these names by pasting, so a member cannot be renamed apart from its
  // property.
  std::wstring AdditionalBrowserArguments_;
  std::wstring Language_;
  // The runtime version this SDK was made for, from its own header (see cmake/windows.cmake).
  std::wstring TargetCompatibleBrowserVersion_ = TAVLIN_WEBVIEW2_TARGET_VERSION;
  // These values stand wherever environment_options sets nothing; of the five flags it sets only
  // the one for browser extensions.
  BOOL AllowSingleSignOnUsingOSPrimaryAccount_ = FALSE;
  BOOL ExclusiveUserDataFolderAccess_ = FALSE;
  BOOL IsCustomCrashReportingEnabled_ = FALSE;
  BOOL EnableTrackingPrevention_ = TRUE;
  BOOL AreBrowserExtensionsEnabled_ = FALSE;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
  COREWEBVIEW2_SCROLLBAR_STYLE scroll_bar_style_ = COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT;
};

#undef FW_STRING_PROPERTY
#undef FW_BOOL_PROPERTY

// Joins the window's own arguments and its proxy into one command line: "--x" with proxy P gives
// "--x --proxy-server=P". With neither, the result is empty.
std::wstring browser_arguments(const WindowDefinition& definition) {
  std::string arguments = definition.additional_browser_args.value_or("");
  if (definition.proxy_url) {
    // The space goes in only after existing arguments, so a proxy alone starts the line.
    if (!arguments.empty()) arguments += ' ';
    arguments += "--proxy-server=" + *definition.proxy_url;
  }
  return os::to_wide(arguments);
}

}  // namespace

// Builds a fresh object per call. AppState::with_environment calls it only when a folder's
// environment is first made, so a later window sharing that folder does not get its own arguments,
// proxy or scroll bars.
ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const WindowDefinition& definition) {
  auto options = make_com<EnvironmentOptions>();
  // The setter copies the text, so the temporary string may end with this statement. The setters
  // used here return S_OK on every path, hence the ignored results.
  static_cast<void>(options->put_AdditionalBrowserArguments(browser_arguments(definition).c_str()));
  static_cast<void>(options->put_AreBrowserExtensionsEnabled(
      definition.browser_extensions_enabled ? TRUE : FALSE));
  // Any other style leaves the member at the engine's default.
  if (definition.scroll_bar_style == ScrollBarStyle::fluent_overlay) {
    static_cast<void>(options->put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY));
  }
  // Pages of any origin may call the bridge's scheme; its access check decides, as on every
  // backend. The error page is the framework's: no page may fetch it.
  const std::wstring any = L"*";
  const auto bridge =
      make_com<SchemeRegistration>(os::to_wide(bridge::kScheme), std::vector<std::wstring>{any});
  const auto error_page = make_com<SchemeRegistration>(os::to_wide(desktop::kErrorPageScheme),
                                                       std::vector<std::wstring>{});
  // The array only borrows the pointers; the options object takes its own references before the
  // two locals go. The count passed below must match the array's length.
  ICoreWebView2CustomSchemeRegistration* schemes[] = {bridge.get(), error_page.get()};
  static_cast<void>(options->SetCustomSchemeRegistrations(2, schemes));
  return ComPtr<ICoreWebView2EnvironmentOptions>(options);
}

}  // namespace fw::win32
