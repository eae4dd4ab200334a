// tavlin-checks.exe: runs the automatable part of the real-machine check list against
// tavlin.exe beside it and the demo on http://localhost:6001/, one line per check.
//
//   tavlin-checks.exe [--shell PATH\tavlin.exe] [--port DEVTOOLS_PORT]
//
// The facts come from the shell's own window (Win32) and its page, reached over the Chrome
// DevTools Protocol that WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS opens; checks.cpp judges them.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/windows-checks/checks.h"

namespace checks = tavlin::checks;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The page is picked from the DevTools list by this origin, and the spine check compares against
// it. The demo request in start_shell() spells out the same port separately, so the two must
// change together.
constexpr std::string_view kOrigin = "http://localhost:6001";
// The two timeout messages in start_shell() say 60 s in plain text, so they must follow a change
// here.
constexpr auto kShellStart = 60s;

// UTF-8 to UTF-16 in two calls: the first only measures, the second fills. The length is passed
// explicitly, so no terminating null is counted or written. Empty text returns early because the
// API treats a length of 0 as an error.
std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// The reverse of wide(), with the same measure-then-fill steps and the same early return for empty
// text.
std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// Win32 marks a missing handle in two ways: CreateFileW gives INVALID_HANDLE_VALUE, other calls
// give null. Neither may be closed, and unique_ptr itself only filters out null.
struct CloseHandleDeleter {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, CloseHandleDeleter>;

struct InternetDeleter {
  void operator()(HINTERNET handle) const {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

// CommandLineToArgvW returns the pointer array and its strings as one block, so a single LocalFree
// of the array releases everything.
struct LocalFreeDeleter {
  void operator()(LPWSTR* memory) const { LocalFree(memory); }
};

// --- Processes -------------------------------------------------------------------------------

struct Child {
  // Owning this handle keeps the process object, and so its exit status, available after the
  // process has ended. Dropping it does not end the process; callers that give up on a child call
  // TerminateProcess themselves.
  Handle process;
  DWORD id = 0;
  // Receives what the child writes; wait() reads it back only once the child has ended.
  fs::path error_file;

  // Gives a default ProcessEnd, with exited false and no output, when the process is still running
  // after the given time. It does not stop the process. A patience of 0 ms makes it a plain poll,
  // which start_shell() uses.
  checks::ProcessEnd wait(std::chrono::milliseconds patience) const {
    checks::ProcessEnd end;
    if (WaitForSingleObject(process.get(), static_cast<DWORD>(patience.count())) != WAIT_OBJECT_0)
      return end;
    DWORD status = 0;
    GetExitCodeProcess(process.get(), &status);
    end.exited = true;
    end.status = status;
    std::ifstream in(error_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    end.output = text.str();
    return end;
  }
};

// Started with its standard error in a file, and the debugging port in its environment.
std::optional<Child> start(const fs::path& exe, const fs::path& folder,
                           const fs::path& error_file) {
  // The TRUE makes the file handle inheritable. Together with the TRUE for handle inheritance in
  // CreateProcessW, this lets the child write to the file.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  Handle error(CreateFileW(error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (error.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  // Standard output goes to the same file, so ProcessEnd::output holds both streams in the order
  // they were written.
  startup.hStdOutput = error.get();
  startup.hStdError = error.get();
  // The quotes keep a path with spaces together as the child's first argument. CreateProcessW may
  // write into the command line, so it gets the string's own mutable buffer.
  std::wstring command = L"\"" + exe.wstring() + L"\"";
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder.c_str(), &startup, &info)) {
    return std::nullopt;
  }
  // The thread handle is not needed and would leak; the process handle passes to the returned
  // Child. This function's handle to the error file closes on return, while the child keeps its
  // inherited one.
  CloseHandle(info.hThread);
  return Child{Handle(info.hProcess), info.dwProcessId, error_file};
}

// --- Windows ---------------------------------------------------------------------------------

std::vector<HWND> windows_of(DWORD process) {
  // EnumWindows takes a plain function pointer, so the lambda cannot capture. This struct carries
  // the wanted process in and the windows out through the LPARAM.
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == search->process && IsWindowVisible(window)) search->found.push_back(window);
        // TRUE goes on to the next window; FALSE would end the enumeration at the first one.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The main window: the shell's one visible window that no other owns.
HWND main_window(DWORD process) {
  for (HWND window : windows_of(process)) {
    if (GetWindow(window, GW_OWNER) == nullptr) return window;
  }
  return nullptr;
}

// The buffer holds 255 characters and a terminator, so a longer title is cut. A window without a
// title gives an empty string.
std::string title_of(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return narrow(text);
}

// Gathers size and position in physical pixels and converts them to logical ones, so the judgement
// does not depend on the display's scaling. This relies on main() having made the process
// per-monitor DPI aware; otherwise Windows would report scaled coordinates.
checks::WindowFacts facts_of(HWND window) {
  checks::WindowFacts facts;
  facts.title = title_of(window);
  const UINT dpi = GetDpiForWindow(window);
  // Scales to 96 dpi with rounding: at 144 dpi, 1500 physical pixels become 1500 * 96 / 144 =
  // 1000. A dpi of 0, which GetDpiForWindow gives for an invalid window, counts as 96.
  const auto logical = [dpi](LONG pixels) { return MulDiv(pixels, 96, dpi ? dpi : 96); };
  RECT client{};
  GetClientRect(window, &client);
  facts.client_width = logical(client.right - client.left);
  facts.client_height = logical(client.bottom - client.top);
  RECT outer{};
  GetWindowRect(window, &outer);
  MONITORINFO monitor{};
  // GetMonitorInfoW needs cbSize to know which structure it is filling, and fails without it.
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  // Distance between the two midpoints, positive when the window lies to the right. With a work
  // area from 0 to 1920 and a window from 480 to 1480, that is 980 - 960 = 20 before scaling.
  facts.off_centre_x = logical((outer.left + outer.right) / 2 - (work.left + work.right) / 2);
  facts.off_centre_y = logical((outer.top + outer.bottom) / 2 - (work.top + work.bottom) / 2);
  return facts;
}

template <typename Test>
bool wait_until(std::chrono::milliseconds patience, Test test) {
  // The test runs before the clock is looked at, so it runs at least once and a condition that
  // already holds costs no delay. The time the test itself takes is not cut short: a slow last
  // test can run past the patience. The steady clock keeps changes of the system time out of it.
  const auto end = std::chrono::steady_clock::now() + patience;
  while (!test()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// --- HTTP and the WebSocket (WinHTTP) --------------------------------------------------------

Internet session() {
  Internet handle(WinHttpOpen(L"tavlin-checks", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  // In order: resolve, connect, send and receive, in milliseconds. The requests and the WebSocket
  // are opened from this session and take these limits over.
  if (handle) WinHttpSetTimeouts(handle.get(), 5000, 5000, 10000, 30000);
  return handle;
}

// Returns the body whatever the HTTP status is, so a 404 page is a result too; a caller that cares
// passes status_out. Nothing is returned when the connection, the request or a read fails, even if
// part of the body had arrived.
std::optional<std::string> http_get(HINTERNET http, const std::string& host, int port,
                                    const std::string& path, DWORD* status_out = nullptr) {
  Internet connection(
      WinHttpConnect(http, wide(host).c_str(), static_cast<INTERNET_PORT>(port), 0));
  if (!connection) return std::nullopt;
  Internet request(WinHttpOpenRequest(connection.get(), L"GET", wide(path).c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  if (!request ||
      !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return std::nullopt;
  }
  DWORD status = 0;
  DWORD size = sizeof(status);
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status_out) *status_out = status;
  std::string body;
  for (;;) {
    char buffer[8192];
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), buffer, sizeof(buffer), &read)) return std::nullopt;
    // A successful read of 0 bytes is WinHTTP's sign that the body is complete.
    if (read == 0) break;
    body.append(buffer, read);
  }
  return body;
}

class WebSocket {
 public:
  // Opens an ordinary GET and turns it into a WebSocket. The upgrade option has to be set before
  // the request is sent, as it adds the handshake headers. After the upgrade the request handle is
  // no longer needed and closes on return, while the connection stays in the object.
  bool connect(HINTERNET http, const checks::WebSocketAddress& address) {
    connection_.reset(WinHttpConnect(http, wide(address.host).c_str(),
                                     static_cast<INTERNET_PORT>(address.port), 0));
    if (!connection_) return false;
    Internet request(WinHttpOpenRequest(connection_.get(), L"GET", wide(address.path).c_str(),
                                        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        0));
    if (!request ||
        !WinHttpSetOption(request.get(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) ||
        !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
      return false;
    }
    socket_.reset(WinHttpWebSocketCompleteUpgrade(request.get(), 0));
    return socket_ != nullptr;
  }

  bool send(const std::string& text) {
    // The API takes a non-const pointer but only reads from it, hence the cast. The buffer type
    // marks the text as one complete message rather than a fragment.
    return WinHttpWebSocketSend(socket_.get(), WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                const_cast<char*>(text.data()),
                                static_cast<DWORD>(text.size())) == NO_ERROR;
  }

  // One whole message; nothing when the connection ends or fails (the session's receive
  // timeout bounds the wait).
  std::optional<std::string> receive() {
    std::string message;
    for (;;) {
      char buffer[16384];
      DWORD read = 0;
      WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
      if (WinHttpWebSocketReceive(socket_.get(), buffer, sizeof(buffer), &read, &type) != NO_ERROR)
        return std::nullopt;
      if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) return std::nullopt;
      // A message larger than the buffer comes in pieces, which carry a fragment type until the
      // last one. A 40000-byte message needs at least three reads with this 16384-byte buffer, and
      // only the one typed as a whole message ends the loop.
      message.append(buffer, read);
      if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
          type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE) {
        return message;
      }
    }
  }

 private:
  Internet connection_;
  // Declared after the connection, so it is destroyed first: the socket closes before the
  // connection it was opened on.
  Internet socket_;
};

// Sends one request at a time and blocks for its reply. Transport failures come back as a
// CdpMessage with its error set, so callers handle them just like an error reported by the
// protocol.
class Cdp {
 public:
  explicit Cdp(WebSocket socket) : socket_(std::move(socket)) {}

  checks::CdpMessage call(std::string_view method,
                          const checks::Json& params = checks::Json::object()) {
    // Ids start at 1 and are not reused within a connection, so a reply can be matched to exactly
    // one request.
    const std::int64_t id = ++last_id_;
    if (!socket_.send(checks::cdp_request(id, method, params))) {
      return {id, {}, {}, "cannot send " + std::string(method)};
    }
    // Events come between replies; only this request's reply is wanted.
    for (;;) {
      const auto text = socket_.receive();
      if (!text) return {id, {}, {}, "no reply to " + std::string(method)};
      const auto message = checks::parse_message(*text);
      // Events have no id and so never equal this one. They are dropped, as is text that does not
      // parse.
      if (message && message->id == id) return *message;
    }
  }

  checks::Evaluated evaluate(const std::string& expression) {
    return checks::evaluated(call("Runtime.evaluate", checks::evaluate_params(expression)));
  }

  // A press and release of the left button at a point of the page's viewport: to the page a
  // user's click, with its activation.
  void click(double x, double y, int count = 1) {
    // call() returns only after the reply, so the press has been answered before the release is
    // sent.
    for (const char* type : {"mousePressed", "mouseReleased"}) {
      call("Input.dispatchMouseEvent", {{"type", type},
                                        {"x", x},
                                        {"y", y},
                                        {"button", "left"},
                                        {"buttons", 1},
                                        {"clickCount", count}});
    }
  }

 private:
  WebSocket socket_;
  std::int64_t last_id_ = 0;
};

// --- The run ---------------------------------------------------------------------------------

// The shell keeps the main window's last size and place; the checks want a first start, and the
// user's own state back afterwards.
class KeptStateAside {
 public:
  KeptStateAside() {
    wchar_t folder[MAX_PATH] = {};
    // Without LOCALAPPDATA both paths stay empty, which tells the destructor that there is nothing
    // to put back.
    if (GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH) == 0) return;
    file_ = fs::path(folder) / TAVLIN_IDENTIFIER / "window-state";
    aside_ = file_;
    aside_ += ".tavlin-checks";
    // The overload with an error code keeps exists() from throwing; an error counts as no file.
    std::error_code error;
    moved_ = fs::exists(file_, error) &&
             MoveFileExW(file_.c_str(), aside_.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  ~KeptStateAside() {
    if (file_.empty()) return;
    // A file set aside goes back over whatever the shell saved during the run. If there was none
    // at the start, the one the shell wrote is deleted, so the next start is a first start again.
    if (moved_) {
      MoveFileExW(aside_.c_str(), file_.c_str(), MOVEFILE_REPLACE_EXISTING);
    } else {
      DeleteFileW(file_.c_str());
    }
  }
  // Two copies would both try to restore the same file.
  KeptStateAside(const KeptStateAside&) = delete;
  KeptStateAside& operator=(const KeptStateAside&) = delete;

 private:
  fs::path file_;
  fs::path aside_;
  bool moved_ = false;
};

struct Options {
  fs::path shell;
  int port = 9337;
};

class Run {
 public:
  explicit Run(Options options) : options_(std::move(options)), http_(session()) {}

  // Runs the checks one after another against one shared shell and returns the process's exit
  // status.
  int all() {
    std::vector<checks::Outcome> outcomes;
    for (const checks::Check& check : checks::check_list()) {
      const checks::Outcome outcome = one(check);
      std::printf("%s\n", checks::format_line(check, outcome).c_str());
      // Standard output is buffered when it goes to a pipe or file; the flush makes each result
      // visible at once and keeps it if the run is cut off later.
      std::fflush(stdout);
      outcomes.push_back(outcome);
    }
    // Still set when the shell did not close within its time or the closing check was not reached.
    // After a proper exit the closing check has emptied it.
    if (shell_) TerminateProcess(shell_->process.get(), 1);
    return checks::exit_status(outcomes);
  }

 private:
  checks::Outcome one(const checks::Check& check) {
    using checks::CheckId;
    if (check.id == CheckId::manual) return {checks::Verdict::manual, std::string(check.manual)};
    if (check.id == CheckId::no_loader) return no_loader();
    // The shell starts at the first check that needs it, so no_loader can run without one. The
    // flag is set before the attempt: a failed start is not repeated, and every later check that
    // needs the shell fails with the same stored reason instead of waiting again.
    if (!started_) {
      started_ = true;
      start_reason_ = start_shell();
    }
    if (!start_reason_.empty()) return checks::Outcome::fail(start_reason_);
    switch (check.id) {
      case CheckId::spine:
        return spine();
      case CheckId::current_folder_loader:
        // The shell started in a folder whose WebView2Loader.dll is no loader at all.
        return checks::Outcome::pass();
      case CheckId::device_pixel_ratio: {
        const auto ratio = cdp_->evaluate("devicePixelRatio");
        if (!ratio.value || !ratio.value->is_number()) return checks::Outcome::fail(ratio.error);
        return checks::judge_device_pixel_ratio(ratio.value->get<double>(),
                                                GetDpiForWindow(window_));
      }
      case CheckId::data_link:
        return data_link();
      case CheckId::popups:
        return popups();
      case CheckId::drag_region_maximise:
        return maximise();
      case CheckId::frame_bridge: {
        const auto answer = cdp_->evaluate(checks::frame_bridge_script());
        if (!answer.value) return checks::Outcome::fail(answer.error);
        // The window may maximise only after the script has answered, so it gets a moment before
        // its state is read.
        std::this_thread::sleep_for(500ms);
        return checks::judge_frame_bridge(*answer.value, IsZoomed(window_) != FALSE);
      }
      case CheckId::second_start:
        return second_start();
      case CheckId::close_exits: {
        // Posted, not sent: a hanging shell cannot block this call, and the wait below sets the
        // limit.
        PostMessageW(window_, WM_CLOSE, 0, 0);
        const auto end = shell_->wait(20s);
        if (end.exited) shell_.reset();
        return checks::judge_close(end);
      }
      default:
        // An id added to the list without a case here fails visibly instead of passing.
        return checks::Outcome::fail("not automated");
    }
  }

  // Gives a folder such as tavlin-checks-4120\second under the temporary folder. The process id
  // keeps runs apart. A failure to create it is not reported here but shows when the caller copies
  // or starts something in it.
  fs::path scratch(const std::string& name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    fs::path folder =
        fs::path(temp) / ("tavlin-checks-" + std::to_string(GetCurrentProcessId())) / name;
    std::error_code error;
    fs::create_directories(folder, error);
    return folder;
  }

  checks::Outcome no_loader() {
    // Only the executable is copied, so no other file from the shell's own folder stands beside
    // it.
    const fs::path folder = scratch("no-loader");
    std::error_code error;
    fs::copy_file(options_.shell, folder / "tavlin.exe", fs::copy_options::overwrite_existing,
                  error);
    if (error) return checks::Outcome::fail("cannot copy tavlin.exe: " + error.message());
    auto child = start(folder / "tavlin.exe", folder, folder / "stderr.txt");
    if (!child) return checks::Outcome::fail("cannot start the copy of tavlin.exe");
    auto end = child->wait(30s);
    // The end was recorded before this, so a copy that had to be stopped is still judged as not
    // having exited by itself.
    if (!end.exited) TerminateProcess(child->process.get(), 1);
    return checks::judge_no_loader(end);
  }

  // Empty when the shell shows its page; otherwise why not.
  std::string start_shell() {
    DWORD status = 0;
    // The demo listens on 127.0.0.1 only.
    if (!http_get(http_.get(), "127.0.0.1", 6001, "/", &status) || status != 200) {
      return "the demo does not answer at http://localhost:6001/ (python demo/server.py)";
    }
    // The current folder holds a WebView2Loader.dll that is no loader: the shell must not load it.
    const fs::path folder = scratch("current");
    { std::ofstream(folder / "WebView2Loader.dll") << "not a loader\n"; }
    const std::wstring arguments = L"--remote-debugging-port=" + std::to_wstring(options_.port);
    // Set in this process because the child inherits its environment. It is removed right after
    // the start, so the second shell started later does not ask for the same debugging port.
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", arguments.c_str());
    shell_ = start(options_.shell, folder, folder / "stderr.txt");
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr);
    if (!shell_) return "cannot start " + options_.shell.string();
    std::optional<checks::Target> page;
    const bool shown = wait_until(kShellStart, [&] {
      // An early end also stops the wait, so a crash at the start does not cost the full minute.
      // The poll after the loop tells the two cases apart.
      if (WaitForSingleObject(shell_->process.get(), 0) == WAIT_OBJECT_0) return true;
      window_ = main_window(shell_->id);
      page = page_target();
      return window_ != nullptr && page.has_value();
    });
    // Must come before the test of shown, which is also true when the process has ended. Past both
    // tests the window and the page are known to be set, so page can be dereferenced.
    if (const auto end = shell_->wait(0ms); end.exited) {
      shell_.reset();
      // Keeps only the first line, as a result takes one line. Without a line break find_first_of
      // gives npos and the whole output is kept.
      std::string line = end.output.substr(0, end.output.find_first_of("\r\n"));
      return "tavlin.exe ended with status " + std::to_string(end.status) +
             (line.empty() ? "" : " (\"" + line + "\")");
    }
    if (!shown) {
      return window_ == nullptr ? "no window within 60 s"
                                : "no page of " + std::string(kOrigin) + " on the DevTools port " +
                                      std::to_string(options_.port) + " within 60 s";
    }
    const auto address = checks::parse_websocket_url(page->websocket);
    WebSocket socket;
    if (!address || !socket.connect(http_.get(), *address)) {
      return "cannot open the page's DevTools WebSocket " + page->websocket;
    }
    cdp_ = std::make_unique<Cdp>(std::move(socket));
    // The page is listed as a target before it has loaded, and scripts that add elements need the
    // finished document. A failed evaluation has no value, compares unequal and is tried again.
    const bool ready = wait_until(20s, [&] {
      const auto state = cdp_->evaluate("document.readyState");
      return state.value == checks::Json("complete");
    });
    return ready ? "" : "the page did not finish loading within 20 s";
  }

  std::optional<checks::Target> page_target() {
    const auto list = http_get(http_.get(), "127.0.0.1", options_.port, "/json/list");
    // Usual while the shell is starting, as the port is not open yet; the caller polls again.
    if (!list) return std::nullopt;
    return checks::choose_page(checks::parse_targets(*list), kOrigin);
  }

  std::size_t pages() {
    const auto list = http_get(http_.get(), "127.0.0.1", options_.port, "/json/list");
    // An unreachable endpoint counts as 0 pages.
    return list ? checks::count_pages(checks::parse_targets(*list)) : 0;
  }

  checks::Outcome spine() {
    const auto facts = cdp_->evaluate(checks::spine_script());
    if (!facts.value) return checks::Outcome::fail(facts.error);
    return checks::judge_spine(facts_of(window_), *facts.value, kOrigin);
  }

  // Clicks what script put on the page and watches for new windows for a while.
  std::optional<checks::Observed> click_placed(const std::string& script, std::string& error) {
    const auto place = cdp_->evaluate(script);
    if (!place.value) {
      error = place.error;
      return std::nullopt;
    }
    checks::Observed seen{windows_of(shell_->id).size(), 0, pages(), 0};
    if (!place.value->is_object()) {
      error = "no place to click: " + place.value->dump();
      return std::nullopt;
    }
    cdp_->click(place.value->value("x", 0.0), place.value->value("y", 0.0));
    // The result is ignored on purpose, since opening no window can be the right outcome. The wait
    // ends early when a window appears; the second after it lets the page list catch up. A click
    // that opens nothing therefore takes about 4 s.
    wait_until(3s, [&] { return windows_of(shell_->id).size() > seen.windows_before; });
    std::this_thread::sleep_for(1s);
    seen.windows_after = windows_of(shell_->id).size();
    seen.pages_after = pages();
    return seen;
  }

  checks::Outcome data_link() {
    // Read before the click, so that a navigation caused by it shows as a difference from the
    // state read afterwards.
    const auto before = cdp_->evaluate("location.href");
    if (!before.value || !before.value->is_string()) return checks::Outcome::fail(before.error);
    std::string error;
    const auto seen = click_placed(checks::data_link_script(), error);
    if (!seen) return checks::Outcome::fail(error);
    const auto state = cdp_->evaluate(checks::page_state_script());
    if (!state.value) return checks::Outcome::fail(state.error);
    return checks::judge_data_link(*state.value, before.value->get<std::string>(), *seen);
  }

  checks::Outcome popups() {
    // Without a click: Runtime.evaluate gives no user activation unless asked to.
    checks::Observed without{windows_of(shell_->id).size(), 0, pages(), 0};
    // The void keeps the window object out of the answer, which has to come back as JSON. For the
    // same reason the next line tests the error and not the value.
    const auto opened = cdp_->evaluate("void window.open('/?tavlin-checks-unasked', '_blank')");
    if (!opened.error.empty()) return checks::Outcome::fail(opened.error);
    // That nothing opens cannot be waited for, so a fixed time is given before counting.
    std::this_thread::sleep_for(2s);
    without.windows_after = windows_of(shell_->id).size();
    without.pages_after = pages();
    std::string error;
    const auto with = click_placed(checks::popup_button_script(), error);
    if (!with) return checks::Outcome::fail(error);
    // The popup goes as its opener closes it.
    static_cast<void>(
        cdp_->evaluate("window.__tavlinChecksPopup && window.__tavlinChecksPopup.close()"));
    // The counts to be judged are already taken. This only lets the popup disappear, so that it
    // does not count as a window in a later check.
    wait_until(5s, [&] { return windows_of(shell_->id).size() <= with->windows_before; });
    return checks::judge_popups(without, *with);
  }

  checks::Outcome maximise() {
    const auto place = cdp_->evaluate(checks::drag_region_script());
    if (!place.value) return checks::Outcome::fail(place.error);
    if (!place.value->is_object()) return checks::Outcome::fail("no drag region to press");
    const double x = place.value->value("x", 0.0);
    const double y = place.value->value("y", 0.0);
    // A second press alone (clickCount 2): the first would start a window drag that waits for
    // a real mouse button.
    const auto double_press = [&] {
      cdp_->call("Input.dispatchMouseEvent", {{"type", "mousePressed"},
                                              {"x", x},
                                              {"y", y},
                                              {"button", "left"},
                                              {"buttons", 1},
                                              {"clickCount", 2}});
      cdp_->call("Input.dispatchMouseEvent", {{"type", "mouseReleased"},
                                              {"x", x},
                                              {"y", y},
                                              {"button", "left"},
                                              {"buttons", 0},
                                              {"clickCount", 2}});
    };
    double_press();
    const bool zoomed = wait_until(3s, [&] { return IsZoomed(window_) != FALSE; });
    double_press();
    const bool restored = wait_until(3s, [&] { return IsZoomed(window_) == FALSE; });
    // judge_maximise() wants the state after each double press, so restored is inverted: a working
    // drag region passes true, then false.
    return checks::judge_maximise(zoomed, !restored);
  }

  checks::Outcome second_start() {
    // Minimised first, so that the second start has something visible to do: bring this window
    // back to the front.
    ShowWindow(window_, SW_MINIMIZE);
    wait_until(2s, [&] { return IsIconic(window_) != FALSE; });
    const fs::path folder = scratch("second");
    auto second = start(options_.shell, folder, folder / "stderr.txt");
    if (!second) return checks::Outcome::fail("cannot start a second tavlin.exe");
    checks::SecondStart seen;
    seen.end = second->wait(20s);
    if (!seen.end.exited) TerminateProcess(second->process.get(), 1);
    // The first window may come up only after the second process has ended. Both states are read
    // again afterwards, so that a timeout still shows which of the two was missing.
    wait_until(3s, [&] { return !IsIconic(window_) && GetForegroundWindow() == window_; });
    seen.minimised = IsIconic(window_) != FALSE;
    seen.foreground = GetForegroundWindow() == window_;
    return checks::judge_second_start(seen);
  }

  Options options_;
  // Declared before the DevTools connection and therefore destroyed after it, as the WebSocket was
  // opened from this session.
  Internet http_;
  std::optional<Child> shell_;
  bool started_ = false;
  // Empty after a successful start, in which case shell_, window_ and cdp_ are set and the checks
  // use them without testing.
  std::string start_reason_;
  HWND window_ = nullptr;
  std::unique_ptr<Cdp> cdp_;
};

fs::path own_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // When the buffer is too small the API cuts the path and returns the buffer's size, so only a
    // smaller result is complete. The buffer then doubles, from 260 to 520 and so on.
    if (size < path.size()) {
      path.resize(size);
      break;
    }
    path.resize(path.size() * 2);
  }
  return fs::path(path).parent_path();
}

}  // namespace

