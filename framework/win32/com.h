#pragma once

// COM as the WebView2 backend uses it: an owning interface pointer, strings the callee
// allocated, a small reference-counted base for the framework's own COM objects, and handler
// objects made from lambdas. mingw-w64 has no __uuidof for the SDK's interfaces, so each
// interface used here names its IID once, below.

#include <objbase.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "WebView2.h"

namespace fw::win32 {

// The IID of a COM interface the backend uses.
template <class Interface>
inline constexpr const IID* iid_of = nullptr;

#define FW_COM_INTERFACE(Interface) \
  template <>                       \
  inline constexpr const IID* iid_of<Interface> = &IID_##Interface;

FW_COM_INTERFACE(IUnknown)
FW_COM_INTERFACE(ICoreWebView2)
FW_COM_INTERFACE(ICoreWebView2_4)
FW_COM_INTERFACE(ICoreWebView2_11)
FW_COM_INTERFACE(ICoreWebView2Controller)
FW_COM_INTERFACE(ICoreWebView2Controller2)
FW_COM_INTERFACE(ICoreWebView2Environment)
FW_COM_INTERFACE(ICoreWebView2Environment10)
FW_COM_INTERFACE(ICoreWebView2Settings)
FW_COM_INTERFACE(ICoreWebView2Settings2)
FW_COM_INTERFACE(ICoreWebView2Settings3)
FW_COM_INTERFACE(ICoreWebView2Settings4)
FW_COM_INTERFACE(ICoreWebView2Settings5)
FW_COM_INTERFACE(ICoreWebView2ControllerOptions)
FW_COM_INTERFACE(ICoreWebView2EnvironmentOptions)
FW_COM_INTERFACE(ICoreWebView2EnvironmentOptions2)
FW_COM_INTERFACE(ICoreWebView2EnvironmentOptions3)
FW_COM_INTERFACE(ICoreWebView2EnvironmentOptions4)
FW_COM_INTERFACE(ICoreWebView2EnvironmentOptions5)
FW_COM_INTERFACE(ICoreWebView2EnvironmentOptions6)
FW_COM_INTERFACE(ICoreWebView2EnvironmentOptions8)
FW_COM_INTERFACE(ICoreWebView2CustomSchemeRegistration)
FW_COM_INTERFACE(ICoreWebView2NavigationCompletedEventArgs2)
FW_COM_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs2)
FW_COM_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs3)
FW_COM_INTERFACE(ICoreWebView2FrameInfo)
FW_COM_INTERFACE(ICoreWebView2FrameInfo2)
FW_COM_INTERFACE(ICoreWebView2AcceleratorKeyPressedEventArgs2)
FW_COM_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
FW_COM_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
FW_COM_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
FW_COM_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler)
FW_COM_INTERFACE(ICoreWebView2NavigationStartingEventHandler)
FW_COM_INTERFACE(ICoreWebView2NavigationCompletedEventHandler)
FW_COM_INTERFACE(ICoreWebView2SourceChangedEventHandler)
FW_COM_INTERFACE(ICoreWebView2ContentLoadingEventHandler)
FW_COM_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler)
FW_COM_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler)
FW_COM_INTERFACE(ICoreWebView2ProcessFailedEventHandler)
FW_COM_INTERFACE(ICoreWebView2PermissionRequestedEventHandler)
FW_COM_INTERFACE(ICoreWebView2ScriptDialogOpeningEventHandler)
FW_COM_INTERFACE(ICoreWebView2DocumentTitleChangedEventHandler)
FW_COM_INTERFACE(ICoreWebView2WindowCloseRequestedEventHandler)
FW_COM_INTERFACE(ICoreWebView2AcceleratorKeyPressedEventHandler)
FW_COM_INTERFACE(ICoreWebView2DownloadStartingEventHandler)
FW_COM_INTERFACE(ICoreWebView2BytesReceivedChangedEventHandler)
FW_COM_INTERFACE(ICoreWebView2StateChangedEventHandler)
FW_COM_INTERFACE(ICoreWebView2ContextMenuRequestedEventHandler)
FW_COM_INTERFACE(ICoreWebView2ServerCertificateErrorDetectedEventHandler)
FW_COM_INTERFACE(ICoreWebView2_14)
FW_COM_INTERFACE(ICoreWebView2Deferral)
FW_COM_INTERFACE(ICoreWebView2NavigationStartingEventArgs)
FW_COM_INTERFACE(ICoreWebView2NavigationCompletedEventArgs)
FW_COM_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs)
FW_COM_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs)
FW_COM_INTERFACE(ICoreWebView2WebResourceRequest)
FW_COM_INTERFACE(ICoreWebView2WebResourceResponse)
FW_COM_INTERFACE(ICoreWebView2HttpRequestHeaders)
FW_COM_INTERFACE(ICoreWebView2ProcessFailedEventArgs)
FW_COM_INTERFACE(ICoreWebView2_22)
FW_COM_INTERFACE(ICoreWebView2PermissionRequestedEventArgs)
FW_COM_INTERFACE(ICoreWebView2PermissionRequestedEventArgs2)
FW_COM_INTERFACE(ICoreWebView2PermissionRequestedEventArgs3)
FW_COM_INTERFACE(ICoreWebView2ScriptDialogOpeningEventArgs)
FW_COM_INTERFACE(ICoreWebView2ContentLoadingEventArgs)
FW_COM_INTERFACE(ICoreWebView2ContextMenuRequestedEventArgs)
FW_COM_INTERFACE(ICoreWebView2ContextMenuItemCollection)
FW_COM_INTERFACE(ICoreWebView2ContextMenuItem)
FW_COM_INTERFACE(ICoreWebView2DownloadStartingEventArgs)
FW_COM_INTERFACE(ICoreWebView2DownloadOperation)

