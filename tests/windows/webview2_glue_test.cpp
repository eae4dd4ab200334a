// The WebView2 backend's glue against the in-process double of the runtime: the shell's own
// main window (its definition, page scripts and navigation policy) built by the backend, then
// the engine's events raised one by one. Runs under wine with its null display driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "framework/bridge/wire.h"
#include "framework/desktop/data_folders.h"
#include "framework/desktop/opener.h"
#include "framework/desktop/window_state.h"
#include "framework/os/files.h"
#include "framework/os/private_folder.h"
#include "framework/os/win32/wide.h"
#include "framework/win32/app_state.h"
#include "framework/win32/web_window.h"
#include "src/navigation_policy.h"
#include "tests/windows/webview2_double.h"

namespace {

using fw::win32::ComPtr;
using webview2_double::Controller;
using webview2_double::Environment;
using webview2_double::Runtime;
using webview2_double::WebView;

constexpr char kHosted[] = "http://localhost:6001/";
constexpr char kTopFrameGuard[] =
    "if (self.origin === \"http://localhost:6001\" && window === window.top) {\n";

std::string narrow(std::wstring_view text) {
  return fw::os::to_utf8(text);
}

class WebView2Glue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    auto context = tavlin::build_context(tavlin::config_source());
    ASSERT_TRUE(context) << context.error().message;
    state_ = std::make_unique<fw::win32::AppState>();
    state_->context = std::move(*context);
    auto key = fw::bridge::InvokeKey::generate();
    ASSERT_TRUE(key);
    state_->invoke_key = std::move(*key);
    state_->make_environment =
        [this](const fw::win32::EnvironmentRequest& request,
               ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done) {
          runtime_.log.push_back("environment " + narrow(request.user_data_folder));
          // The first is environment_; each one after it is new.
          if (made_environments_++ > 0)
            environments_.push_back(webview2_double::make<Environment>(runtime_));
          runtime_.later.emplace_back(
              [this, done, made = environments_.back()] { done->Invoke(S_OK, made.get()); });
          return S_OK;
        };
    state_->make_taskbar = [this] { return ComPtr<ITaskbarList3>(taskbar_); };
    state_->make_network_watch = [this](fw::os::NetworkChanged changed) {
      network_changed_ = std::move(changed);
      return std::make_unique<FakeNetwork>(network_up_);
    };
    // No window's state left over from another test: each starts as on a first run.
    DeleteFileW(fw::os::to_wide(window_state_file()).c_str());
    // No activation left over from another test.
    static_cast<void>(
        fw::desktop::launch_gate().consume_activation(fw::desktop::LaunchGate::Clock::now()));
  }

  void TearDown() override {
    state_.reset();
    environments_.clear();
    environment_.reset();
    CoUninitialize();
  }

  // The shell's main window, as its setup hook builds it, with its web view made.
  void build_main_window(std::optional<bool> devtools = std::nullopt) {
    const auto app = fw::win32::make_app(*state_);
    fw::WindowDefinition definition = tavlin::main_window_definition();
    definition.devtools = devtools;
    auto window = app->window_settings(definition);
    ASSERT_TRUE(window);
    auto webview = fw::webview_settings(definition);
    webview.add_initialization_script("window.__PAGE_GLOBAL__ = 1;");
    webview.add_initialization_script("window.__EVERY_FRAME__ = 1;", fw::InjectInto::all_frames);
    auto hosted = fw::url::parse(kHosted);
    ASSERT_TRUE(hosted);
    webview.on_navigation(tavlin::navigation_policy(*hosted, [this](std::string_view url) {
      opened_.emplace_back(url);
      // What the process's launch gate would let through to the default browser.
      if (fw::desktop::admit_launch_now(url)) admitted_.emplace_back(url);
      return fw::Expected<void>();
    }));
    auto built = app->build_window(std::move(*window), std::move(webview));
    ASSERT_TRUE(built) << built.error().message;
    runtime_.run_later();
    ASSERT_EQ(environment_->controllers.size(), 1u);
  }

  std::string window_state_file() const {
    return fw::desktop::window_state_file(fw::desktop::data_folders(state_->context.config));
  }

  WebView& web_view(std::size_t controller = 0) {
    return *environment_->controllers.at(controller)->web_view.get();
  }

  // The messages the loop would run: tasks posted for later, timers due.
  void pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  std::vector<std::string> navigations() const {
    std::vector<std::string> found;
    for (const std::string& entry : runtime_.log) {
      if (entry.starts_with("navigate ")) found.push_back(entry.substr(9));
    }
    return found;
  }

  std::size_t count(const std::string& entry) const {
    return static_cast<std::size_t>(std::count(runtime_.log.begin(), runtime_.log.end(), entry));
  }

  // A press of the primary button, held until the object goes.
  struct HeldButton {
    HeldButton() { send(MOUSEEVENTF_LEFTDOWN); }
    HeldButton(const HeldButton&) = delete;
    HeldButton& operator=(const HeldButton&) = delete;
    ~HeldButton() { send(MOUSEEVENTF_LEFTUP); }
    static void send(DWORD flags) {
      INPUT input{};
      input.type = INPUT_MOUSE;
      input.mi.dwFlags = flags;
      SendInput(1, &input, sizeof(input));
    }
  };

  // The desktop's network as the system reports it.
  class FakeNetwork final : public fw::os::NetworkWatch {
   public:
    explicit FakeNetwork(const bool& up) : up_(up) {}
    bool available() const override { return up_; }

   private:
    const bool& up_;
  };

  fw::win32::WebWindow* main_window() const { return state_->windows.begin()->second.get(); }

  bool network_up_ = true;
  fw::os::NetworkChanged network_changed_;
  Runtime runtime_;
  ComPtr<Environment> environment_ = webview2_double::make<Environment>(runtime_);
  std::vector<ComPtr<Environment>> environments_{environment_};
  std::size_t made_environments_ = 0;
  ComPtr<webview2_double::Taskbar> taskbar_ = webview2_double::make<webview2_double::Taskbar>();
  std::unique_ptr<fw::win32::AppState> state_;
  std::vector<std::string> opened_;
  std::vector<std::string> admitted_;
};

