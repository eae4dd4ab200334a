/*
 * Supplies do-nothing base classes from which a fake browser control can be assembled, so that a
 * test class writes just the methods its scenario needs. Each class overrides what its interface
 * adds to IUnknown, inherited interface versions included, and leaves QueryInterface, AddRef and
 * Release pure, so none can be instantiated until a derived class supplies those three. The bodies
 * hold no state: a failure code comes back at once, out parameters stay unwritten, and handlers
 * are neither kept nor called. The objects form a chain from environment to controller to web view
 * to settings and event arguments, and a link works only once a derived class overrides the method
 * that hands out the next object.
 */
#pragma once

// Every method of the WebView2 interfaces the test double stands in for, answering E_NOTIMPL:
// the double overrides only what the backend calls. The declarations are WebView2.h's; COM
// interfaces never change once published, so these stay right for every later SDK.

#include "WebView2.h"

namespace webview2_double {

// clang-format off
class StubICoreWebView2Environment : public ICoreWebView2Environment {
 public:
  // Creation is asynchronous in this API: the controller arrives through the handler, not through
  // a return value. This body fails synchronously and never invokes the handler, so code that
  // ignores the HRESULT and waits for the callback would wait forever. An override that returns
  // S_OK takes on the duty of calling the handler, at once or later, with either a controller or
  // an error code.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND /*parentWindow*/, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler * /*handler*/) override { return E_NOTIMPL; }
  // This is the factory for the response object that a WebResourceRequested handler passes to
  // put_Response. Until it is overridden, response is left as the caller set it, so a caller must
  // test the HRESULT before using the pointer. An override that hands out an object must give the
  // caller its own reference, as COM requires for interface out parameters.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream * /*content*/, int /*statusCode*/, LPCWSTR /*reasonPhrase*/, LPCWSTR /*headers*/, ICoreWebView2WebResourceResponse ** /*response*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR * /*versionInfo*/) override { return E_NOTIMPL; }
  // The add_ and remove_ pairs throughout these classes work alike: add_ takes no reference on the
  // handler and writes no token, and remove_ ignores the token it gets. A derived class that wants
  // to raise an event has to override add_, hold a reference to the handler and fill in the token.
  // It should then override the matching remove_ too, or the handler stays registered after the
  // caller has tried to drop it.
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
};

// The controller is the window-side half of a web view: visibility, bounds, zoom, focus and parent
// window live here, while page content is reached through get_CoreWebView2. Nothing links the
// properties to one another, so a value given to a put_ method does not come back from its get_
// method unless a derived class stores it and overrides both.
class StubICoreWebView2Controller : public ICoreWebView2Controller {
 public:
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL * /*isVisible*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL /*isVisible*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT * /*bounds*/) override { return E_NOTIMPL; }
  // RECT is passed by value here and by pointer in get_Bounds. An override that records the
  // rectangle can therefore copy the argument without worrying about the lifetime of the caller's
  // variable.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT /*bounds*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double * /*zoomFactor*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double /*zoomFactor*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  // Sets in one call what put_Bounds and put_ZoomFactor set separately. The three bodies are
  // independent, so a derived class that records bounds by overriding put_Bounds alone does not
  // see a change made through this method.
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT /*bounds*/, double /*zoomFactor*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON /*reason*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  // GotFocus and LostFocus take the same handler interface, so the handler type does not tell the
  // two events apart. A derived class that keeps both has to store them in separate places to
  // raise the right one.
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND * /*parentWindow*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND /*parentWindow*/) override { return E_NOTIMPL; }
  // The empty parameter list means the same as void in C++, so this still overrides the method
  // declared in the header. The same form is used for the other methods without arguments.
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged( /*void*/) override { return E_NOTIMPL; }
  // Because this reports failure and releases nothing, a derived class that models shutdown must
  // override it and drop the handlers and web view it holds. Handlers often hold references back
  // to their owner, and such a cycle keeps the objects alive if nobody breaks it.
  HRESULT STDMETHODCALLTYPE Close( /*void*/) override { return E_NOTIMPL; }
  // The out parameter has the type of the first interface version, ICoreWebView2, although the
  // matching stub below implements ICoreWebView2_11. A caller that needs the later methods has to
  // ask the returned object through QueryInterface, so the derived web view must recognise the
  // IIDs it means to support, and each successful query must add a reference.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2 ** /*coreWebView2*/) override { return E_NOTIMPL; }
};

