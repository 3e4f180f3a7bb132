// The window's inspection socket: off without its variable and where the
// folder is not private; served, it answers the tree of the shown elements
// (names, types, boxes, text, focus; never a password), the tree's own
// drawing of a part of the window as PNG, the frame count, and "error" to
// anything else, to a client of the same user; it goes with its socket file.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window/inspect_channel.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_inspector.h"

namespace platform::xaml::window {
namespace {

using namespace platform::xaml::controls;
namespace fs = std::filesystem;

// Sets an environment variable for the life of the object, over any value it had, and removes it
// at the end; an earlier value is not put back. The environment belongs to the whole process. The
// name is kept as a bare pointer, so it must outlive the object, as a string literal does.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedVariable() { unsetenv(name_); }

 private:
  const char* name_;
};

// Builds a window with a title, a text box, a password box and a collapsed text, and a private
// folder for the socket. The shown elements are 30 high and stacked, so their boxes can be told in
// advance.
class InspectChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.SetWindowSize(300, 200);
    auto root = make<StackPanel>();
    root->Background(make<media::SolidColorBrush>(Colors::White()));
    title_ = make<TextBlock>();
    title_->Name(u"mpTitle");
    // The tab and the newline are also the separators of the tree's text form, so this checks that
    // they are escaped there; the Cyrillic letters check the conversion to UTF-8.
    title_->Text(u"Привет\tline\nnext");
    title_->Height(30);
    box_ = make<TextBox>();
    box_->Name(u"mpBox");
    box_->Text(u"typed");
    box_->Height(30);
    secret_ = make<PasswordBox>();
    secret_->Name(u"mpSecret");
    secret_->Password(u"hunter2");
    secret_->Height(30);
    hidden_ = make<TextBlock>();
    hidden_->Name(u"mpHidden");
    hidden_->Visibility(Visibility::Collapsed);
    for (auto e : std::initializer_list<Ref<UIElement>>{title_, box_, secret_, hidden_}) root->Children()->Append(e);
    driver_.SetContent(root);
    driver_.RunIdle();
    private_ = folder_.Path() / "inspect";
    fs::create_directory(private_);
    // Sets the mode outright, since a newly created folder gets whatever the process's umask
    // leaves. The channel refuses a folder that the group can read.
    fs::permissions(private_, fs::perms::owner_all, fs::perm_options::replace);
  }

  // Runs the UI thread's GLib loop while `client` talks to the socket.
  void Serve(const std::function<void()>& client) {
    // The client blocks on its socket in a second thread while this thread answers, so `client`
    // must leave the tree and the driver alone. The loop polls without blocking: a blocking
    // iteration could sleep on after the client's last request, with nothing to wake it to see
    // `done`.
    std::atomic<bool> done{false};
    std::thread talk([&] {
      client();
      done = true;
    });
    while (!done) g_main_context_iteration(nullptr, FALSE);
    talk.join();
  }

  std::unique_ptr<InspectChannel> Open(const std::string& path) {
    // Lives just for this call, so the path has to be read inside FromEnvironment; afterwards the
    // variable is unset again.
    ScopedVariable variable("VELKIN_INSPECT_SOCKET", path);
    // A fixed frame state, 7 and true, which the client is expected to read back unchanged.
    return InspectChannel::FromEnvironment(driver_.Window(), [] { return InspectChannel::FrameState{7, true}; });
  }

  testing::XamlTestDriver driver_;
  velkin_test::TempFolder folder_;
  fs::path private_;
  Ref<TextBlock> title_;
  Ref<TextBox> box_;
  Ref<PasswordBox> secret_;
  Ref<TextBlock> hidden_;
};

TEST_F(InspectChannelTest, OffWithoutItsVariableOrAPrivateFolder) {
  // The variable may be set in the environment that the tests were started from.
  unsetenv("VELKIN_INSPECT_SOCKET");
  EXPECT_FALSE(InspectChannel::FromEnvironment(driver_.Window(), {}));
  EXPECT_FALSE(Open(""));
  EXPECT_FALSE(Open("relative/socket"));
  const fs::path open_folder = folder_.Path() / "open";
  fs::create_directory(open_folder);
  // Reading and entering by the group is already too much; write access is not needed for a
  // refusal.
  fs::permissions(open_folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
  EXPECT_FALSE(Open((open_folder / "s").string()));
  EXPECT_FALSE(Open((folder_.Path() / "missing" / "s").string()));
  const fs::path taken = private_ / "taken";
  { std::ofstream(taken) << "x"; }
  // An ordinary file already stands at the path, so no channel is opened there.
  EXPECT_FALSE(Open(taken.string()));
}

TEST_F(InspectChannelTest, TheTreeNamesTypesBoxesAndTextsButNoPassword) {
  FocusManager::SetFocusedElement(box_, FocusState::Programmatic);
  const std::string text = InspectChannel::TreeText(*driver_.Window());
  // Type, name, x, y, width, height, flags and text, parted by tabs. The title is the first row,
  // at y 0; the box below it starts at 30 and, having the focus, carries an extra f.
  EXPECT_NE(text.find("\tWindows.UI.Xaml.Controls.TextBlock\tmpTitle\t0\t0\t300\t30\ts\tПривет\\tline\\nnext\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\tWindows.UI.Xaml.Controls.TextBox\tmpBox\t0\t30\t300\t30\tsf\ttyped\n"), std::string::npos)
      << text;
  // The password box itself is listed, so the password is absent because it is withheld, not
  // because its element is.
  EXPECT_NE(text.find("\tmpSecret\t"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("mpHidden"), std::string::npos);  // a collapsed element is left out
}

TEST_F(InspectChannelTest, ServedToAClientOfTheSameUser) {
  const std::string path = (private_ / "window").string();
  auto channel = Open(path);
  ASSERT_TRUE(channel);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // The mask covers all rights of group and others; the socket file may give them none.
  EXPECT_EQ(info.st_mode & 077, 0u);

  std::optional<velkin_test::Tree> tree;
  std::optional<std::pair<std::uint64_t, bool>> frames;
  std::optional<std::string> png, bad;
  // The client only stores its answers, and the checks follow after Serve has joined its thread.
  // If it cannot connect, the optionals stay empty and the first assertion below fails.
  Serve([&] {
    velkin_test::WindowInspector client(path);
    if (!client.Connect(std::chrono::seconds(10))) return;
    tree = client.ReadTree();
    frames = client.Frames();
    png = client.Draw(0, 0, 300, 30);
    bad = client.Draw(400, 400, 10, 10);  // outside the window
  });
  ASSERT_TRUE(tree);
  const velkin_test::Element* title = tree->Named("mpTitle");
  ASSERT_TRUE(title);
  // The client has turned the escapes back into a real tab and newline.
  EXPECT_EQ(title->text, "Привет\tline\nnext");
  EXPECT_EQ(title->type, "Windows.UI.Xaml.Controls.TextBlock");
  EXPECT_EQ(title->h, 30);
  ASSERT_TRUE(tree->Named("mpSecret"));
  EXPECT_EQ(tree->Named("mpSecret")->text, "");
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->first, 7u);
  EXPECT_TRUE(frames->second);
  ASSERT_TRUE(png);
  // These eight bytes open every PNG file. They show the format of the answer, not what was drawn.
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_FALSE(bad);
  // Asked directly, without the socket. A draw request takes four numbers, so two are refused like
  // an unknown command.
  EXPECT_EQ(channel->Answer("draw 1 2"), "error\n");
  EXPECT_EQ(channel->Answer("delete everything"), "error\n");

  channel.reset();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace platform::xaml::window