TEST_F(WebView2Glue, PageScriptsAreInPlaceBeforeTheFirstNavigationAndKeepToTheTopFrame) {
  build_main_window();
  const auto& log = runtime_.log;
  const auto first_navigation =
      std::find_if(log.begin(), log.end(), [](const auto& e) { return e.starts_with("navigate"); });
  ASSERT_NE(first_navigation, log.end());
  EXPECT_EQ(*first_navigation, std::string("navigate ") + kHosted);
  // The engine confirmed every script before anything loaded.
  const auto registered = std::count(log.begin(), first_navigation, "script registered");
  EXPECT_EQ(registered, static_cast<long>(web_view().scripts.size()));
  EXPECT_EQ(std::count(first_navigation, log.end(), "script registered"), 0);

  // The bridge first, its key inside; then the drag regions; then the application's own, in
  // order; then the Badging API and its relay to the shell, and the relay of the keys the page
  // leaves alone. A top-frame script runs only where
  // window is the top; each only in documents of the application's origin (so none in the
  // error page or a foreign frame).
  const auto& scripts = web_view().scripts;
  ASSERT_EQ(scripts.size(), 7u);
  const std::string key(state_->invoke_key->text());
  struct Expected {
    std::string_view contains;
    bool top_frame_only;
  };
  const Expected expected[] = {{key, true},
                               {"data-drag-region", true},
                               {"window.__PAGE_GLOBAL__ = 1;", true},
                               {"window.__EVERY_FRAME__ = 1;", false},
                               {"setAppBadge", false},
                               {"__fw|app_badge", false},
                               {"__fw|page_key", true}};
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const std::string script = narrow(scripts[i]);
    EXPECT_NE(script.find(expected[i].contains), std::string::npos) << i;
    EXPECT_EQ(script.starts_with(kTopFrameGuard), expected[i].top_frame_only) << script;
    EXPECT_TRUE(script.starts_with("if (") &&
                script.find("self.origin === \"http://localhost:6001\"") < script.find('{'))
        << script;
  }
  // The page talks to the shell only through the bridge's scheme; its dialogs are the
  // window's own.
  const auto& settings = web_view().settings->values;
  EXPECT_EQ(settings.at("IsWebMessageEnabled"), FALSE);
  EXPECT_EQ(settings.at("AreDefaultScriptDialogsEnabled"), FALSE);
  EXPECT_EQ(web_view().filters, (std::vector<std::wstring>{L"ipc://*", L"app-error://*"}));
}