// ICoreWebView2_11 derives from ICoreWebView2_10 and so on down to ICoreWebView2, so one class has
// to override the methods of all eleven versions or it stays abstract for more than the IUnknown
// methods. The inheritance is single, which lets one object pointer serve for each version in the
// chain. Which versions a caller can actually obtain is decided by the QueryInterface of the
// derived class: refusing a later IID imitates an older runtime.
class StubICoreWebView2_11 : public ICoreWebView2_11 {
 public:
  // A host usually fetches the settings right after it gets the web view and changes several of
  // them. Without an override here the settings object is unreachable, even if a class derived
  // from StubICoreWebView2Settings exists.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings ** /*settings*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR * /*uri*/) override { return E_NOTIMPL; }
  // No navigation is started and no event follows. A derived class that accepts the call has to
  // raise NavigationStarting, ContentLoading and NavigationCompleted itself, in that order, if the
  // code under test relies on them.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR /*uri*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR /*htmlContent*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  // Frame navigations use the same handler interface as NavigationStarting, and
  // FrameNavigationCompleted below likewise shares its handler type with NavigationCompleted. One
  // event argument class can therefore serve both, but the registrations must be kept apart, or a
  // frame's navigation would be reported as that of the main page.
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  // The script is not stored and the completed handler, which would deliver the script's id, is
  // not called. That id is what RemoveScriptToExecuteOnDocumentCreated expects, so a derived class
  // that supports removal has to override both methods and agree with itself on the ids.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR /*javaScript*/, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler * /*handler*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR /*id*/) override { return E_NOTIMPL; }
  // The script result travels as JSON text through the handler, and the HRESULT returned here says
  // only whether the request was accepted. As written, the request is refused and the handler
  // stays uncalled.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR /*javaScript*/, ICoreWebView2ExecuteScriptCompletedHandler * /*handler*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT /*imageFormat*/, IStream * /*imageStream*/, ICoreWebView2CapturePreviewCompletedHandler * /*handler*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reload( /*void*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR /*webMessageAsJson*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR /*webMessageAsString*/) override { return E_NOTIMPL; }
  // Messages from the page arrive through this event, while the two PostWebMessage methods above
  // carry messages the other way. Overriding one direction does nothing for the other.
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler * /*handler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR /*methodName*/, LPCWSTR /*parametersAsJson*/, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler * /*handler*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32 * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL * /*canGoBack*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL * /*canGoForward*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack( /*void*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward( /*void*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR /*eventName*/, ICoreWebView2DevToolsProtocolEventReceiver ** /*receiver*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop( /*void*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  // Strings returned through LPWSTR out parameters belong to the caller, who frees them with
  // CoTaskMemFree. An override must therefore allocate a new copy with CoTaskMemAlloc on each
  // call; returning a literal or a pointer into a std::wstring would make the caller free memory
  // that did not come from that allocator. The same holds for the other LPWSTR getters in these
  // classes.
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR * /*title*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR /*name*/, VARIANT * /*object*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR /*name*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow( /*void*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL * /*containsFullScreenElement*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  // The const applies to the by-value parameters themselves, which C++ leaves out of the
  // function's signature, so an override written without it would match as well. The real control
  // raises WebResourceRequested only for requests that match an added filter; here neither filter
  // nor handler is remembered, so a derived class that wants this behaviour must record the
  // filters and compare against them before raising the event.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR /*uri*/, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT /*resourceContext*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR /*uri*/, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT /*resourceContext*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  // The methods up to get_Environment come from ICoreWebView2_2. They are required here because
  // the later interface inherits them, not because a caller must use them.
  HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest * /*request*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager ** /*cookieManager*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment ** /*environment*/) override { return E_NOTIMPL; }
  // ICoreWebView2_3 starts here and runs to ClearVirtualHostNameToFolderMapping. Suspension
  // reports its outcome through the handler, so a derived class that accepts TrySuspend should
  // call the handler and keep get_IsSuspended and Resume in step with the result.
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler * /*handler*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resume( /*void*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL * /*isSuspended*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR /*hostName*/, LPCWSTR /*folderPath*/, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND /*accessKind*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR /*hostName*/) override { return E_NOTIMPL; }
  // ICoreWebView2_4 adds this event and DownloadStarting. The next three versions are small:
  // client certificates in version 5, the task manager window in 6 and PrintToPdf in 7.
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(ICoreWebView2ClientCertificateRequestedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow( /*void*/) override { return E_NOTIMPL; }
  // The outcome of printing comes through the handler, so an override that returns S_OK without
  // calling it leaves the caller waiting.
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR /*ResultFilePath*/, ICoreWebView2PrintSettings * /*printSettings*/, ICoreWebView2PrintToPdfCompletedHandler * /*handler*/) override { return E_NOTIMPL; }
  // ICoreWebView2_8 covers muting and audio playback. A derived class that stores the value in
  // put_IsMuted also has to raise IsMutedChanged itself, because no code here connects the setter
  // to the event.
  HRESULT STDMETHODCALLTYPE add_IsMutedChanged(ICoreWebView2IsMutedChangedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(ICoreWebView2IsDocumentPlayingAudioChangedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL * /*value*/) override { return E_NOTIMPL; }
  // ICoreWebView2_9 covers the default download dialog, from this event to
  // put_DefaultDownloadDialogMargin. Opening or closing the dialog changes no state here, so
  // get_IsDefaultDownloadDialogOpen does not follow those calls.
  HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler * /*handler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog( /*void*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog( /*void*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT /*value*/) override { return E_NOTIMPL; }
  // This event is the whole of ICoreWebView2_10. The methods after it, the session form of the
  // DevTools call and the context menu event, belong to ICoreWebView2_11.
  HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(ICoreWebView2BasicAuthenticationRequestedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  // Takes the same completed handler type as CallDevToolsProtocolMethod but adds a session id. The
  // two are separate virtual methods, so an override of one does not intercept calls to the other.
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(LPCWSTR /*sessionId*/, LPCWSTR /*methodName*/, LPCWSTR /*parametersAsJson*/, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler * /*handler*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
};

// Holds the nine on/off settings of the first settings interface, each as a get_ and put_ pair.
// Because the setters fail, host code that treats a failed setting as fatal stops at its first
// put_ call. A derived class has to override each setter that such code uses, even if the test has
// no interest in the value.
class StubICoreWebView2Settings : public ICoreWebView2Settings {
 public:
  // BOOL is an integer type and the result is not written. For example, a caller that starts with
  // BOOL on = TRUE and ignores the HRESULT still sees TRUE afterwards, which is its own initial
  // value and not a setting. E_NOTIMPL is 0x80004001, with the top bit set, so FAILED() is true
  // for it.
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL * /*isScriptEnabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL /*isScriptEnabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL * /*isWebMessageEnabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL /*isWebMessageEnabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL * /*areDefaultScriptDialogsEnabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL /*areDefaultScriptDialogsEnabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL * /*isStatusBarEnabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL /*isStatusBarEnabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL * /*areDevToolsEnabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL /*areDevToolsEnabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL * /*enabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL /*enabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL * /*allowed*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL /*allowed*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL * /*enabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL /*enabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL * /*enabled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL /*enabled*/) override { return E_NOTIMPL; }
};