#undef FW_COM_INTERFACE

// An owning pointer to a COM interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): as a null pointer converts
  // Takes over a reference the caller holds.
  static ComPtr adopt(T* pointer) {
    ComPtr owned;
    owned.pointer_ = pointer;
    return owned;
  }
  // Takes a reference of its own.
  static ComPtr retain(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }

  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  template <class U>
  ComPtr(ComPtr<U> other)  // NOLINT(google-explicit-constructor): as pointers convert upwards
      : pointer_(other.detach()) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  bool operator==(const ComPtr& other) const { return pointer_ == other.pointer_; }

  // For an out parameter: drops what is held, and is filled by the callee.
  T** put() {
    reset();
    return &pointer_;
  }
  void reset() {
    if (T* held = std::exchange(pointer_, nullptr)) held->Release();
  }
  T* detach() { return std::exchange(pointer_, nullptr); }

  // The object's interface U, or null when it has none.
  template <class U>
  ComPtr<U> as() const {
    static_assert(iid_of<U> != nullptr, "name the interface's IID in com.h");
    ComPtr<U> other;
    if (pointer_ != nullptr &&
        FAILED(pointer_->QueryInterface(*iid_of<U>, reinterpret_cast<void**>(other.put())))) {
      other.reset();
    }
    return other;
  }

 private:
  T* pointer_ = nullptr;
};

// A string a COM callee allocated with CoTaskMemAlloc.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text_); }
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  const wchar_t* get() const { return text_; }
  std::wstring_view view() const { return text_ != nullptr ? text_ : L""; }

 private:
  LPWSTR text_ = nullptr;
};

// A copy of text for a COM caller, which frees it with CoTaskMemFree.
HRESULT co_task_copy(std::wstring_view text, LPWSTR* out);

// The base of the framework's own COM objects: reference counting and QueryInterface for the
// interfaces listed. Made only through make_com.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;  // NOLINT(cppcoreguidelines-owning-memory): COM's own rule
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      static_cast<void>(((IsEqualIID(iid, *iid_of<Interfaces>) &&
                          (*object = static_cast<Interfaces*>(this), true)) ||
                         ...));
    }
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  std::atomic<ULONG> references_{1};
};

// A new COM object of the framework's own, held by its only reference.
template <class T, class... Args>
ComPtr<T> make_com(Args&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));  // NOLINT: released by COM
}

namespace detail {

template <class Handler, class Method>
struct HandlerOf;

template <class Handler, class Owner, class... Args>
struct HandlerOf<Handler, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> {
  class Type final : public ComObject<Handler> {
   public:
    explicit Type(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
      // Nothing may unwind into the engine.
      try {
        return invoke_(args...);
      } catch (...) {
        return E_UNEXPECTED;
      }
    }

   private:
    std::function<HRESULT(Args...)> invoke_;
  };
};

}  // namespace detail

// A handler object (an event's or a completion's) whose Invoke calls invoke.
template <class Handler, class Invoke>
ComPtr<Handler> handler(Invoke&& invoke) {
  using Type = typename detail::HandlerOf<Handler, decltype(&Handler::Invoke)>::Type;
  return make_com<Type>(std::forward<Invoke>(invoke));
}

// An HRESULT as the one-line texts show it: "0x80070002".
std::string hresult_text(HRESULT result);

}  // namespace fw::win32