TEST_F(WebView2Glue, ThePagesBadgeIsLaidOverTheTaskBarButtonsOfTheApplicationsWindows) {
  build_main_window();
  const HWND main = state_->window("main")->hwnd();
  const std::string key(state_->invoke_key->text());
  const auto set_badge = [&](const std::string& value, const std::wstring& origin,
                             const std::string& with_key) {
    std::map<std::wstring, std::wstring> headers;
    if (!origin.empty()) headers[L"Origin"] = origin;
    return web_view().request_resource(L"ipc://localhost/__fw%7Capp_badge", headers,
                                       with_key + "\n{\"badge\":\"" + value + "\"}");
  };
  const std::wstring hosted = L"http://localhost:6001";
  // Until the task bar has made the button nothing may touch it: the badge waits for it.
  const auto first = set_badge("5", hosted, key);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_TRUE(taskbar_->overlays.empty());
  taskbar_->make_button(main);
  ASSERT_EQ(taskbar_->overlays.size(), 1u);
  const auto& five = taskbar_->overlays.back();
  EXPECT_EQ(five.window, main);
  EXPECT_TRUE(five.icon);
  EXPECT_EQ(five.description, L"Badge: 5");
  // A small icon, a disc with the count in it: clear in the corners.
  ASSERT_EQ(five.size, GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(main)));
  const int size = five.size;
  EXPECT_TRUE(five.opaque(size / 2, size / 2));
  EXPECT_FALSE(five.opaque(0, 0) || five.opaque(size - 1, 0) || five.opaque(0, size - 1));

  struct Case {
    const char* what;
    std::string value;
    std::wstring origin;
    bool with_key;
    std::optional<int> status;              // none: dropped, as a call without the key
    std::optional<std::wstring> described;  // the overlay put, "" when taken away
  };
  const Case cases[] = {
      {"a count past two digits", "150", hosted, true, 200, L"Badge: 99+"},
      {"a flag", "flag", hosted, true, 200, L"Badge"},
      {"another origin", "7", L"https://evil.example.test", true, 403, std::nullopt},
      {"no origin", "7", L"", true, 403, std::nullopt},
      {"no key", "7", hosted, false, std::nullopt, std::nullopt},
      {"no count", "-1", hosted, true, 400, std::nullopt},
      {"cleared", "0", hosted, true, 200, L""},
  };
  for (const Case& c : cases) {
    const std::size_t before = taskbar_->overlays.size();
    const auto answer = set_badge(c.value, c.origin, c.with_key ? key : std::string(64, '0'));
    EXPECT_EQ(answer ? std::optional<int>(answer->status) : std::nullopt, c.status) << c.what;
    ASSERT_EQ(taskbar_->overlays.size(), before + (c.described ? 1 : 0)) << c.what;
    if (!c.described) continue;
    const auto& put = taskbar_->overlays.back();
    EXPECT_EQ(put.window, main) << c.what;
    EXPECT_EQ(put.icon, !c.described->empty()) << c.what;
    EXPECT_EQ(put.description, *c.described) << c.what;
  }
  // The flag was a dot in the button's corner.
  const auto& flag = taskbar_->overlays[2];
  EXPECT_TRUE(flag.opaque(size * 3 / 4, size * 3 / 4));
  EXPECT_FALSE(flag.opaque(size / 4, size / 4));

  // A popup has no button of the application's; a task bar that starts anew gets the badge
  // again.
  set_badge("3", hosted, key);
  web_view().request_new_window(L"http://localhost:6001/report", true);
  runtime_.run_later();
  ASSERT_NE(state_->window("main/popup-1"), nullptr);
  const std::size_t before = taskbar_->overlays.size();
  taskbar_->make_button(state_->window("main/popup-1")->hwnd());
  EXPECT_EQ(taskbar_->overlays.size(), before);
  taskbar_->make_button(main);
  ASSERT_EQ(taskbar_->overlays.size(), before + 1);
  EXPECT_EQ(taskbar_->overlays.back().description, L"Badge: 3");
  EXPECT_TRUE(taskbar_->too_early.empty());
}

// Ctrl+Q or Ctrl+W as the page key relay reports it once the page has left the key alone.
struct PageKey {
  const char* what;
  std::size_t window;  // 0 the main window, 1 its popup
  std::string args;
  std::wstring origin;
  bool with_key;
  std::optional<int> status;  // none: dropped, as a call without the key
  bool main_asked;            // to close, as its close button would
  bool popup_asked;
};

void PrintTo(const PageKey& c, std::ostream* out) {
  *out << c.what;
}

class WebView2GlueKeys : public WebView2Glue, public ::testing::WithParamInterface<PageKey> {};

TEST_P(WebView2GlueKeys, AKeyThePageLeftAloneIsTheWindowsShortcut) {
  const PageKey& c = GetParam();
  build_main_window();
  web_view().request_new_window(L"http://localhost:6001/report", true);
  runtime_.run_later();
  ASSERT_NE(state_->window("main/popup-1"), nullptr);
  std::map<std::wstring, std::wstring> headers;
  if (!c.origin.empty()) headers[L"Origin"] = c.origin;
  const std::string key =
      c.with_key ? std::string(state_->invoke_key->text()) : std::string(64, '0');
  const auto answer = web_view(c.window).request_resource(L"ipc://localhost/__fw%7Cpage_key",
                                                          headers, key + "\n" + c.args);
  EXPECT_EQ(answer ? std::optional<int>(answer->status) : std::nullopt, c.status);
  pump();
  runtime_.run_later();
  // A window asked to close first asks its page, by a move to a blank page.
  EXPECT_EQ(web_view(0).source == L"about:blank", c.main_asked);
  EXPECT_EQ(web_view(1).source == L"about:blank", c.popup_asked);
}

const std::wstring kHostedOrigin = L"http://localhost:6001";

INSTANTIATE_TEST_SUITE_P(
    QuitCloseAndRefusals, WebView2GlueKeys,
    ::testing::Values(
        PageKey{"Ctrl+Q quits", 0, R"({"key":"q"})", kHostedOrigin, true, 200, true, false},
        PageKey{"Ctrl+Q in a popup quits", 1, R"({"key":"q"})", kHostedOrigin, true, 200, true,
                false},
        PageKey{"Ctrl+W closes a popup", 1, R"({"key":"w"})", kHostedOrigin, true, 200, false,
                true},
        PageKey{"Ctrl+W leaves the main window", 0, R"({"key":"w"})", kHostedOrigin, true, 200,
                false, false},
        PageKey{"another letter", 0, R"({"key":"r"})", kHostedOrigin, true, 400, false, false},
        PageKey{"no letter", 0, "{}", kHostedOrigin, true, 400, false, false},
        PageKey{"another origin", 0, R"({"key":"q"})", L"https://evil.example.test", true, 403,
                false, false},
        PageKey{"no origin", 1, R"({"key":"w"})", L"", true, 403, false, false},
        PageKey{"no bridge key", 0, R"({"key":"q"})", kHostedOrigin, false, std::nullopt, false,
                false}));