// Arguments for an event raised before a navigation goes ahead. The handler answers by calling
// put_Cancel on this object, so whoever raises the event must read the stored value back after the
// handler returns. That needs an override of put_Cancel that keeps the value.
class StubICoreWebView2NavigationStartingEventArgs : public ICoreWebView2NavigationStartingEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR * /*uri*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL * /*isUserInitiated*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL * /*isRedirected*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders ** /*requestHeaders*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL * /*cancel*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL /*cancel*/) override { return E_NOTIMPL; }
  // The id ties together the starting, content loading and completed events of one navigation.
  // Derived classes should return the same number from all three argument types, or code that
  // matches events by id will treat them as different navigations.
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64 * /*navigationId*/) override { return E_NOTIMPL; }
};

// Reports how a navigation ended. get_IsSuccess and get_WebErrorStatus are independent here, so a
// derived class has to keep them consistent: a failed navigation needs FALSE from the first and a
// fitting error status from the second.
class StubICoreWebView2NavigationCompletedEventArgs : public ICoreWebView2NavigationCompletedEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL * /*isSuccess*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS * /*webErrorStatus*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64 * /*navigationId*/) override { return E_NOTIMPL; }
};

class StubICoreWebView2ContentLoadingEventArgs : public ICoreWebView2ContentLoadingEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64 * /*value*/) override { return E_NOTIMPL; }
};

