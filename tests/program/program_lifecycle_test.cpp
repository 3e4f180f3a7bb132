// The velkin program end to end: started under an X server of its own with
// a data root that holds a stored Tazu login pointed at the loopback Tazu
// server, and with logind's stand-in on a private system bus. It signs in
// and receives a message; the system's sleep stops its long poll and the
// wake-up brings it back; closing the window through the window manager's
// protocol (WM_DELETE_WINDOW) ends the process with status 0 within the
// shutdown bound, the message is in the history, and no temporary file is
// left in the data root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatcher/logins/im_root_logins.h"
#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "core/runtime/helpers/settings_values.h"
#include "core/tazu/qaro/qaro_settings.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "platform/core/box.h"
#include "tests/servers/logind_test_server.h"
#include "tests/servers/notification_test_server.h"
#include "tests/servers/tazu_test_server.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_server.h"

// Last: X11 defines names that our headers use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#undef Status

namespace program_lifecycle_test {
namespace {

using namespace std::chrono_literals;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

constexpr const char* kPrepareEnv = "VELKIN_TEST_PREPARE_TAZU_URL";
constexpr const char* kMessage = "evening-note-7f3a";

std::string Data(const std::string& inner = "") { return TazuTestServer::Envelope(200, "<data>" + inner + "</data>"); }

// The program next to the test programs' folder.
std::string ProgramPath() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "velkin").string();
}

// Run as a child of the test below (with the data root in its environment):
// stores what the program finds at its start, as its own settings store
// keeps it.
TEST(ProgramPrepare, StoresATazuLoginAndTheServerAddresses) {
  const char* url = std::getenv(kPrepareEnv);
  if (url == nullptr) GTEST_SKIP() << "run by ProgramLifecycleTest only";
  auto settings = XOBRA_GetSettingsValues();
  ASSERT_TRUE(settings);
  const platform::String base = platform::String::FromUtf8(url);
  for (const char16_t* key : {QaroSettingsKeys::kApiUrl, QaroSettingsKeys::kApiSecureUrl, QaroSettingsKeys::kLoginUrl,
                              QaroSettingsKeys::kWebUrl}) {
    settings->SetValue(platform::String(key), platform::box(base));
  }
  auto login = std::make_shared<XOBRA_CTazuLogin>();
  login->SetLogin(XOBRA_CString(u"alice"));
  login->SetPassword(XOBRA_CString(u"pw"));
  login->SetSavePassword(true);
  login->SetActive(true);
  auto logins = std::make_shared<XOBRA_CIMRootLogins>();
  logins->Add(login);
  auto store = XOBRA_GetLoginSettings();
  ASSERT_TRUE(store);
  store->SaveRootLogins(logins);
}

// Windows of the display whose _NET_WM_PID is `pid`.
std::vector<Window> WindowsOf(Display* display, pid_t pid) {
  std::vector<Window> found;
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (pid_atom == 0) return found;
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && items == 1 && format == 32) {
      if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) found.push_back(children[i]);
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// The window manager's close: WM_PROTOCOLS / WM_DELETE_WINDOW.
void SendClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

bool FileHolds(const std::filesystem::path& file, const std::string& needle) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(needle) != std::string::npos;
}

std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

class ProgramLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(ProgramPath())) << ProgramPath();
    ASSERT_TRUE(std::filesystem::exists(velkin_test::kXvfb)) << "Xvfb is not installed (package xvfb)";
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
    ASSERT_TRUE(bus_.Ok()) << bus_.Why();
    ASSERT_TRUE(logind_.Ok()) << logind_.Why();
    data_root_ = folder_.Path() / "data";
    server_.SetReply("/auth/clientLogin",
                     TazuReply::Xml(Data("<token><a>T1</a></token><sessionSecret>secret</sessionSecret>"
                                         "<hostTime>1700000000</hostTime>")));
    server_.SetReply("/aim/startSession",
                     TazuReply::Xml(Data("<aimsid>SID-1</aimsid><fetchBaseURL>" + FetchUrl() +
                                         "</fetchBaseURL><wellKnownUrls><webApi>x</webApi></wellKnownUrls>")));
    server_.SetReply(CQaroGetPermitDeny::kPath, TazuReply::Xml(Data("<pdMode>permitSome</pdMode>")));
    server_.SetReply(CQaroEndSession::kPath, TazuReply::Xml(Data()));
    server_.SetReply("/presence/setState", TazuReply::Xml(Data()));
    // The stream answers soon and asks for the next fetch at once: a
    // running event thread keeps polling.
    server_.SetReply("/aim/fetchEvents", TazuReply::Xml(Data("<fetchBaseURL>" + FetchUrl() +
                                                             "</fetchBaseURL><timeToNextFetch>50</timeToNextFetch>"
                                                             "<events/>")));
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      velkin_test::WaitChild(pid_);
    }
    server_.Release();
  }

  std::string FetchUrl() const { return server_.HttpBase() + "/aim/fetchEvents?aimsid=SID-1&seqNum=1"; }
  std::size_t Count(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server_.Requests()) n += r.path == path ? 1 : 0;
    return n;
  }
  template <class Pred>
  bool WaitFor(Pred done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }

  std::vector<std::pair<std::string, std::string>> Environment() const {
    return {{"VELKIN_DATA_DIR", data_root_.string()},
            {"VELKIN_KEY_DIR", (folder_.Path() / "keys").string()},
            {"VELKIN_INSTANCE_SOCKET", (folder_.Path() / "instance").string()},
            {"XDG_RUNTIME_DIR", folder_.Path().string()},
            {"DISPLAY", xvfb_.Display()},
            {"GDK_BACKEND", "x11"},
            {"GSK_RENDERER", "cairo"},
            {"GTK_A11Y", "none"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
            {"DBUS_SYSTEM_BUS_ADDRESS", bus_.Address()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.Address()},
            // The leak report is the suites' business; here only the
            // program's own exit status counts.
            {"ASAN_OPTIONS", "detect_leaks=0"}};
  }
  // The environment names the program must not inherit.
  static std::vector<std::string> Dropped() {
    return {"VELKIN_",  "XDG_RUNTIME_DIR=", "DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_", "ASAN_OPTIONS=",
            "GDK_BACKEND=", "GSK_RENDERER="};
  }

  pid_t StartProgram() {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      bool dropped = false;
      for (const std::string& prefix : Dropped()) dropped = dropped || entry.rfind(prefix, 0) == 0;
      if (!dropped) env_text.push_back(std::move(entry));
    }
    for (auto& [k, v] : Environment()) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = ProgramPath();
    std::vector<char*> argv = {exe.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
  }

  // The exit status once the process ended (-1: killed or still running
  // after `limit`).
  int WaitExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  velkin_test::TempFolder folder_;
  std::filesystem::path data_root_;
  velkin_test::XvfbServer xvfb_{"800x600x24", false};
  velkin_test::TestSessionBus bus_;
  velkin_test::LogindTestServer logind_{bus_.Address()};
  TazuTestServer server_{"", "", std::chrono::milliseconds(5000)};
  pid_t pid_ = -1;
};

