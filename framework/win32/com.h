/*
 * Adapts plain callables to the callback objects WebView2 expects, so that backend code can pass a
 * lambda wherever the engine takes a handler interface. A call to handler() deduces the parameter
 * list from the interface's own Invoke, picks the matching HandlerOf specialization and returns a
 * counted object holding the callable. When the engine later calls Invoke, the arguments go
 * straight to that callable and its HRESULT goes back. The interface list comes first, in the
 * namespace that iid_of belongs to.
 */
#pragma once

// COM as the WebView2 backend uses it: framework/os/win32/com.h, the IIDs of the SDK's
// interfaces the backend uses (each named once, below), and handler objects made from lambdas.

#include <functional>
#include <string>
#include <utility>

#include "WebView2.h"
#include "framework/os/win32/com.h"

namespace fw::os {

// COM gives each numbered interface an IID of its own, so the entry for ICoreWebView2 does not
// cover ICoreWebView2_4.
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

}  // namespace fw::os

namespace fw::win32 {

using os::co_task_copy;
using os::ComObject;
using os::ComPtr;
using os::CoTaskString;
using os::iid_of;
using os::make_com;

namespace detail {

// Left undefined on purpose: an interface whose Invoke has another shape than the one below stops
// at compile time.
template <class Handler, class Method>
struct HandlerOf;

// Takes the signature apart. For ICoreWebView2StateChangedEventHandler, Args becomes
// ICoreWebView2DownloadOperation* and IUnknown*. The calling convention is part of the matched
// type, and Owner is deduced apart from Handler, so an Invoke inherited from a base interface
// would match too.
template <class Handler, class Owner, class... Args>
struct HandlerOf<Handler, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> {
  class Type final : public ComObject<Handler> {
   public:
    // The callable must be copyable, as std::function requires; a lambda that captures a
    // unique_ptr does not compile.
    explicit Type(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
      // Nothing may unwind into the engine.
      try {
        // Interface pointers among the arguments are borrowed for the call, by COM's rule; a
        // callable that keeps one must take its own reference.
        return invoke_(args...);
      } catch (...) {
        // The engine sees only this code; what was thrown is lost.
        return E_UNEXPECTED;
      }
    }

   private:
    // Captures live until the last reference to the object is released, which can be after the
    // window they point to has gone. The download handlers therefore capture a weak_ptr beside
    // this and test it first.
    std::function<HRESULT(Args...)> invoke_;
  };
};

}  // namespace detail

// A handler object (an event's or a completion's) whose Invoke calls invoke.
template <class Handler, class Invoke>
ComPtr<Handler> handler(Invoke&& invoke) {
  using Type = typename detail::HandlerOf<Handler, decltype(&Handler::Invoke)>::Type;
  // An lvalue callable is copied and an rvalue moved, so one lambda can serve two handlers, as in
  // the download code. The caller owns the returned reference; passing .get() of the temporary
  // works because the engine adds its own reference before the temporary is released.
  return make_com<Type>(std::forward<Invoke>(invoke));
}

// An HRESULT as the one-line texts show it: "0x80070002".
std::string hresult_text(HRESULT result);

}  // namespace fw::win32