TEST_F(WebView2Glue, NavigationsAreJudgedAndRefusedOnesGoToTheOpenerWithoutAnErrorPage) {
  build_main_window();
  struct Case {
    const wchar_t* uri;
    bool redirect;
    bool cancelled;
    const char* opened;  // what the default browser gets, if anything
  };
  const Case cases[] = {
      {L"http://localhost:6001/settings", false, false, nullptr},
      {L"https://id.example.test/authorize?state=1", false, true,
       "https://id.example.test/authorize?state=1"},
      // The server sent the page elsewhere: the redirect's target is judged like a link.
      {L"https://id.example.test/login", true, true, "https://id.example.test/login"},
      {L"http://localhost:6001/after-redirect", true, false, nullptr},
      {L"data:text/html,<script>parent.x=1</script>", false, true, nullptr},
      {L"not a url at all", false, true, nullptr},
  };
  UINT64 id = 100;
  for (const Case& c : cases) {
    opened_.clear();
    const std::size_t navigations_before = navigations().size();
    const bool cancelled = web_view().start_navigation(c.uri, ++id, false, c.redirect);
    EXPECT_EQ(cancelled, c.cancelled) << narrow(c.uri);
    EXPECT_EQ(opened_, c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{})
        << narrow(c.uri);
    // The engine reports a cancelled navigation as one that failed: a decision, never shown
    // as a failure.
    if (cancelled)
      web_view().complete_navigation(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    pump();
    EXPECT_EQ(navigations().size(), navigations_before) << narrow(c.uri);
  }
}

TEST_F(WebView2Glue, AFailedLoadShowsTheErrorPageWhichOnlyThatWindowServes) {
  build_main_window();
  ASSERT_FALSE(web_view().start_navigation(L"http://localhost:6001/", 7));
  web_view().complete_navigation(7, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  ASSERT_EQ(navigations().back(), "app-error://page/");
  // Its navigation passes; its document comes from the window's scheme.
  EXPECT_FALSE(web_view().start_navigation(L"app-error://page/", 8));
  const auto page = web_view().request_resource(L"app-error://page/", {}, "");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->headers.find(L"Content-Type: text/html"), std::wstring::npos);
  EXPECT_NE(page->body.find("localhost:6001"), std::string::npos);
}

TEST_F(WebView2Glue, AFailedLoadSaysOfflineWithoutANetworkAndIsTriedAgainWhenItComesBack) {
  build_main_window();
  ASSERT_TRUE(network_changed_);
  const struct {
    bool network;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    fw::desktop::LoadProblem shown;
  } cases[] = {
      {false, COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, fw::desktop::LoadProblem::offline},
      {false, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED,
       fw::desktop::LoadProblem::offline},
      {true, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED,
       fw::desktop::LoadProblem::name_not_found},
      // Something answered: the network is there, whatever the desktop says.
      {false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, fw::desktop::LoadProblem::refused},
  };
  UINT64 id = 10;
  for (const auto& c : cases) {
    network_up_ = c.network;
    ASSERT_FALSE(web_view().start_navigation(L"http://localhost:6001/", ++id));
    web_view().complete_navigation(id, c.status);
    ASSERT_NE(main_window()->error_page(), nullptr);
    EXPECT_EQ(main_window()->error_page()->problem, c.shown) << c.status;
  }
  runtime_.run_later();
  ASSERT_EQ(navigations().back(), "app-error://page/");

  // The network comes back: the page is tried again at once, not at the next retry's time.
  network_up_ = true;
  network_changed_(true);
  EXPECT_EQ(navigations().back(), kHosted);
}

TEST_F(WebView2Glue, NewWindowsOpenOnlyOnAUsersActionAndOnlyForWhatTheHandlerAdmits) {
  build_main_window();
  // No action: nothing opens, in the window or outside.
  const auto unasked = web_view().request_new_window(L"http://localhost:6001/report", false);
  EXPECT_TRUE(unasked->handled);
  EXPECT_FALSE(unasked->deferral);
  EXPECT_EQ(environment_->controllers.size(), 1u);

  // Another site on a press: the default browser, no window.
  const auto foreign = web_view().request_new_window(L"https://docs.example.test/", true);
  EXPECT_TRUE(foreign->handled);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://docs.example.test/"});
  EXPECT_EQ(environment_->controllers.size(), 1u);

  // The application's own page on a press: a popup window whose web view, its scripts in
  // place, the page gets back through the held request.
  const auto popup = web_view().request_new_window(L"http://localhost:6001/report", true);
  EXPECT_FALSE(popup->handled);
  ASSERT_TRUE(popup->deferral);
  EXPECT_FALSE(popup->deferral->completed);
  runtime_.run_later();
  ASSERT_EQ(environment_->controllers.size(), 2u);
  const Controller& made = *environment_->controllers[1].get();
  EXPECT_EQ(popup->new_window.get(), static_cast<ICoreWebView2*>(made.web_view.get()));
  EXPECT_TRUE(popup->deferral->completed);
  EXPECT_EQ(made.web_view->scripts, web_view().scripts);
  fw::win32::WebWindow* window = state_->window("main/popup-1");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->hwnd(), made.parent);
  // Its request filters were set once the page had it, so they act on its documents: a bridge
  // call reaches the access check (which grants a popup's label nothing) and is answered.
  EXPECT_EQ(made.web_view->filters, (std::vector<std::wstring>{L"ipc://*", L"app-error://*"}));
  const auto call = made.web_view->request_resource(
      L"ipc://localhost/plugin%3Awindow%7Cstart_dragging", {{L"Origin", L"http://localhost:6001"}},
      std::string(state_->invoke_key->text()) + "\n{}");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 403);
  // The popup's own navigations pass the same rules.
  EXPECT_TRUE(made.web_view->start_navigation(L"https://elsewhere.example.test/", 3));
}

