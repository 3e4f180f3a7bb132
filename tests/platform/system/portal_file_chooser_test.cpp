// The desktop file chooser backend against a stand-in portal on a private
// bus: what each picker asks, and how chosen, cancelled, failed, foreign and
// missing answers come back.
#include "platform/system/portal_file_chooser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>

#include "platform/threading/task.h"
#include "tests/servers/notification_test_server.h"
#include "tests/servers/portal_test_server.h"
#include "tests/support/temp_folder.h"

namespace portal_file_chooser_test {
namespace {

using platform::String;
using platform::system::PathOfFileUri;
using platform::system::PortalFileChooser;
using velkin_test::PortalTestServer;
using namespace std::chrono_literals;

// Accepted URIs are percent-decoded and have their dot segments resolved: /a/./b/../c loses "."
// and then "b/..", leaving /a/c. The scheme is matched without regard to case, and localhost
// counts as no host. Another host, a query, a broken escape or an encoded zero byte refuses the
// whole URI.
TEST(PathOfFileUriTest, FileUrisBecomePathsAndOthersAreRefused) {
  struct Case {
    const char* uri;
    const char* path;  // null: refused
  } cases[] = {
      {"file:///home/ann/Pictures", "/home/ann/Pictures"},
      {"file:///tmp/a%20b/%C3%A9t%C3%A9.txt", "/tmp/a b/\xC3\xA9t\xC3\xA9.txt"},
      {"FILE://localhost/srv/x", "/srv/x"},
      {"file:///a/./b/../c", "/a/c"},
      {"file://otherhost/srv/x", nullptr},
      {"sftp://host/home/ann", nullptr},
      {"https://example.org/x", nullptr},
      {"file:relative/path", nullptr},
      {"file:///bad%2", nullptr},
      {"file:///bad%zz", nullptr},
      {"file:///nul%00byte", nullptr},
      {"file:///q?x=1", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto path = PathOfFileUri(c.uri);
    if (c.path) {
      ASSERT_TRUE(path) << c.uri;
      EXPECT_EQ(path->string(), c.path) << c.uri;
    } else {
      EXPECT_FALSE(path) << c.uri;
    }
  }
}

class PortalFileChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here makes gtest skip the test body, so the tests can use portal_ without
    // checking it.
    ASSERT_TRUE(bus_.Ok()) << bus_.Why();
    portal_ = std::make_unique<PortalTestServer>(bus_.Address());
    ASSERT_TRUE(portal_->Ok()) << portal_->Why();
  }
  void TearDown() override {
    // InstallPortalFileChooser sets static backends on the pickers. Left in place, they would
    // point later tests at a bus that is gone.
    platform::storage::FolderPicker::SetBackend(nullptr);
    platform::storage::FileSavePicker::SetBackend(nullptr);
    platform::storage::pickers::FileOpenPicker::SetBackend(nullptr);
  }
  // Makes a chooser that is not installed in any picker, for tests that call Pick directly.
  PortalFileChooser Chooser() const {
    PortalFileChooser::Options options;
    options.bus_address = bus_.Address();
    options.call_timeout = 5s;
    return PortalFileChooser(options);
  }
  // Does no percent-encoding, so it fits only paths without spaces or other characters that need
  // escaping.
  std::string UriOf(const std::filesystem::path& path) const { return "file://" + path.string(); }

  velkin_test::TestSessionBus bus_;
  std::unique_ptr<PortalTestServer> portal_;
  velkin_test::TempFolder dir_;
};

TEST_F(PortalFileChooserTest, AChosenFolderIsAnsweredThroughTheFolderPicker) {
  platform::system::InstallPortalFileChooser({bus_.Address(), 5s});
  const auto folder = dir_.Path() / "my folder";
  std::filesystem::create_directory(folder);
  // The space is escaped by hand because UriOf would leave it as it is; the answer must come back
  // decoded as "my folder".
  portal_->Script(PortalTestServer::Answer::Chosen, {"file://" + dir_.Path().string() + "/my%20folder"});
  platform::storage::FolderPicker picker;
  auto chosen = picker.PickSingleFolderAsync().get();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->FsPath(), folder);
  auto calls = portal_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "OpenFile");
  EXPECT_EQ(calls[0].parent_window, "");
  EXPECT_EQ(calls[0].options["directory"], "true");
  EXPECT_EQ(calls[0].options["multiple"], "false");
  EXPECT_FALSE(calls[0].options["handle_token"].empty());
  // A folder request carries no filters entry at all, not an empty one.
  EXPECT_EQ(calls[0].options.count("filters"), 0u);
}