TEST_F(ProgramLifecycleTest, SignedInItSleepsWakesAndClosesInOrder) {
  std::vector<std::pair<std::string, std::string>> prepare = Environment();
  prepare.emplace_back(kPrepareEnv, server_.HttpBase());
  ASSERT_EQ(velkin_test::RunChild("ProgramPrepare.*", prepare, Dropped()), 0);

  pid_ = StartProgram();
  ASSERT_GT(pid_, 0);
  // Signed in: the event stream runs.
  ASSERT_TRUE(WaitFor([&] { return Count("/aim/fetchEvents") >= 2; })) << "the program did not sign in";
  // A message from bob arrives on the stream.
  server_.Queue("/aim/fetchEvents",
                TazuReply::Xml(Data("<fetchBaseURL>" + FetchUrl() +
                                    "</fetchBaseURL><timeToNextFetch>50</timeToNextFetch><events>"
                                    "<event><type>im</type><eventData><source><aimId>bob</aimId></source>"
                                    "<message>" + std::string(kMessage) + "</message>"
                                    "<timestamp>1700000100</timestamp></eventData></event></events>")));
  const std::size_t before = Count("/aim/fetchEvents");
  ASSERT_TRUE(WaitFor([&] { return Count("/aim/fetchEvents") >= before + 2; }));

  // The system sleeps: the lock the program took is released once it has
  // handled the suspension, and its long poll stops.
  ASSERT_TRUE(logind_.WaitForOpenLocks(1, 20000));
  ASSERT_TRUE(logind_.EmitPrepareForSleep(true));
  ASSERT_TRUE(logind_.WaitForOpenLocks(0, 20000));
  const std::size_t lists = Count(CQaroGetPermitDeny::kPath);
  std::size_t stopped = 0;
  ASSERT_TRUE(WaitFor([&] {
    // Stopped: no fetch for half a second.
    const std::size_t now = Count("/aim/fetchEvents");
    std::this_thread::sleep_for(500ms);
    stopped = Count("/aim/fetchEvents");
    return stopped == now;
  }));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Count("/aim/fetchEvents"), stopped);

  // Awake again: the permit lists are read again and the stream restarts;
  // a new lock waits for the next sleep.
  ASSERT_TRUE(logind_.EmitPrepareForSleep(false));
  EXPECT_TRUE(WaitFor([&] { return Count(CQaroGetPermitDeny::kPath) > lists; }));
  EXPECT_TRUE(WaitFor([&] { return Count("/aim/fetchEvents") >= stopped + 2; }));
  EXPECT_TRUE(logind_.WaitForOpenLocks(1, 20000));

  // Closing the window ends the program in order; a second close while it
  // shuts down changes nothing.
  Display* display = XOpenDisplay(xvfb_.Display().c_str());
  ASSERT_NE(display, nullptr);
  std::vector<Window> windows;
  ASSERT_TRUE(WaitFor([&] {
    windows = WindowsOf(display, pid_);
    return !windows.empty();
  }));
  const auto begin = std::chrono::steady_clock::now();
  for (Window w : windows) SendClose(display, w);
  for (Window w : windows) SendClose(display, w);
  // The shutdown's bound: the request's time-out (60 s) and StopCore's (10 s).
  EXPECT_EQ(WaitExit(75s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 75s);
  XCloseDisplay(display);

  bool in_history = false;
  std::vector<std::string> temporaries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_root_)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    // Whole-file saves' temporaries, and settings journals not yet moved
    // into their database.
    if (name.rfind(".~vk", 0) == 0 || name.find(".pending.") != std::string::npos) {
      temporaries.push_back(entry.path().string());
    }
    const std::string path = entry.path().string();
    if (path.find("istory") != std::string::npos &&
        (FileHolds(entry.path(), kMessage) || FileHolds(entry.path(), Utf16Le(kMessage)))) {
      in_history = true;
    }
  }
  EXPECT_TRUE(in_history) << "the message is in no history file";
  EXPECT_TRUE(temporaries.empty()) << temporaries.front();
}

}  // namespace
}  // namespace program_lifecycle_test