// Combines three interface versions: the original arguments, get_Name from version 2 and
// get_OriginalSourceFrameInfo from version 3. The event handler receives the first version's type,
// so the later two methods are reached through QueryInterface on the derived object.
class StubICoreWebView2NewWindowRequestedEventArgs3 : public ICoreWebView2NewWindowRequestedEventArgs3 {
 public:
  // The overrides for the later versions stand before those of the base interface. This does no
  // harm, since the vtable slot of each method is fixed by the interface that declares it, not by
  // the order of overrides here.
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo ** /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR * /*uri*/) override { return E_NOTIMPL; }
  // Accepts the base ICoreWebView2 type, so a pointer to a class derived from StubICoreWebView2_11
  // converts implicitly. An override that keeps the pointer beyond the call must add a reference
  // to it.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2 * /*newWindow*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2 ** /*newWindow*/) override { return E_NOTIMPL; }
  // Setting this to TRUE is how a handler tells the control not to open its own window. The
  // raising code can honour that only if an override stores the value for it to read after the
  // handler returns.
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL /*handled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL * /*handled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL * /*isUserInitiated*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral ** /*deferral*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures ** /*value*/) override { return E_NOTIMPL; }
};

// Describes one frame. The name and source come from the first version, and the parent, id and
// kind from ICoreWebView2FrameInfo2. get_OriginalSourceFrameInfo hands out the first version's
// type, so a caller must query for this one.
class StubICoreWebView2FrameInfo2 : public ICoreWebView2FrameInfo2 {
 public:
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR * /*value*/) override { return E_NOTIMPL; }
  // Lets a caller climb from a frame towards the main frame. Here the first step fails instead of
  // yielding a null parent, so a loop that treats failure and null differently takes its error
  // path. An override for a top frame should return S_OK and set the pointer to null.
  HRESULT STDMETHODCALLTYPE get_ParentFrameInfo(ICoreWebView2FrameInfo ** /*frameInfo*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32 * /*id*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FrameKind(COREWEBVIEW2_FRAME_KIND * /*kind*/) override { return E_NOTIMPL; }
};

// Carries a request to the handler and a substitute response back. A derived class needs
// get_Request to supply the first and put_Response, with its own reference to the object, to keep
// the second until the event has been dealt with.
class StubICoreWebView2WebResourceRequestedEventArgs : public ICoreWebView2WebResourceRequestedEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest ** /*request*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse ** /*response*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse * /*response*/) override { return E_NOTIMPL; }
  // A deferral lets a handler finish after it has returned. If an override hands one out, the
  // raising code must wait for Complete on it before it reads the response.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral ** /*deferral*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT * /*context*/) override { return E_NOTIMPL; }
};