int main() {
  // Has to precede any measuring of windows, as facts_of() and the pixel ratio check count on real
  // pixels and the monitor's real dpi.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  int argc = 0;
  const std::unique_ptr<LPWSTR, LocalFreeDeleter> arguments(
      CommandLineToArgvW(GetCommandLineW(), &argc));
  if (!arguments) return 2;
  wchar_t** argv = arguments.get();
  Options options{own_folder() / "tavlin.exe"};
  // Options come in pairs after the program's name. A last name without a value is not looked at
  // here; it makes argc even and is caught below: "--port 9400" gives 3, "--port" alone gives 2.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring name = argv[i];
    if (name == L"--shell") {
      options.shell = argv[i + 1];
    } else if (name == L"--port") {
      options.port = _wtoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: tavlin-checks.exe [--shell PATH] [--port N]\n");
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "usage: tavlin-checks.exe [--shell PATH] [--port N]\n");
    return 2;
  }
  // Whatever hangs, the run ends: every check has its own bound, this is the last one.
  std::thread([] {
    std::this_thread::sleep_for(10min);
    std::fprintf(stderr, "tavlin-checks: gave up after 10 minutes\n");
    // Ends the process without waiting for the main thread, which may be blocked. Status 2 stands
    // for a run that could not be done, as with wrong arguments, while 1 means that a check
    // failed.
    std::_Exit(2);
  }).detach();
  // Created before the shell can start and destroyed after the temporary Run below, so the saved
  // window state is aside for the whole run.
  const KeptStateAside state;
  return Run(std::move(options)).all();
}
