// The whole client on one machine, end to end, as a person uses it: the
// velkin program (built beside the tests) runs under an X server of the
// test's own, against the loopback servers of both networks with their
// seeded world (tests/servers/try_world.h); every step goes through the real
// window with the X server's test extension (clicks, keys, typed text), and
// the test reads what the window shows through the program's inspection
// socket (VELKIN_INSPECT_SOCKET). It signs in to a Velkin account on the
// login page, connects a Tazu account through the add-connectors page, finds
// both networks' groups and contacts with their presence in one list, keeps
// a picture of that screen (build/GUI_e2e_main_screen.png) and compares parts
// of it with the element tree's own drawing, sends a message in Cyrillic
// with a smiley with Enter, which the server receives as typed, sees the
// seeded reply in the chat and in the history file and the peer's status
// change in the list, signs out of Velkin (status offline) while the Tazu
// account stays and still gets its news, and closes the window, which ends
// the program with status 0.
//
// Every wait is bounded and waits for something the window or the servers
// show; none is a fixed pause.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/window_inspector.h"
#include "tests/servers/notification_test_server.h"
#include "tests/servers/try_world.h"
#include "tests/support/require_tool.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_server.h"

// Last: X11 defines names that other headers use.
#include "tests/GUI/e2e/x_input.h"

extern char** environ;

namespace e2e_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velkin_test::Element;
using velkin_test::Tree;
using velkin_test::TryWorld;
using velkin_test::WindowInspector;

constexpr const char* kMessage = "Привет, Лена! Как дела? 🙂";

// The test program's build folder (build/tests/test_GUI_e2e -> build).
fs::path BuildFolder() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}
fs::path ProgramPath() { return BuildFolder() / "velkin"; }
fs::path ServersPath() { return BuildFolder() / "tests" / "try" / "velkin_try_servers"; }

bool FileHolds(const fs::path& file, const std::string& needle) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(needle) != std::string::npos;
}