// The URI, method and content can be both read and replaced, while the headers have a getter alone
// and are changed through the returned headers object. get_Headers must therefore hand out the
// live collection, not a copy, if changes are to be seen.
class StubICoreWebView2WebResourceRequest : public ICoreWebView2WebResourceRequest {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR * /*uri*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR /*uri*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR * /*method*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR /*method*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream ** /*content*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream * /*content*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders ** /*headers*/) override { return E_NOTIMPL; }
};

// GetHeader returns a single value as a string, while GetHeaders and GetIterator return iterators.
// These are separate methods over what should be one set of data, so a derived class that
// overrides several of them should answer from the same store.
class StubICoreWebView2HttpRequestHeaders : public ICoreWebView2HttpRequestHeaders {
 public:
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR /*name*/, LPWSTR * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR /*name*/, ICoreWebView2HttpHeadersCollectionIterator ** /*value*/) override { return E_NOTIMPL; }
  // Failure here does not mean that the header is absent. An override reports absence as S_OK with
  // FALSE in value.
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR /*name*/, BOOL * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR /*name*/, LPCWSTR /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR /*name*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator ** /*value*/) override { return E_NOTIMPL; }
};

// The object a host builds through CreateWebResourceResponse and gives to put_Response. The body
// is an IStream, which has a read position, so a test that reads the content twice has to rewind
// it in between.
class StubICoreWebView2WebResourceResponse : public ICoreWebView2WebResourceResponse {
 public:
  HRESULT STDMETHODCALLTYPE get_Content(IStream ** /*content*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream * /*content*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders ** /*headers*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int * /*statusCode*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int /*statusCode*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR * /*reasonPhrase*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR /*reasonPhrase*/) override { return E_NOTIMPL; }
};

// Offers the first version of the arguments, which has the failure kind and nothing else. A
// derived class should not answer QueryInterface for later versions with this object, since their
// methods have no slots in its vtable.
class StubICoreWebView2ProcessFailedEventArgs : public ICoreWebView2ProcessFailedEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND * /*value*/) override { return E_NOTIMPL; }
};

// Combines the original arguments with Handled from version 2 and SavesInProfile from version 3.
// The decision travels back through put_State, so the raising code must read it after the handler
// returns, or after the deferral completes if one was taken.
class StubICoreWebView2PermissionRequestedEventArgs3 : public ICoreWebView2PermissionRequestedEventArgs3 {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR * /*uri*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND * /*permissionKind*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL * /*isUserInitiated*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE * /*state*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE /*state*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral ** /*deferral*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL /*value*/) override { return E_NOTIMPL; }
};

// Serves alert, confirm, prompt and beforeunload dialogs, told apart by get_Kind. Accept stands
// for the OK button and put_ResultText supplies the text of a prompt; a handler that calls neither
// leaves the dialog cancelled, so a derived class should start from the not accepted state.
class StubICoreWebView2ScriptDialogOpeningEventArgs : public ICoreWebView2ScriptDialogOpeningEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR * /*uri*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND * /*kind*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR * /*message*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Accept( /*void*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR * /*defaultText*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR * /*resultText*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR /*resultText*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral ** /*deferral*/) override { return E_NOTIMPL; }
};

// Gives the handler the proposed menu, its target and its position. The handler can edit the item
// collection, or show a menu of its own and report the choice through put_SelectedCommandId
// together with put_Handled.
class StubICoreWebView2ContextMenuRequestedEventArgs : public ICoreWebView2ContextMenuRequestedEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection ** /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget ** /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Location(POINT * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32 * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral ** /*deferral*/) override { return E_NOTIMPL; }
};