TEST_F(PortalFileChooserTest, SaveAsksWithNameAndFiltersAndAnswersTheNewFile) {
  platform::system::InstallPortalFileChooser({bus_.Address(), 5s});
  const auto target = dir_.Path() / "photo.jpg";
  portal_->Script(PortalTestServer::Answer::Chosen, {UriOf(target)});
  platform::storage::FileSavePicker picker;
  picker.SuggestedFileName(String(u"photo"));
  picker.InsertFileTypeChoice(String(u"JPEG image"), {String(u".jpg"), String(u".jpeg")});
  picker.InsertFileTypeChoice(String(u"All files"), {String(u".*")});
  auto file = picker.PickSaveFileAsync().get();
  ASSERT_TRUE(file);
  // The test never created the target, so the picker made the file before answering.
  EXPECT_TRUE(std::filesystem::is_regular_file(target));
  auto calls = portal_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "SaveFile");
  // The suggested name "photo" has no ending and gets the first one of the first choice, ".jpg".
  EXPECT_EQ(calls[0].options["current_name"], "photo.jpg");
  // Each choice stays a filter of its own, and every ending gets a leading star: ".jpg" becomes
  // "*.jpg" and ".*" becomes "*.*".
  EXPECT_EQ(calls[0].options["filters"], "JPEG image=*.jpg|*.jpeg;All files=*.*");
  EXPECT_EQ(calls[0].options.count("directory"), 0u);
}

TEST_F(PortalFileChooserTest, OpenFileAsksWithOneFilterAndAnswersTheFile) {
  platform::system::InstallPortalFileChooser({bus_.Address(), 5s});
  const auto source = dir_.Path() / "a.png";
  std::ofstream(source) << "x";
  portal_->Script(PortalTestServer::Answer::Chosen, {UriOf(source)});
  auto picker = platform::make<platform::storage::pickers::FileOpenPicker>();
  picker->FileTypeFilter() = {String(u".png"), String(u".gif")};
  auto file = platform::create_task(picker->PickSingleFileAsync()).get();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->FsPath(), source);
  auto calls = portal_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "OpenFile");
  EXPECT_EQ(calls[0].options["directory"], "false");
  // Unlike the save picker's named choices, the open picker's types are joined into one filter,
  // and its name is the list of patterns.
  EXPECT_EQ(calls[0].options["filters"], "*.png, *.gif=*.png|*.gif");

  // "*" among the types: every file, no filter.
  picker->FileTypeFilter() = {String(u".png"), String(u"*")};
  // The request is built directly, so no second dialog is asked of the portal.
  EXPECT_TRUE(PortalFileChooser::OpenRequest(picker->FileTypeFilter()).filters.empty());
}

TEST_F(PortalFileChooserTest, CancelFailureAndForeignUrisAreCancels) {
  const auto chooser = Chooser();
  const auto request = PortalFileChooser::FolderRequest({});
  // Five different answers that must all look like a cancel to the caller: the user's cancel, a
  // failure, a URI with another scheme, a file on another host, and a choice without any URI.
  struct Case {
    PortalTestServer::Answer answer;
    std::vector<std::string> uris;
  } cases[] = {
      {PortalTestServer::Answer::Cancelled, {}},
      {PortalTestServer::Answer::Failed, {}},
      {PortalTestServer::Answer::Chosen, {"sftp://host/home/ann"}},
      {PortalTestServer::Answer::Chosen, {"file://elsewhere/home/ann"}},
      {PortalTestServer::Answer::Chosen, {}},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    portal_->Script(c.answer, c.uris);
    EXPECT_FALSE(chooser.Pick(request)) << n;
    EXPECT_EQ(portal_->Calls().size(), ++n);
  }
  // Each pick had a request object of its own.
  auto calls = portal_->Calls();
  EXPECT_NE(calls[0].request_path, calls[1].request_path);
}

TEST_F(PortalFileChooserTest, AMissingPortalIsACancelNotAWait) {
  // The bus stays up while the portal leaves it, so the call has no one to answer it.
  portal_.reset();
  EXPECT_FALSE(Chooser().Pick(PortalFileChooser::FolderRequest({})));
  // No bus at all either.
  PortalFileChooser::Options options;
  // Nothing listens at this path, so the connection itself fails.
  options.bus_address = "unix:path=" + (dir_.Path() / "no-bus").string();
  EXPECT_FALSE(PortalFileChooser(options).Pick(PortalFileChooser::FolderRequest({})));
}

TEST_F(PortalFileChooserTest, APortalLeavingWithItsDialogOpenIsACancel) {
  // The portal takes the call but never answers, which leaves the pick waiting as if a dialog were
  // open.
  portal_->Script(PortalTestServer::Answer::Silent);
  const auto chooser = Chooser();
  // The task holds the chooser by reference. A future from std::async waits for its task when
  // destroyed, and pick is declared after chooser, so the chooser outlives the task on an early
  // return too.
  auto pick = std::async(std::launch::async, [&] { return chooser.Pick(PortalFileChooser::FolderRequest({})); });
  // The portal may leave only after the request has arrived; otherwise this would repeat the
  // missing portal test.
  ASSERT_TRUE(portal_->WaitForCalls(1));
  portal_.reset();
  // Without this bound, a pick that misses the portal's departure would hang at get().
  ASSERT_EQ(pick.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(pick.get());
}

}  // namespace
}  // namespace portal_file_chooser_test