std::string Utf16Le(const std::string& utf8) {
  std::string out;
  for (char32_t cp : CodePoints(utf8)) {
    auto unit = [&out](char32_t u) {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// The texts of the list row that shows `label` (a contact's nick).
std::vector<std::string> RowTexts(const Tree& tree, const std::string& label) {
  const Element* text = tree.WithText(label, "Windows.UI.Xaml.Controls.TextBlock");
  const Element* row = text ? tree.Enclosing(*text, "Windows.UI.Xaml.Controls.ListViewItem") : nullptr;
  return row ? tree.TextsBelow(*row) : std::vector<std::string>();
}
bool RowShows(const Tree& tree, const std::string& label, const std::string& status) {
  const auto texts = RowTexts(tree, label);
  return std::find(texts.begin(), texts.end(), status) != texts.end();
}

// Pixels that differ (any channel by more than `tolerance`) between the
// same-sized part of `a` at (ax, ay) and the whole of `b`.
int DifferingPixels(cairo_surface_t* a, int ax, int ay, cairo_surface_t* b, int tolerance) {
  const int w = cairo_image_surface_get_width(b), h = cairo_image_surface_get_height(b);
  if (ax < 0 || ay < 0 || ax + w > cairo_image_surface_get_width(a) || ay + h > cairo_image_surface_get_height(a)) {
    return w * h;
  }
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const unsigned char* da = cairo_image_surface_get_data(a);
  const unsigned char* db = cairo_image_surface_get_data(b);
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  int differing = 0;
  for (int y = 0; y < h; ++y) {
    const auto* ra = reinterpret_cast<const std::uint32_t*>(da + (ay + y) * sa) + ax;
    const auto* rb = reinterpret_cast<const std::uint32_t*>(db + y * sb);
    for (int x = 0; x < w; ++x) {
      for (int shift : {0, 8, 16}) {
        const int ca = static_cast<int>((ra[x] >> shift) & 0xFF), cb = static_cast<int>((rb[x] >> shift) & 0xFF);
        if (std::abs(ca - cb) > tolerance) {
          ++differing;
          break;
        }
      }
    }
  }
  return differing;
}

struct PngReader {
  const std::string* bytes;
  std::size_t at = 0;
  static cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(r->bytes->data() + r->at, length, data);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

class WholeClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(fs::exists(velkin_test::kXvfb), "Xvfb is not installed (package xvfb)");
    VELKIN_SKIP_UNLESS_AVAILABLE(world_.Ok(), "the openssl command-line tool could not make the test certificates");
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    ASSERT_TRUE(fs::exists(ServersPath())) << ServersPath();
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
    ASSERT_TRUE(bus_.Ok()) << bus_.Why();
    ASSERT_TRUE(x_.Open(xvfb_.Display()));
    velkin_ = world_.FindAccount(TryWorld::Network::kVelkin, "anna@velkin.test");
    tazu_ = world_.FindAccount(TryWorld::Network::kTazu, "kira");
    ASSERT_TRUE(velkin_ && tazu_);
    // Every character the test types, on keys of their own before the
    // program reads the keyboard map.
    ASSERT_TRUE(x_.BindCharacters({velkin_->login, velkin_->password, tazu_->login, tazu_->password, kMessage}));

    data_root_ = folder_.Path() / "data";
    const fs::path inspect = folder_.Path() / "inspect";
    fs::create_directory(inspect);
    fs::permissions(inspect, fs::perms::owner_all, fs::perm_options::replace);
    socket_ = (inspect / "window").string();
    // The program's own settings keys, stored as its settings store keeps
    // them, by the server program's store mode.
    const fs::path settings = folder_.Path() / "settings";
    {
      std::ofstream out(settings);
      for (const auto& [key, value] : world_.Settings()) out << key << '=' << value << '\n';
    }
    ASSERT_EQ(Run({ServersPath().string(), "--store-settings", settings.string()}), 0);
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::vector<std::pair<std::string, std::string>> Environment() const {
    return {{"VELKIN_DATA_DIR", data_root_.string()},
            {"VELKIN_KEY_DIR", (folder_.Path() / "keys").string()},
            {"VELKIN_INSTANCE_SOCKET", (folder_.Path() / "instance").string()},
            {"VELKIN_INSPECT_SOCKET", socket_},
            {"XDG_RUNTIME_DIR", folder_.Path().string()},
            {"DISPLAY", xvfb_.Display()},
            {"GDK_BACKEND", "x11"},
            {"GSK_RENDERER", "cairo"},
            // No OpenGL: GDK would load Mesa's software driver to probe it.
            {"GDK_DEBUG", "gl-disable"},
            {"GTK_A11Y", "none"},
            {"LANGUAGE", "en_US"},
            {"LANG", "C.UTF-8"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
            {"DBUS_SYSTEM_BUS_ADDRESS", bus_.Address()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.Address()},
            // The leak report is the suites' business; here only the
            // program's own exit status counts.
            {"ASAN_OPTIONS", "detect_leaks=0"}};
  }
  static std::vector<std::string> Dropped() {
    return {"VELKIN_", "XDG_RUNTIME_DIR=", "DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_", "ASAN_OPTIONS=", "GDK_",
            "GSK_RENDERER=", "LANG=", "LANGUAGE=", "LC_"};
  }

  pid_t Spawn(std::vector<std::string> args) const {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      bool dropped = false;
      for (const std::string& prefix : Dropped()) dropped = dropped || entry.rfind(prefix, 0) == 0;
      if (!dropped) env_text.push_back(std::move(entry));
    }
    for (const auto& [k, v] : Environment()) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
  }
  int Run(std::vector<std::string> args) const {
    const pid_t pid = Spawn(std::move(args));
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The program's exit status once it ended within `limit` (-1 otherwise).
  int WaitExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  // The tree once `done` holds for it, read again and again for at most
  // `limit`; nullopt (and the shown texts in the failure) when it never did.
  std::optional<Tree> WaitTree(const std::string& what, const std::function<bool(const Tree&)>& done,
                               std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<Tree> last;
    while (std::chrono::steady_clock::now() < deadline) {
      last = inspector_->ReadTree();
      if (last && done(*last)) return last;
      std::this_thread::sleep_for(50ms);
    }
    std::string shown;
    if (last) {
      for (const Element& e : last->Elements()) {
        if (e.shown && !e.text.empty()) shown += " [" + e.text + "]";
      }
    }
    ADD_FAILURE() << "the window never showed " << what << "; it shows:" << shown;
    return std::nullopt;
  }
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return done();
  }
  // Until the window has drawn everything it had to (no frame due, the
  // count steady over two readings).
  void Settle() {
    std::uint64_t before = ~0ull;
    WaitFor([&] {
      auto now = inspector_->Frames();
      if (!now || now->second) return false;
      const bool steady = now->first == before;
      before = now->first;
      return steady;
    });
  }

  void Click(const Element& e, unsigned button = 1) {
    int sx = 0, sy = 0;
    x_.ToScreen(window_, e.CentreX(), e.CentreY(), &sx, &sy);
    x_.Click(sx, sy, button);
  }
  // Clicks the shown element `name` of the tree once it is there.
  bool ClickNamed(const std::string& name) {
    auto tree = WaitTree(name, [&](const Tree& t) { return t.Named(name) != nullptr; });
    if (!tree) return false;
    Click(*tree->Named(name));
    return true;
  }
  bool ClickText(const std::string& text, unsigned button = 1) {
    auto tree = WaitTree("\"" + text + "\"", [&](const Tree& t) { return t.WithText(text) != nullptr; });
    if (!tree) return false;
    Click(*tree->WithText(text), button);
    return true;
  }
  bool WaitFocus(const std::string& name) {
    return WaitTree(name + " focused", [&](const Tree& t) {
             const Element* f = t.Focused();
             return f && f->name == name;
           }).has_value();
  }

  // Turns the wheel over the contact list, a notch at a time, until `done`
  // holds for the tree (at most 60 notches).
  std::optional<Tree> ScrollListUntil(bool down, const std::function<bool(const Tree&)>& done) {
    for (int notch = 0; notch < 60; ++notch) {
      auto tree = inspector_->ReadTree();
      if (!tree) {
        ADD_FAILURE() << "no tree from the window";
        return std::nullopt;
      }
      if (done(*tree)) return tree;
      const Element* list = tree->Named("mpContactsListControl");
      if (!list) {
        ADD_FAILURE() << "no contact list in the window";
        return std::nullopt;
      }
      int sx = 0, sy = 0;
      x_.ToScreen(window_, list->CentreX(), list->CentreY(), &sx, &sy);
      x_.Wheel(sx, sy, down);
      Settle();
    }
    std::string shown;
    if (auto last = inspector_->ReadTree()) {
      for (const Element& e : last->Elements()) {
        if (e.shown && !e.text.empty()) shown += " [" + e.text + "]";
      }
    }
    ADD_FAILURE() << "60 notches of the wheel did not bring it; the window shows:" << shown;
    return std::nullopt;
  }

  // Signs in on the login page shown now: login, Tab, password, Enter.
  void SignIn(const TryWorld::Account& account) {
    ASSERT_TRUE(ClickNamed("mpEditLogin"));
    ASSERT_TRUE(WaitFocus("mpEditLogin"));
    ASSERT_TRUE(x_.Type(account.login));
    ASSERT_TRUE(WaitTree("the typed login", [&](const Tree& t) {
      const Element* e = t.Named("mpEditLogin");
      return e && e->text == account.login;
    }));
    x_.Key(XK_Tab);
    ASSERT_TRUE(WaitFocus("mpUserPassword"));
    ASSERT_TRUE(x_.Type(account.password));
    x_.Key(XK_Return);
  }

  // Compares a few parts of the picture with the element tree's drawing of
  // them; true when each matches (the window may still be presenting a
  // frame: both are taken again, within the bound).
  bool PartsMatch(const Tree& tree, const std::vector<std::string>& labels, std::string* report) {
    std::vector<Element> parts;
    for (const std::string& label : labels) {
      const Element* e = tree.Named(label);
      if (!e) e = tree.WithText(label, "Windows.UI.Xaml.Controls.TextBlock");
      if (e && !e->name.empty() && e->name != label) e = nullptr;
      const Element* row = e ? tree.Enclosing(*e, "Windows.UI.Xaml.Controls.ListViewItem") : nullptr;
      if (row) e = row;
      if (!e || e->w <= 0 || e->h <= 0) {
        *report = "no part for " + label;
        return false;
      }
      parts.push_back(*e);
    }
    return WaitFor([&] {
      cairo_surface_t* picture = x_.Picture(window_);
      if (!picture) return false;
      bool all = true;
      report->clear();
      for (const Element& part : parts) {
        auto png = inspector_->Draw(part.x, part.y, part.w, part.h);
        if (!png) {
          all = false;
          *report += " no drawing of " + part.text;
          continue;
        }
        PngReader reader{&*png};
        cairo_surface_t* drawn = cairo_image_surface_create_from_png_stream(&PngReader::Read, &reader);
        const int differing = DifferingPixels(picture, part.x, part.y, drawn, 8);
        const int total = part.w * part.h;
        // A few pixels of antialiased edges may round apart; the part as a
        // whole is what the tree draws.
        if (differing * 200 > total) {
          all = false;
          *report += " " + part.type + "(" + std::to_string(part.x) + "," + std::to_string(part.y) + "): " +
                     std::to_string(differing) + " of " + std::to_string(total) + " pixels differ;";
        }
        cairo_surface_destroy(drawn);
      }
      cairo_surface_destroy(picture);
      return all;
    }, 15s);
  }

  velkin_test::TempFolder folder_;
  TryWorld world_;
  velkin_test::XvfbServer xvfb_{"1400x800x24", false};
  velkin_test::TestSessionBus bus_;
  XInput x_;
  const TryWorld::Account* velkin_ = nullptr;
  const TryWorld::Account* tazu_ = nullptr;
  fs::path data_root_;
  std::string socket_;
  std::unique_ptr<WindowInspector> inspector_;
  Window window_ = 0;
  pid_t pid_ = -1;
};

TEST_F(WholeClientTest, SignInToBothNetworksChatSignOutOfOneAndClose) {
  pid_ = Spawn({ProgramPath().string()});
  ASSERT_GT(pid_, 0);
  inspector_ = std::make_unique<WindowInspector>(socket_);
  ASSERT_TRUE(inspector_->Connect(120s)) << "the program's inspection socket never came up";
  ASSERT_TRUE(WaitFor([&] { return (window_ = x_.WindowOf(pid_)) != 0; }, 60s)) << "no window of the program";

  // 1. The login page: the Velkin account signs in.
  ASSERT_TRUE(WaitTree("the login page", [](const Tree& t) { return t.Named("mpEditLogin") != nullptr; }, 120s));
  SignIn(*velkin_);
  ASSERT_TRUE(WaitTree("the Velkin contact list", [](const Tree& t) {
    return t.Named("mpContactsList") && t.WithText("Лена") && t.WithText("Друзья");
  }));
  ASSERT_TRUE(world_.WaitForSessions(TryWorld::Network::kVelkin, velkin_->login, 1, 30s));

  // 2. A Tazu account joins: a right click on the page opens its app bar,
  // "Connect networks" the add-connectors page, its Tazu entry the login page
  // for a Tazu login.
  {
    auto tree = WaitTree("the welcome text", [](const Tree& t) { return t.Named("mpLabel") != nullptr; });
    ASSERT_TRUE(tree);
    Click(*tree->Named("mpLabel"), 3);
  }
  ASSERT_TRUE(ClickText("Connect networks"));
  ASSERT_TRUE(ClickNamed("mpAddTazuText"));
  ASSERT_TRUE(WaitTree("the Tazu login page", [](const Tree& t) {
    const Element* caption = t.Named("mpLoginTextCaption");
    return caption && caption->text == "Sign in with your Tazu login";
  }));
  SignIn(*tazu_);

  // 3. One list of both networks: their groups, their contacts, presence
  // (the Tazu groups come after the Velkin ones, below the fold: the wheel
  // brings them in).
  ASSERT_TRUE(WaitTree("both networks' contacts", [](const Tree& t) {
    return t.WithText("Друзья") && RowShows(t, "Лена", "Online") && RowShows(t, "Олег", "Away") &&
           RowShows(t, "Надя", "Online");
  }));
  EXPECT_TRUE(world_.WaitForSessions(TryWorld::Network::kVelkin, velkin_->login, 1, 30s));
  EXPECT_TRUE(world_.WaitForSessions(TryWorld::Network::kTazu, tazu_->login, 1, 30s));
  x_.MoveTo(0, 0);
  auto both = ScrollListUntil(true, [](const Tree& t) {
    return t.WithText("Семья") && t.WithText("Colleagues") && t.WithText("Work");
  });
  ASSERT_TRUE(both) << "the Tazu groups never came into the list's view";
  EXPECT_TRUE(RowShows(*both, "Marta", "Offline"));

  // 4. The signed-in main screen: its picture is kept, and parts of it match
  // the element tree's own drawing.
  x_.MoveTo(1395, 795);  // the pointer off the window: nothing hovered
  Settle();
  both = inspector_->ReadTree();
  ASSERT_TRUE(both);
  {
    cairo_surface_t* picture = x_.Picture(window_);
    ASSERT_TRUE(picture);
    const fs::path shot = BuildFolder() / "GUI_e2e_main_screen.png";
    EXPECT_EQ(cairo_surface_write_to_png(picture, shot.string().c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(picture);
    EXPECT_GT(fs::file_size(shot), 1000u);
  }
  std::string report;
  EXPECT_TRUE(PartsMatch(*both, {"mpNickText", "Work", "Marta", "Семья", "Colleagues"}, &report)) << report;

  // 5. A chat: a message with Cyrillic text and a smiley, sent with Enter.
  ASSERT_TRUE(ScrollListUntil(false, [](const Tree& t) { return RowShows(t, "Лена", "Online"); }));
  ASSERT_TRUE(ClickText("Лена"));
  ASSERT_TRUE(WaitFocus("mpInputEdit"));
  ASSERT_TRUE(x_.Type(kMessage));
  ASSERT_TRUE(WaitTree("the typed message", [](const Tree& t) {
    const Element* e = t.Named("mpInputEdit");
    return e && e->text == kMessage;
  }));
  x_.Key(XK_Return);
  const std::string lena = "lena@velkin.test";
  EXPECT_TRUE(world_.WaitForSent(
      [&](const TryWorld::Sent& s) {
        return s.network == TryWorld::Network::kVelkin && s.account == velkin_->login && s.to == lena;
      },
      30s));
  const auto sent = world_.SentTexts();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().text, kMessage);

  // 6. The seeded reply in the chat, the peer's status change in the list
  // and in the chat's header, and the reply in the history file.
  const std::string reply = velkin_->contacts[0].reply;
  ASSERT_TRUE(WaitTree("the sent message and the reply in the chat", [&](const Tree& t) {
    return t.WithText(kMessage, "Windows.UI.Xaml.Controls.RichTextBlock") &&
           t.WithText(reply, "Windows.UI.Xaml.Controls.RichTextBlock");
  }));
  ASSERT_TRUE(WaitTree("Лена away in the list and the chat", [](const Tree& t) {
    const Element* header = t.Named("mpStatusText");
    return RowShows(t, "Лена", "Away") && header && header->text == "Away";
  }));
  const std::string stored = Utf16Le(reply);
  EXPECT_TRUE(WaitFor([&] {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data_root_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (ec) break;
      const std::string path = it->path().string();
      if (it->is_regular_file(ec) && path.find("History") != std::string::npos && FileHolds(it->path(), stored)) {
        return true;
      }
    }
    return false;
  })) << "the reply is in no history file";

  // 7. Signed out of Velkin (the own status offline); the Tazu account stays
  // and still gets its news.
  ASSERT_TRUE(ClickNamed("mpCurrentStatus"));
  {
    auto picker = WaitTree("the status picker", [](const Tree& t) {
      return t.Named("mpStatusList") && t.WithText("Offline", "Windows.UI.Xaml.Controls.TextBlock");
    });
    ASSERT_TRUE(picker);
    const Element* list = picker->Named("mpStatusList");
    const Element* offline = nullptr;
    for (const Element& e : picker->Elements()) {
      if (e.shown && e.text == "Offline" && e.y >= list->y && e.y < list->y + list->h) offline = &e;
    }
    ASSERT_TRUE(offline);
    Click(*offline);
  }
  EXPECT_TRUE(world_.WaitForSessions(TryWorld::Network::kVelkin, velkin_->login, 0, 30s));
  EXPECT_TRUE(WaitTree("Velkin's contacts offline, Tazu's still on line", [](const Tree& t) {
    return RowShows(t, "Олег", "Offline") && RowShows(t, "Надя", "Online");
  }));
  EXPECT_EQ(world_.SessionsOnLine(TryWorld::Network::kTazu, tazu_->login), 1);
  ASSERT_TRUE(ScrollListUntil(true, [](const Tree& t) { return RowShows(t, "Sam", "Offline"); }));
  world_.ChangeStatus(TryWorld::Network::kTazu, tazu_->login, "sam", "online");
  EXPECT_TRUE(WaitTree("Sam on line", [](const Tree& t) { return RowShows(t, "Sam", "Online"); }));

  // 8. Closing the window ends the program in order.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(x_.Native(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_.Native(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x_.Native(), window_, False, NoEventMask, &event);
  XFlush(x_.Native());
  // The shutdown's bound: the request's time-out (60 s) and StopCore's (10 s).
  EXPECT_EQ(WaitExit(75s), 0);
}

}  // namespace
}  // namespace e2e_test
