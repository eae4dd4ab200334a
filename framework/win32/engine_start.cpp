// A window's engine: its controller and web view made on the environment of its data folder,
// set up, and given the page scripts before anything loads; made again on a new environment
// when the browser process goes.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/bridge/page_scripts.h"
#include "framework/bridge/scheme_call.h"
#include "framework/os/win32/wide.h"
#include "framework/win32/web_window.h"

namespace fw::win32 {

void WebWindow::start_engine() {
  state_.with_environment(definition_, [this, alive = std::weak_ptr<bool>(alive_)](
                                           ICoreWebView2Environment* environment, HRESULT result) {
    if (!alive.expired()) on_environment(environment, result);
  });
}

void WebWindow::on_environment(ICoreWebView2Environment* environment, HRESULT result) {
  if (environment == nullptr) {
    engine_failed(result, "cannot start the WebView2 Runtime");
    return;
  }
  environment_ = ComPtr<ICoreWebView2Environment>::retain(environment);
  auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [this, alive = std::weak_ptr<bool>(alive_)](HRESULT made,
                                                  ICoreWebView2Controller* controller) {
        return alive.expired() ? S_OK : on_controller(made, controller);
      });
  HRESULT started = E_FAIL;
  const auto private_environment = environment_.as<ICoreWebView2Environment10>();
  if (definition_.incognito && private_environment) {
    ComPtr<ICoreWebView2ControllerOptions> options;
    started = private_environment->CreateCoreWebView2ControllerOptions(options.put());
    if (SUCCEEDED(started)) options->put_IsInPrivateModeEnabled(TRUE);
    if (SUCCEEDED(started)) {
      started = private_environment->CreateCoreWebView2ControllerWithOptions(hwnd_, options.get(),
                                                                             done.get());
    }
  } else {
    started = environment_->CreateCoreWebView2Controller(hwnd_, done.get());
  }
  if (FAILED(started)) engine_failed(started, "cannot make the web view");
}

// Before the first window shows its web view the application has not started: that is a
// start-up failure. After it, the window that cannot have one goes quietly.
void WebWindow::engine_failed(HRESULT result, const char* what) {
  if (!state_.started) fatal_stop(std::string(what) + " (HRESULT " + hresult_text(result) + ")");
  refuse_new_window();
  destroy_window();
}

void WebWindow::drop_engine() {
  for (const auto& disconnect : std::exchange(disconnect_, {}))
    disconnect();
  downloads_.clear();
  if (controller_) controller_->Close();
  controller_.reset();
  web_view_.reset();
  navigations_.clear();
  decided_.clear();
  blank_navigation_.reset();
  held_load_.not_ready();
  scripts_waiting_ = 0;
}

void WebWindow::restart_engine() {
  std::string address = shown_address_.empty() ? first_page_ : shown_address_;
  start_zoom_ = zoom();
  state_.environment_gone(definition_, environment_.get());
  environment_.reset();
  drop_engine();
  behaviour_.unresponsive.page_replaced();
  behaviour_.closing.process_gone();
  // The page comes back as after a crash of its own process, and a page that keeps taking the
  // engine down ends at the error page the same way.
  if (!address.empty()) static_cast<void>(held_load_.ask(std::move(address)));
  behaviour_.recovery.process_gone(false);
  start_engine();
}

HRESULT WebWindow::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) {
    engine_failed(FAILED(result) ? result : E_FAIL, "cannot make the web view");
    return S_OK;
  }
  controller_ = ComPtr<ICoreWebView2Controller>::retain(controller);
  if (FAILED(controller_->get_CoreWebView2(web_view_.put())) || !web_view_) {
    engine_failed(E_NOINTERFACE, "cannot make the web view");
    return S_OK;
  }
  configure_settings();
  // Set by the host, the factor holds across navigations.
  if (start_zoom_ != desktop::kDefaultZoom) controller_->put_ZoomFactor(start_zoom_);
  fit_web_view();
  connect_events();
  register_scripts();
  return S_OK;
}