// A mutable, index-based list of menu items. Indexes are not checked here, and a valid index fails
// with the same code as one out of range. An override should accept 0 to count - 1 for reading and
// removing, and also count itself for inserting, which appends: with three items, index 3 is good
// for an insert but not for a read.
class StubICoreWebView2ContextMenuItemCollection : public ICoreWebView2ContextMenuItemCollection {
 public:
  HRESULT STDMETHODCALLTYPE get_Count(UINT32 * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 /*index*/, ICoreWebView2ContextMenuItem ** /*value*/) override { return E_NOTIMPL; }
  // Removal shifts the later items down by one. Code that removes while walking the list has to go
  // from the last index to the first, or not advance after a removal, and an override must keep
  // get_Count in step for either to work.
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 /*index*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 /*index*/, ICoreWebView2ContextMenuItem * /*value*/) override { return E_NOTIMPL; }
};

// One menu entry, which may be a command, check box, radio button, separator or submenu according
// to get_Kind. IsEnabled and IsChecked are the properties that can be set; the rest are fixed when
// the item is made, so a derived class would normally take them in its constructor.
class StubICoreWebView2ContextMenuItem : public ICoreWebView2ContextMenuItem {
 public:
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32 * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Icon(IStream ** /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL * /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL * /*value*/) override { return E_NOTIMPL; }
  // Returns the same collection type that holds top-level items, which makes the menu a tree. An
  // item and its children collection should not hold references to each other in both directions,
  // as reference counting would never free them.
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection ** /*value*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_CustomItemSelected(ICoreWebView2CustomItemSelectedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
};

// Lets a handler cancel a download, redirect it to another path or suppress the default dialog.
// These are separate answers: Handled hides the dialog but does not stop the download, so the
// raising code has to look at Cancel on its own.
class StubICoreWebView2DownloadStartingEventArgs : public ICoreWebView2DownloadStartingEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation ** /*downloadOperation*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL * /*cancel*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL /*cancel*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR * /*resultFilePath*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR /*resultFilePath*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL * /*handled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL /*handled*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral ** /*deferral*/) override { return E_NOTIMPL; }
};

// Represents a running download, which outlives the event that announced it. A host that follows
// progress keeps its own reference to this object, so the derived class must not tie its lifetime
// to the event arguments.
class StubICoreWebView2DownloadOperation : public ICoreWebView2DownloadOperation {
 public:
  HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  // The event says that something changed but the new state is read through get_State. An override
  // that drives a download must therefore update the stored state before it calls the handler, or
  // the handler reads the old one.
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler * /*eventHandler*/, EventRegistrationToken * /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken /*token*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR * /*uri*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR * /*contentDisposition*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR * /*mimeType*/) override { return E_NOTIMPL; }
  // Byte counts are signed 64-bit values, so downloads above 4 GB fit. A progress calculation must
  // still check the HRESULT and a total of zero or less before it divides.
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64 * /*totalBytesToReceive*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64 * /*bytesReceived*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR * /*estimatedEndTime*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR * /*resultFilePath*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE * /*downloadState*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON * /*interruptReason*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Cancel( /*void*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Pause( /*void*/) override { return E_NOTIMPL; }
  // Works together with get_CanResume and get_State, but no code here links them. A derived class
  // that supports Pause and Resume should make all of them answer from one stored state.
  HRESULT STDMETHODCALLTYPE Resume( /*void*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanResume(BOOL * /*canResume*/) override { return E_NOTIMPL; }
};

// The object a GetDeferral override hands out. Its one job is to tell the raising code that the
// handler has finished, so a derived class usually needs some link back to the event it delays.
class StubICoreWebView2Deferral : public ICoreWebView2Deferral {
 public:
  // An override should mark the event as finished and let the raising code go on to read the
  // handler's answers. It should also tolerate a second call without finishing the event twice.
  HRESULT STDMETHODCALLTYPE Complete( /*void*/) override { return E_NOTIMPL; }
};

// clang-format on

}  // namespace webview2_double