TEST_F(WebView2Glue, APopupWhoseWebViewCannotBeMadeOpensNothingAtAll) {
  build_main_window();
  environment_->fail_controllers = true;
  const auto popup = web_view().request_new_window(L"http://localhost:6001/report", true);
  ASSERT_TRUE(popup->deferral);
  runtime_.run_later();
  pump();
  // Handled, or the runtime would open a window of its own, outside every rule.
  EXPECT_TRUE(popup->handled);
  EXPECT_TRUE(popup->deferral->completed);
  EXPECT_FALSE(popup->new_window);
  EXPECT_EQ(state_->window("main/popup-1"), nullptr);
  EXPECT_EQ(state_->windows.size(), 1u);
}

TEST_F(WebView2Glue, AFramesPopupFollowsTheFramesOriginAndNeverBecomesAWindow) {
  build_main_window();
  const webview2_double::Source frame{.address = L"https://pay.example.test/widget", .top = false};
  struct Case {
    const wchar_t* uri;
    std::optional<webview2_double::Source> source;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      // Another site on the frame's own user's action: the default browser, as on Linux.
      {L"https://pay.example.test/help", frame, {"https://pay.example.test/help"}},
      {L"https://elsewhere.example.test/", frame, {"https://elsewhere.example.test/"}},
      // Nothing of the application's, nor a window the frame would fill.
      {L"http://localhost:6001/report", frame, {}},
      {L"about:blank", frame, {}},
      {L"", frame, {}},
      // A blank or local frame (of no origin) opens nothing of the application's either.
      {L"http://localhost:6001/report", webview2_double::Source{L"about:blank", false}, {}},
      {L"about:blank", webview2_double::Source{L"about:srcdoc", false}, {}},
      // A runtime that does not say who asked opens nothing.
      {L"http://localhost:6001/report", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    opened_.clear();
    const auto request = web_view().request_new_window(c.uri, true, c.source);
    EXPECT_TRUE(request->handled) << c.uri;
    EXPECT_EQ(opened_, c.opened) << c.uri;
    EXPECT_EQ(environment_->controllers.size(), 1u) << c.uri;
  }
}

TEST_F(WebView2Glue, BridgeCallsAreAnsweredWithinTheBoundAndDroppedPastIt) {
  build_main_window();
  const std::string key(state_->invoke_key->text());
  const std::wstring command = L"ipc://localhost/plugin%3Awindow%7Cstart_dragging";
  const std::map<std::wstring, std::wstring> from_page{{L"Origin", L"http://localhost:6001"}};
  // A body of exactly the bound: the key, a line feed and padded arguments.
  const std::string head = key + "\n{}";
  const std::string at_bound = head + std::string(fw::bridge::kMaxCallBody - head.size(), ' ');
  ASSERT_EQ(at_bound.size(), fw::bridge::kMaxCallBody);

  const auto answered = web_view().request_resource(command, from_page, at_bound);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(answered->body, "null");
  EXPECT_NE(answered->headers.find(L"Access-Control-Allow-Origin: http://localhost:6001"),
            std::wstring::npos);

  // One byte past it is not read on, and neither is a request whose stated length is past it.
  EXPECT_FALSE(web_view().request_resource(command, from_page, at_bound + " "));
  auto stated = from_page;
  stated[L"Content-Length"] = std::to_wstring(fw::bridge::kMaxCallBody + 1);
  EXPECT_FALSE(web_view().request_resource(command, stated, head));

  // Another origin is refused by the access check, with its reason; so is a request that names
  // no origin at all (whether the runtime passes the engine's Origin header on is not
  // documented: without it nothing is granted).
  for (const auto& headers :
       {std::map<std::wstring, std::wstring>{{L"Origin", L"https://evil.example.test"}},
        std::map<std::wstring, std::wstring>{}}) {
    const auto refused = web_view().request_resource(command, headers, head);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
  }
}

TEST_F(WebView2Glue, ThePagesProcessEndingReloadsOnceThenShowsTheErrorPage) {
  build_main_window();
  ASSERT_FALSE(web_view().start_navigation(L"http://localhost:6001/", 1));
  web_view().complete_navigation(1, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  // Other processes are the engine's to restart.
  web_view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  web_view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
  // A busy page is reported every few seconds while it stays busy: it is waited for, never
  // reloaded or taken for a crash (which would count towards the error page below).
  for (int i = 0; i < 6; ++i)
    web_view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  pump();
  EXPECT_EQ(count("reload"), 0u);
  EXPECT_EQ(navigations(), std::vector<std::string>{kHosted});

  web_view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(runtime_.log.back(), "reload");
  web_view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(runtime_.log.back(), "navigate app-error://page/");
  const auto page = web_view().request_resource(L"app-error://page/", {}, "");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST_F(WebView2Glue, AUsersNavigationCarriesTheirActionAndTheWindowsOwnDoNot) {
  build_main_window();
  const std::wstring link = L"https://docs.example.test/guide";
  struct Case {
    const char* what;
    bool user;  // as the runtime reports it
    bool own;   // the window navigated itself, and the server redirected to the link
    bool admitted;
  };
  const Case cases[] = {
      {"a click", true, false, true},
      // Each click is its own action: the same link again opens again.
      {"the same click again", true, false, true},
      // Without one, the same address so soon is a repeat.
      {"the page by itself", false, false, false},
      // The runtime calls every Navigate call the user's: the window's own is not.
      {"the window's own navigation", true, true, false},
  };
  UINT64 id = 500;
  for (const Case& c : cases) {
    admitted_.clear();
    ++id;
    if (c.own) {
      state_->window("main")->navigate("http://localhost:6001/again");
      ASSERT_FALSE(web_view().start_navigation(L"http://localhost:6001/again", id, true));
      EXPECT_TRUE(web_view().start_navigation(link, id, true, true)) << c.what;
    } else {
      EXPECT_TRUE(web_view().start_navigation(link, id, c.user)) << c.what;
    }
    web_view().complete_navigation(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    EXPECT_EQ(admitted_.size(), c.admitted ? 1u : 0u) << c.what;
  }
}

TEST_F(WebView2Glue, ADragFromThePageStartsFromTheMessageLoopNotInsideTheEngineEvent) {
  build_main_window();
  const std::string call = std::string(state_->invoke_key->text()) + "\n{}";
  const HeldButton button;
  const auto answered =
      web_view().request_resource(L"ipc://localhost/plugin%3Awindow%7Cstart_dragging",
                                  {{L"Origin", L"http://localhost:6001"}}, call);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(runtime_.loops.started, std::vector<std::string>{});
  pump();
  EXPECT_EQ(runtime_.loops.started, std::vector<std::string>{"move"});
}

TEST_F(WebView2Glue, ADownloadWhoseBlobNamesAnotherOriginIsCancelledAndTheAppsOwnAreKept) {
  build_main_window();
  const struct {
    const wchar_t* uri;
    bool pressed;  // a key press in the page just before
    bool kept;
  } cases[] = {
      {L"blob:http://localhost:6001/5f1c", false, true},
      {L"http://localhost:6001/report.pdf", false, true},
      // The runtime names nobody for these: kept, as the application's own look the same.
      {L"https://files.example/receipt.pdf", false, true},
      {L"blob:https://pay.example/5f1c", false, false},
      // A press in the page is nobody's in particular: a frame cannot spend it.
      {L"blob:https://pay.example/5f1c", true, false},
      {L"blob:null/5f1c", false, false},
  };
  for (const auto& c : cases) {
    static_cast<void>(
        fw::desktop::launch_gate().consume_activation(fw::desktop::LaunchGate::Clock::now()));
    if (c.pressed)
      fw::desktop::launch_gate().note_activation(fw::desktop::LaunchGate::Clock::now());
    const auto download = web_view().start_download(c.uri);
    // The framework's notice either way, never the runtime's.
    EXPECT_TRUE(download->handled) << narrow(c.uri);
    EXPECT_EQ(download->cancelled, !c.kept) << narrow(c.uri);
    EXPECT_EQ(download->operation->state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS, c.kept)
        << narrow(c.uri);
  }
}

TEST_F(WebView2Glue, PermissionAnswersAreTheShellsAndTheRuntimeKeepsNone) {
  build_main_window();
  struct Case {
    const wchar_t* uri;
    COREWEBVIEW2_PERMISSION_KIND kind;
    bool asks;
  };
  const Case cases[] = {
      // Refused at once: a kind the rules do not know, a document of another origin.
      {L"http://localhost:6001/", COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS, false},
      {L"https://pay.example.test/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, false},
      // Asked in the window's own question (after the event), which the test closes.
      {L"http://localhost:6001/", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, true},
  };
  for (const Case& c : cases) {
    runtime_.loops.started.clear();
    const auto request = web_view().request_permission(c.uri, c.kind);
    pump();
    EXPECT_FALSE(request->saves_in_profile) << c.kind;
    EXPECT_EQ(request->state, COREWEBVIEW2_PERMISSION_STATE_DENY) << c.kind;
    EXPECT_EQ(runtime_.loops.started,
              c.asks ? std::vector<std::string>{"dialog"} : std::vector<std::string>{})
        << c.kind;
    if (request->deferral) {
      EXPECT_TRUE(request->deferral->completed) << c.kind;
    }
  }
}

TEST_F(WebView2Glue, AMoveToAMonitorOfAnotherScaleTakesTheSuggestedSize) {
  build_main_window();
  fw::win32::WebWindow* window = state_->window("main");
  ASSERT_NE(window, nullptr);
  RECT suggested{40, 30, 40 + 900, 30 + 700};
  SendMessageW(window->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  GetWindowRect(window->hwnd(), &now);
  EXPECT_EQ((std::vector<LONG>{now.left, now.top, now.right, now.bottom}),
            (std::vector<LONG>{40, 30, 940, 730}));
  RECT client{};
  GetClientRect(window->hwnd(), &client);
  const RECT& page = environment_->controllers[0]->bounds;
  EXPECT_EQ(page.right - page.left, client.right);
  EXPECT_EQ(page.bottom - page.top, client.bottom);
}

TEST_F(WebView2Glue, TheBadgeIsDrawnAgainForTheScaleOfTheMonitorTheWindowMovesTo) {
  build_main_window();
  const HWND main = state_->window("main")->hwnd();
  taskbar_->make_button(main);
  const auto move_to = [&](WORD dpi) {
    RECT suggested{40, 30, 40 + 900, 30 + 700};
    SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  };
  // Without a badge there is nothing to draw again.
  const std::size_t before = taskbar_->overlays.size();
  move_to(144);
  EXPECT_EQ(taskbar_->overlays.size(), before);
  const auto answer = web_view().request_resource(
      L"ipc://localhost/__fw%7Capp_badge", {{L"Origin", L"http://localhost:6001"}},
      std::string(state_->invoke_key->text()) + "\n{\"badge\":\"5\"}");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  for (const WORD dpi : {144, 192, 96}) {
    const std::size_t drawn = taskbar_->overlays.size();
    move_to(dpi);
    ASSERT_EQ(taskbar_->overlays.size(), drawn + 1) << dpi;
    const auto& put = taskbar_->overlays.back();
    EXPECT_EQ(put.window, main) << dpi;
    EXPECT_EQ(put.description, L"Badge: 5") << dpi;
    EXPECT_EQ(put.size, GetSystemMetricsForDpi(SM_CXSMICON, dpi)) << dpi;
  }
  EXPECT_NE(GetSystemMetricsForDpi(SM_CXSMICON, 192), GetSystemMetricsForDpi(SM_CXSMICON, 96));
}

TEST_F(WebView2Glue, TheBrowserProcessEndingBringsTheWindowBackOnANewEnvironment) {
  build_main_window();
  fw::win32::WebWindow* window = state_->window("main");
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(navigations(), std::vector<std::string>{kHosted});
  ASSERT_EQ(web_view().source, L"http://localhost:6001/");
  web_view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  pump();
  runtime_.run_later();
  ASSERT_EQ(environments_.size(), 2u);
  EXPECT_TRUE(environment_->controllers[0]->closed);
  ASSERT_EQ(environments_[1]->controllers.size(), 1u);
  const Controller& again = *environments_[1]->controllers[0].get();
  EXPECT_EQ(again.parent, window->hwnd());
  EXPECT_EQ(window->web_view(), static_cast<ICoreWebView2*>(again.web_view.get()));
  // Its scripts and filters in place, then the page it showed.
  EXPECT_EQ(again.web_view->scripts, web_view().scripts);
  EXPECT_EQ(again.web_view->filters, web_view().filters);
  EXPECT_EQ(navigations(), (std::vector<std::string>{kHosted, kHosted}));
  // A later popup is made on the new environment, never the dead one.
  const auto popup = again.web_view->request_new_window(L"http://localhost:6001/report", true);
  runtime_.run_later();
  EXPECT_EQ(environment_->controllers.size(), 1u);
  EXPECT_EQ(environments_[1]->controllers.size(), 2u);
  EXPECT_TRUE(popup->deferral && popup->deferral->completed);
  // Taking the engine down again at once ends at the error page, as a page crash does.
  environments_[1]->controllers[0]->web_view->fail_process(
      COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  pump();
  runtime_.run_later();
  EXPECT_EQ(navigations().back(), "app-error://page/");
}

TEST_F(WebView2Glue, AScriptThatCannotBeRegisteredIsAStartUpFailure) {
  EXPECT_EXIT(
      {
        runtime_.fail_scripts = true;
        build_main_window();
      },
      ::testing::ExitedWithCode(101), "cannot give the page its scripts");
}

TEST_F(WebView2Glue, StayingOnThePageEndsTheCloseRequestForGood) {
  build_main_window();
  fw::win32::WebWindow* window = state_->window("main");
  ASSERT_NE(window, nullptr);
  // The close asks the page by moving it to a blank page; its beforeunload asks the user, who
  // stays (the test's question closes unanswered).
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  ASSERT_EQ(navigations().back(), "about:blank");
  runtime_.later.clear();
  const auto asked = web_view().open_script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD);
  pump();
  EXPECT_EQ(runtime_.loops.started, std::vector<std::string>{"dialog"});
  EXPECT_FALSE(asked->accepted);
  ASSERT_TRUE(asked->deferral);
  EXPECT_TRUE(asked->deferral->completed);
  // Later, the page itself goes to a blank page: no answer to a close nobody asks any more.
  web_view().start_navigation(L"about:blank", 900, true);
  web_view().complete_navigation(900, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  pump();
  ASSERT_EQ(state_->window("main"), window);
  EXPECT_TRUE(IsWindowVisible(window->hwnd()));
}

class WebView2GlueMenu : public WebView2Glue, public ::testing::WithParamInterface<bool> {};

TEST_P(WebView2GlueMenu, TheRuntimesMenuLosesWhatOpensAWindowOrSavesAFileAndNothingElse) {
  const bool devtools = GetParam();
  build_main_window(devtools);
  // Inspect is the runtime's to offer only with developer tools on.
  EXPECT_EQ(web_view().settings->values.at("AreDevToolsEnabled"), devtools ? TRUE : FALSE);
  struct Case {
    const char* target;
    const wchar_t* offered;  // as the runtime makes it: "-" a separator, "name[...]" a submenu
    std::optional<std::wstring> shown;  // none: no menu at all
  };
  const Case cases[] = {
      {"a link", L"openLinkInNewWindow,-,copy,-,extension[openLinkInNewWindow,custom]",
       L"copy,-,extension[custom]"},
      {"an image", L"saveImageAs,copyImage,-,saveAs", L"copyImage"},
      {"an editable field", L"spellCheck,-,cut,copy,paste", L"spellCheck,-,cut,copy,paste"},
      // A name the reference does not give stays; a submenu emptied by the rule goes.
      {"the page", L"saveAs,-,notInTheReference,-,extension[saveAs]", L"notInTheReference"},
      {"the page with only what goes", L"saveAs,-,extension[openLinkInNewWindow]", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto menu = web_view().request_context_menu(c.offered);
    EXPECT_EQ(menu->shown(), c.shown) << c.target << (devtools ? " with devtools" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutDevtools, WebView2GlueMenu, ::testing::Bool());

// A zoom kept by the last run (none: a first run), and the zoom the window comes back with.
struct KeptZoom {
  std::optional<std::string> kept;
  double shown;
};

void PrintTo(const KeptZoom& c, std::ostream* out) {
  *out << "kept " << c.kept.value_or("nothing");
}

class WebView2GlueZoom : public WebView2Glue, public ::testing::WithParamInterface<KeptZoom> {};

TEST_P(WebView2GlueZoom, TheKeptZoomComesBackAndStaysWithTheWindow) {
  const KeptZoom& c = GetParam();
  // The data folder, as the application makes it at start-up.
  const std::string file = window_state_file();
  ASSERT_TRUE(fw::os::make_private_folder(file.substr(0, file.find_last_of("\\/"))));
  if (c.kept) {
    // Written as a file of the last run holds it, whatever the value.
    ASSERT_TRUE(fw::os::replace_file(file, "main\t100\t100\t1000\t700\t0\t" + *c.kept + "\n"));
  }
  build_main_window();
  EXPECT_EQ(environment_->controllers[0]->zoom_factor, c.shown);
  // A popup opens at its opener's zoom.
  environment_->controllers[0]->zoom_factor = 1.25;
  web_view().request_new_window(L"http://localhost:6001/report", true);
  runtime_.run_later();
  ASSERT_EQ(environment_->controllers.size(), 2u);
  EXPECT_EQ(environment_->controllers[1]->zoom_factor, 1.25);
  // The engine made again keeps the window's zoom.
  web_view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  pump();
  runtime_.run_later();
  ASSERT_EQ(environments_.size(), 2u);
  ASSERT_FALSE(environments_[1]->controllers.empty());
  EXPECT_EQ(environments_[1]->controllers[0]->zoom_factor, 1.25);
  // Closing keeps it for the next run.
  environments_[1]->controllers[0]->zoom_factor = 1.5;
  SendMessageW(state_->window("main")->hwnd(), WM_CLOSE, 0, 0);
  const auto kept = fw::desktop::WindowStateStore(window_state_file()).find("main");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->zoom, 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    FirstRunKeptAndDamaged, WebView2GlueZoom,
    ::testing::Values(KeptZoom{std::nullopt, 1.0}, KeptZoom{"1.5", 1.5}, KeptZoom{"0.25", 0.25},
                      KeptZoom{"5", 5.0},
                      // Past the levels zoom steps through: the default, as for a damaged file.
                      KeptZoom{"9", 1.0}, KeptZoom{"0.1", 1.0}, KeptZoom{"-2", 1.0},
                      KeptZoom{"nan", 1.0}));

}  // namespace