void WebWindow::configure_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(web_view_->get_Settings(settings.put())) && settings) {
    settings->put_IsScriptEnabled(definition_.javascript_disabled ? FALSE : TRUE);
    settings->put_AreDevToolsEnabled(definition_.devtools.value_or(false) ? TRUE : FALSE);
    settings->put_IsZoomControlEnabled(definition_.zoom_hotkeys_enabled ? TRUE : FALSE);
    // beforeunload, alert, confirm and prompt come to the window's own questions.
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    // The page talks to the shell through the bridge's scheme only.
    settings->put_IsWebMessageEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    if (definition_.user_agent) {
      if (const auto agent = settings.as<ICoreWebView2Settings2>()) {
        agent->put_UserAgent(os::to_wide(*definition_.user_agent).c_str());
      }
    }
    if (const auto autofill = settings.as<ICoreWebView2Settings4>()) {
      autofill->put_IsGeneralAutofillEnabled(definition_.general_autofill_enabled ? TRUE : FALSE);
    }
  }
  if (definition_.background_color || definition_.transparent) {
    if (const auto colours = controller_.as<ICoreWebView2Controller2>()) {
      const Color c = definition_.transparent ? Color{0, 0, 0, 0} : *definition_.background_color;
      colours->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.alpha, c.red, c.green, c.blue});
    }
  }
}

// Every script is registered (the engine says so, asynchronously) before anything loads, so
// that the first document already has them.
void WebWindow::register_scripts() {
  std::vector<std::wstring> sources;
  if (state_.invoke_key) {
    // The bridge first: the drag regions' script takes __BRIDGE__ from it.
    sources.push_back(page_script(bridge::bridge_script(state_.invoke_key->text()),
                                  InjectInto::top_frame_only, home_));
    sources.push_back(page_script(bridge::kDragRegionScript, InjectInto::top_frame_only, home_));
  }
  for (const InitializationScript& script : scripts_)
    sources.push_back(page_script(script.source, script.frames, home_));
  if (state_.invoke_key) {
    // The badge goes to the shell over the bridge: only with one.
    sources.push_back(page_script(bridge::kAppBadgeScript, InjectInto::all_frames, home_));
    sources.push_back(page_script(app_badge_relay(), InjectInto::all_frames, home_));
    // Ctrl+Q and Ctrl+W after the page: the runtime's key event cannot say whether it kept them.
    sources.push_back(page_script(bridge::page_key_relay(bridge::kPageKeyCommand),
                                  InjectInto::top_frame_only, home_));
  }
  scripts_waiting_ = static_cast<unsigned>(sources.size());
  if (scripts_waiting_ == 0) {
    scripts_registered();
    return;
  }
  for (const std::wstring& source : sources) {
    auto done = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [this, alive = std::weak_ptr<bool>(alive_)](HRESULT result, LPCWSTR) {
          if (alive.expired() || scripts_waiting_ == 0) return S_OK;
          if (FAILED(result)) {
            // Without its scripts the page is not the application's: nothing loads.
            scripts_waiting_ = 0;
            engine_failed(result, "cannot give the page its scripts");
            return S_OK;
          }
          if (--scripts_waiting_ == 0) scripts_registered();
          return S_OK;
        });
    if (FAILED(web_view_->AddScriptToExecuteOnDocumentCreated(source.c_str(), done.get()))) {
      // Without its scripts the page is not the application's: nothing loads.
      engine_failed(E_FAIL, "cannot give the page its scripts");
      return;
    }
  }
}

void WebWindow::scripts_registered() {
  auto waiting = held_load_.ready();
  state_.started = true;
  if (new_window_request_) {
    // The page that asked gets the popup's web view, which the engine then navigates. What
    // acts on the new document's requests is set after the hand-over, as the engine requires.
    if (FAILED(new_window_request_->put_NewWindow(web_view_.get()))) {
      refuse_new_window();
      destroy_window();
      return;
    }
    filter_scheme_requests(web_view_.get());
    if (new_window_deferral_) new_window_deferral_->Complete();
    new_window_request_.reset();
    new_window_deferral_.reset();
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    return;
  }
  if (waiting) load_now(*waiting);
}

}  // namespace fw::win32
