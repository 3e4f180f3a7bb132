// The chat history's file rows: reading their records, what they start by
// themselves, their transfer states through the requests' events, and what
// their templates show.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "GUI/app/app.h"
#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/resource_texts.h"
#include "GUI/chat/history_item_kinds.h"
#include "GUI/files/file_requests.h"
#include "GUI/files/folder_viewer_page.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/gui_types.h"
#include "GUI/settings/file_sharing_settings.h"
#include "platform/imaging/image_decoder.h"
#include "platform/imaging/png_encoder.h"
#include "platform/net/connectivity.h"
#include "platform/resources/package_root.h"
#include "platform/storage/downloads_folder.h"
#include "platform/storage/file_save_picker.h"
#include "platform/storage/folder_picker.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/window.h"
#include "platform/storage/random_access_stream.h"
#include "tests/GUI/app/requests_test_support.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/temp_data_root.h"
#include "tests/support/temp_folder.h"

namespace file_rows_test {
namespace {

using namespace requests_test;
using GUI::CFileSharingMessageDataItem;
using GUI::CFileTransferDataItem;
using GUI::CHistoryMessageHeader;
using platform::net::NetworkConnectivityLevel;
using platform::net::NetworkCostType;
using platform::xaml::Visibility;

constexpr std::int32_t kIn = CHistoryMessageHeader::kDirectionIncoming;
constexpr std::int32_t kOut = CHistoryMessageHeader::kDirectionOutgoing;

Guid MakeGuid(std::uint8_t tag) {
  Guid g;
  g.Data1 = 0x10203040u + tag;
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(tag + i);
  return g;
}

// The request type is stored as text in the posted container; the tests compare it instead of the
// whole message.
std::string RequestType(const Container& c) { return Text(c, u"gui_request_type"); }

// Each test gets its own account, contact, sharing settings and temporary Downloads folder. A test
// sets the policy, reads a record into a row, looks at what the row posted, and then plays the
// core by delivering an answer.
class FileRowsTest : public RequestTest {
 protected:
  // The members declared below are initialised before this body runs, so the settings object and
  // the temporary folder exist by the time they are handed over. From here on a download without a
  // chosen folder lands in downloads_.
  FileRowsTest() {
    gui_->GetSettings()->FileSharingSettings(sharing_);
    platform::storage::DownloadsFolder::SetPath(downloads_.Path());
  }
  // The Downloads path is static and would outlive the fixture. The body runs before the members
  // are destroyed, so the path is dropped while the temporary folder is still there.
  ~FileRowsTest() override { platform::storage::DownloadsFolder::SetPath({}); }

  // Whether the settings let a download run now.
  void Policy(bool allowed) {
    // Emplacing destroys the earlier override before the next one is made, so two of them do not
    // overlap when a test changes the policy in a loop. The cost stays Unrestricted in both cases;
    // having a connection level or none is what makes the difference.
    net_.emplace(allowed ? std::optional(NetworkConnectivityLevel::InternetAccess) : std::nullopt,
                 NetworkCostType::Unrestricted);
  }

  // The address passed here is the one a row falls back to when its file cannot be described; a
  // test below expects it back as SourceDownloadUrl.
  Ref<CHistoryMessageHeader> Header(std::int32_t direction, std::int32_t type = 5) {
    auto h = platform::make<CHistoryMessageHeader>(contact_, String(u"pal@velkin.net"), 0, type, direction,
                                                   String(u"https://files.example/x"));
    h->MessageId(77);
    return h;
  }
  template <class Row = CFileSharingMessageDataItem>
  Ref<Row> Read(std::int32_t direction, const Container& record) {
    // Reading a record can already post requests, so the policy has to be set before this helper
    // is called. Peer rows get a header of type 8 and shared files one of type 5, chosen by the
    // exact row class.
    auto row = platform::make<Row>(Header(direction, std::is_same_v<Row, CFileTransferDataItem> ? 8 : 5));
    row->ReadFromContainer(record);
    return row;
  }
  // Inside the fixture the plain name Answer finds the base class's method, which hides the free
  // function of the same name. That is why the tests build their answers with
  // requests_test::Answer and send them through Deliver.
  void Deliver(const Container& answer) { RequestTest::Answer(answer); }
  // The requests the rows posted to the core since the last call.
  std::vector<std::string> PostedTypes() {
    // Some requests, uploads among them, go out on a later dispatcher turn. Running the loop first
    // brings them into the list; without it an empty result could just mean that the turn has not
    // come yet.
    driver_.RunIdle();
    std::vector<std::string> types;
    for (const auto& c : Posted()) types.push_back(RequestType(c));
    return types;
  }
  Ref<platform::storage::StorageFile> SourceFile() {
    // The stream is a temporary and closes at the end of this statement, so the 7 bytes are on
    // disk before the file is opened below. The file lies in the test's Downloads folder, so a
    // test that uses it cannot also expect that folder to be empty.
    std::ofstream(downloads_.Path() / "out.bin") << "payload";
    return platform::storage::StorageFile::GetFileFromFsPath(downloads_.Path() / "out.bin");
  }

  // The order of these members matters: the contact is made from the account, so the account must
  // be declared before it.
  Ref<GUI::CBaseIM> account_ = VelkinAccount(u"me@velkin.net");
  Ref<GUI::CContact> contact_ = MakeContact(account_, u"name.surname@velkin.net", u"Pal");
  Ref<GUI::FileSharingSettings> sharing_ = platform::make<GUI::FileSharingSettings>();
  velkin_test::TempFolder downloads_;
  // Empty until Policy is called. Being declared last, it is destroyed first, ahead of the
  // settings and the folder.
  std::optional<platform::net::ScopedConnectivityForTest> net_;
};

// Values come in already boxed, so a case table can hold any mix of kinds, including kinds the
// reader does not accept for a key.
Container Record(std::initializer_list<std::pair<const char16_t*, Ref<platform::Object>>> values) {
  auto c = platform::make<GUI::CValueContainer>();
  for (const auto& [k, v] : values) c->SetValue(k, v);
  return c;
}

// The boxed kind is part of what is tested: sizes and states are given as 64-bit numbers, and the
// same value boxed as text or as a 32-bit number can stand for a malformed field.
Ref<platform::Object> Str(const char16_t* s) { return platform::box(String(s)); }
Ref<platform::Object> I64(std::int64_t v) { return platform::box(v); }
Ref<platform::Object> I32(std::int32_t v) { return platform::box(v); }

// A peer record's list of [name, size] entries.
Ref<GUI::CObjectsCustomList> PeerList(std::vector<std::vector<Ref<platform::Object>>> entries) {
  auto list = platform::make<GUI::CObjectsCustomList>();
  // Entries are copied value by value with no check of their length. That lets a test build
  // entries of one or three values, which the row is expected to skip.
  for (const auto& e : entries) {
    auto entry = platform::make<GUI::CObjectsCustomList>();
    for (const auto& v : e) entry->Add(v);
    list->Add(entry);
  }
  return list;
}

// The bytes of a PNG picture of w x h grey pixels.
std::vector<std::uint8_t> PngBytes(std::uint32_t w, std::uint32_t h) {
  platform::imaging::DecodedImage image;
  image.width = w;
  image.height = h;
  // Four bytes per pixel, all 0x80. Widening w first makes the whole product a size_t, so large
  // sizes do not wrap in 32 bits. A 5 x 5 picture takes 100 bytes.
  image.bgra.assign(std::size_t{w} * h * 4, 0x80);
  auto png = platform::imaging::EncodePng(image);
  // A failed encoding gives no bytes instead of a crash; the test then fails where it expects a
  // picture.
  return png ? *png : std::vector<std::uint8_t>{};
}

// --- reading a shared file's record ---

TEST_F(FileRowsTest, SharedFileRecordReadsItsNameRules) {
  // No download is allowed and none of the records has a file id, so reading them must stay
  // silent. The check after the loop covers all the cases together.
  Policy(false);
  struct Case {
    const char* what;
    Container record;
    std::string name, path;
    std::int64_t size;
    std::int32_t state;
  };
  // The name is what follows the last slash or backslash, so "C:\docs/sub\b.pdf" gives "b.pdf"
  // while the path is kept whole. A stored 1 comes back as 3. A state of 1 << 40 must also give 3:
  // cut to its low 32 bits it would be 0 and look like a waiting row. The text "12" is not parsed
  // as a size.
  const Case cases[] = {
      {"bare name", Record({{u"operation_contact_upload_file_path", Str(u"a.txt")}}), "a.txt", "", 0, 0},
      {"path with folders",
       Record({{u"operation_contact_upload_file_path", Str(u"C:\\docs/sub\\b.pdf")},
               {u"operation_contact_upload_file_size", I64(1234)}}),
       "b.pdf", "C:\\docs/sub\\b.pdf", 1234, 0},
      {"download name wins",
       Record({{u"operation_contact_upload_file_path", Str(u"/x/y.png")},
               {u"operation_contact_download_file_name", Str(u"z.png")}}),
       "z.png", "/x/y.png", 0, 0},
      {"stored running reads failed",
       Record({{u"operation_contact_download_file_name", Str(u"r.bin")}, {u"message_state", I64(1)}}), "r.bin", "",
       0, 3},
      {"finished", Record({{u"operation_contact_download_file_name", Str(u"f.bin")}, {u"message_state", I64(4)}}),
       "f.bin", "", 0, 4},
      {"state outside 32 bits", Record({{u"operation_contact_download_file_name", Str(u"o")},
                                        {u"message_state", I64(std::int64_t{1} << 40)}}),
       "o", "", 0, 3},
      {"wrong kinds leave the fields", Record({{u"operation_contact_upload_file_size", Str(u"12")},
                                               {u"operation_contact_download_file_name", I32(3)},
                                               {u"message_state", Str(u"2")}}),
       "", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto row = Read(kIn, c.record);
    EXPECT_EQ(row->SourceFileName().ToUtf8(), c.name);
    EXPECT_EQ(row->SourceFilePath().ToUtf8(), c.path);
    EXPECT_EQ(row->SourceFileSize(), c.size);
    EXPECT_EQ(row->MessageState(), c.state);
    // A shared file counts as one file even when its record gives neither name nor path.
    EXPECT_EQ(row->FileCount(), 1);
  }
  EXPECT_TRUE(PostedTypes().empty());
}

// Stored state, direction and policy decide together. Under a permitting policy, 0 and also 1
// start the transfer, as a download for inbound rows and an upload for outbound ones. A stored 3
// stays as it is, since a failed transfer waits for the user's retry, and without the policy
// nothing starts.
TEST_F(FileRowsTest, AutoStartMatrix) {
  struct Case {
    std::int64_t stored;
    std::int32_t direction;
    bool policy;
    std::vector<std::string> posted;
  };
  const std::vector<std::string> none;
  const std::vector<std::string> down = {"gui_request_type_download_file"};
  const std::vector<std::string> up = {"gui_request_type_upload_file"};
  const Case cases[] = {
      {0, kIn, true, down},  {0, kIn, false, none}, {0, kOut, true, up},  {0, kOut, false, none},
      {1, kIn, true, down},  {1, kIn, false, none}, {1, kOut, true, up},  {1, kOut, false, none},
      {3, kIn, true, none},  {3, kIn, false, none}, {3, kOut, true, none}, {3, kOut, false, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stored " << c.stored << " dir " << c.direction << " policy " << c.policy);
    Policy(c.policy);
    // The record holds what both directions need: a name and a file id for the download, a source
    // file for the upload. What is posted therefore depends on the three varied values and not on
    // a missing field.
    auto row = Read(c.direction, Record({{u"operation_contact_download_file_name", Str(u"p.bin")},
                                         {u"operation_contact_upload_file_id", platform::box(MakeGuid(1))},
                                         {u"operation_contact_upload_file", SourceFile()},
                                         {u"message_state", I64(c.stored)}}));
    EXPECT_EQ(PostedTypes(), c.posted);
  }
}

TEST_F(FileRowsTest, RecordWithOnlyAnIdAsksForFileInformationOnceAndFallsBackToText) {
  Policy(true);
  // The record has an id but no name. Although the policy allows downloads, the row asks for the
  // description first and does not post a download.
  auto row = Read(kIn, Record({{u"operation_contact_upload_file_id", platform::box(MakeGuid(2))}}));
  EXPECT_EQ(PostedTypes(), std::vector<std::string>{"gui_request_type_get_file_info"});
  // Reading the same record into the same row again must not repeat the question while the first
  // one is still open.
  row->ReadFromContainer(Record({{u"operation_contact_upload_file_id", platform::box(MakeGuid(2))}}));
  EXPECT_TRUE(PostedTypes().empty());
  // The core cannot describe the file: the row becomes a text row with its address.
  Deliver(requests_test::Answer(MakeGuid(2), {{u"operation_contact_error_type", String(u"not_found")}}));
  // The failed description changes the template as well as the state: the inbound text style
  // replaces the file style, and the address from the message header remains for the user.
  EXPECT_EQ(row->GetStyleName().ToUtf8(), "InboundMessageRtf");
  EXPECT_EQ(row->SourceDownloadUrl().ToUtf8(), "https://files.example/x");
  EXPECT_EQ(row->MessageState(), 3);
}

TEST_F(FileRowsTest, FileInformationFillsTheRowWhichThenWaits) {
  Policy(false);
  auto row = Read(kIn, Record({{u"operation_contact_upload_file_id", platform::box(MakeGuid(12))}}));
  std::vector<std::string> notices;
  // Added after the reading, so the list holds what is announced from here on, above all the
  // notices that the answer below brings.
  row->PropertyChanged.add([&](const Arg&, const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
    notices.push_back(e->PropertyName().ToUtf8());
  });
  EXPECT_EQ(PostedTypes(), std::vector<std::string>{"gui_request_type_get_file_info"});
  // While the core looks the file up only the information progress shows.
  EXPECT_EQ(row->FileInfoState(), 1);
  // The lookup has its own progress indicator. The transfer's progress and status fields stay
  // collapsed until the description arrives, so the row shows no empty name or size.
  EXPECT_EQ(row->RequestInfoProgressVisibility(), Visibility::Visible);
  EXPECT_EQ(row->ProgressFieldVisibility(), Visibility::Collapsed);
  EXPECT_EQ(row->LeftStatusFieldVisibility(), Visibility::Collapsed);
  EXPECT_EQ(row->RightStatusFieldVisibility(), Visibility::Collapsed);

  // The description is a container of its own inside the answer, with the same keys as a stored
  // record. The id appears in both: in the answer to find the request, and in the description for
  // the row to keep.
  auto answer = requests_test::Answer(MakeGuid(12));
  answer->SetValue(u"operation_image_file_info",
                   Record({{u"operation_contact_download_file_name", Str(u"doc.pdf")},
                           {u"operation_contact_upload_file_size", I64(5000)},
                           {u"operation_contact_upload_file_id", platform::box(MakeGuid(12))}}));
  Deliver(answer);
  EXPECT_EQ(row->SourceFileName().ToUtf8(), "doc.pdf");
  EXPECT_EQ(row->SourceFileSize(), 5000);
  // The described row is an ordinary waiting one: state 0, lookup state 2, and a visible left
  // button with which the user can start the download.
  EXPECT_EQ(row->MessageState(), 0);
  EXPECT_EQ(row->FileInfoState(), 2);
  EXPECT_EQ(row->GetStyleName().ToUtf8(), "InboundMessageFileSharing");
  EXPECT_EQ(row->RequestInfoProgressVisibility(), Visibility::Collapsed);
  EXPECT_EQ(row->LeftStatusButtonVisibility(), Visibility::Visible);
  // Just the beginning is compared, so that the test does not depend on how 5000 bytes are worded.
  EXPECT_TRUE(row->ProgressText().ToUtf8().starts_with("doc.pdf ("));
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), "") << "every binding of the row is read again";
  // Read once: no second description, and nothing starts by itself here.
  EXPECT_TRUE(PostedTypes().empty());
}

TEST_F(FileRowsTest, RowWithoutFileIdSendsNothing) {
  Policy(true);
  // The policy permits a start and Start is then called outright. Neither may post a download,
  // because without a file id there is nothing to ask the core for, and the row must stay waiting
  // rather than run or fail.
  auto row = Read(kIn, Record({{u"operation_contact_download_file_name", Str(u"n.bin")}}));
  row->Start();
  EXPECT_TRUE(PostedTypes().empty());
  EXPECT_EQ(row->MessageState(), 0);
}

// A peer row has more ways to send something: the registration while waiting, the transfer, and a
// retry. All are tried for both directions and both policies, and none may go out without a file
// id.
TEST_F(FileRowsTest, PeerRowWithoutFileIdSendsNothingAndMakesNoTarget) {
  for (const bool policy : {false, true}) {
    for (const std::int32_t direction : {kIn, kOut}) {
      SCOPED_TRACE(::testing::Message() << "policy " << policy << " dir " << direction);
      Policy(policy);
      auto row = Read<CFileTransferDataItem>(
          direction, Record({{u"operation_contact_file_transfer_name", PeerList({{Str(u"a"), I64(1)}, {Str(u"b"), I64(2)}})},
                             {u"message_state", I64(0)}}));
      row->Start();
      row->CancelOrRetry();
      EXPECT_TRUE(PostedTypes().empty()) << "no registration, transfer or download";
      EXPECT_EQ(row->MessageState(), 0);
      // Two files would be received into a folder of their own, so a target made too early would
      // show up here as an empty directory.
      EXPECT_TRUE(std::filesystem::is_empty(downloads_.Path()));
    }
  }
}

// The first pass has a folder chosen in the settings, the second has none and falls back to
// Downloads. In both, a file of the same name is already there, so the download must take the next
// free name and leave the older file alone.
TEST_F(FileRowsTest, DownloadsTakeAFreeNameInTheSettingsFolderElseInDownloads) {
  velkin_test::TempDataRoot data_root;
  velkin_test::TempFolder chosen;
  std::uint8_t id = 40;
  for (const bool picked : {true, false}) {
    SCOPED_TRACE(picked ? "settings folder" : "Downloads");
    const std::filesystem::path folder = picked ? chosen.Path() : downloads_.Path();
    if (picked) sharing_->StorageFolder(platform::storage::StorageFolder::GetFolderFromFsPath(chosen.Path()));
    std::ofstream(folder / "report.pdf") << "an older report";
    // The policy holds back automatic starts, not the user's. Reading therefore posts nothing, and
    // the explicit Start below sends exactly one download.
    Policy(false);
    auto row = Read(kIn, Record({{u"operation_contact_download_file_name", Str(u"report.pdf")},
                                 {u"operation_contact_upload_file_id", platform::box(MakeGuid(id))}}));
    row->Start();
    EXPECT_EQ(PostedTypes(), std::vector<std::string>{"gui_request_type_download_file"});
    // The request is looked up by file id, since a download runs under the id of its file. Its
    // File is the target on disk, already created when the request is posted.
    auto request = platform::as<GUI::CDownloadFileRequest>(List().Find(MakeGuid(id)));
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->File);
    EXPECT_EQ(request->File->FsPath(), folder / "report (2).pdf");
    EXPECT_TRUE(std::filesystem::exists(folder / "report (2).pdf"));
    std::ifstream older(folder / "report.pdf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "an older report");
    // Checked in the first pass, before the second one puts its own report.pdf into Downloads.
    if (picked) EXPECT_TRUE(std::filesystem::is_empty(downloads_.Path())) << "nothing lands in Downloads";
    // A failed transfer must clean up after itself: the target was made empty before the core
    // wrote anything, and leaving it would push the next try on to yet another name.
    Deliver(requests_test::Answer(MakeGuid(id), {{u"operation_contact_error_type", String(u"io")}}));
    EXPECT_FALSE(std::filesystem::exists(folder / "report (2).pdf")) << "the empty target is removed";
    // New settings without a chosen folder replace the old ones, so the second pass takes the
    // fallback.
    sharing_ = platform::make<GUI::FileSharingSettings>();
    gui_->GetSettings()->FileSharingSettings(sharing_);
    ++id;
  }
}

// --- the transfer states ---

TEST_F(FileRowsTest, DownloadStartsIntoDownloadsAndFails) {
  Policy(false);
  // The name comes from the peer and tries to climb out. Joined to the folder as it stands,
  // "../evil.bin" would end up beside the Downloads folder, which is what the check further down
  // looks for.
  auto row = Read(kIn, Record({{u"operation_contact_download_file_name", Str(u"../evil.bin")},
                               {u"operation_contact_upload_file_size", I64(1000)},
                               {u"operation_contact_upload_file_id", platform::box(MakeGuid(3))}}));
  int asked = 0;
  row->DownloadRequested.add([&](const Arg&, const Arg&) { ++asked; });
  row->Start();
  EXPECT_EQ(asked, 1);
  // The comma makes the loop run before the posted messages are taken. The messages themselves are
  // kept here, because their number is checked.
  const auto posted = (driver_.RunIdle(), Posted());
  ASSERT_EQ(posted.size(), 1u);
  // The peer's name stays inside Downloads.
  for (const auto& entry : std::filesystem::directory_iterator(downloads_.Path())) {
    EXPECT_EQ(entry.path().parent_path(), downloads_.Path());
  }
  EXPECT_FALSE(std::filesystem::exists(downloads_.Path().parent_path() / "evil.bin"));

  // Sending starts the request: the row runs under the request's id.
  EXPECT_EQ(row->MessageState(), 1);
  EXPECT_EQ(row->RequestId(), MakeGuid(3));
  // An answer with an error type ends the transfer as failed. The row must also let go of the
  // request id, so that it no longer counts as running and can be retried.
  Deliver(requests_test::Answer(MakeGuid(3), {{u"operation_contact_error_type", String(u"io")}}));
  EXPECT_EQ(row->MessageState(), 3);
  EXPECT_TRUE(row->RequestId().IsEmpty());
  // The empty target made for it is removed again.
  EXPECT_TRUE(std::filesystem::is_empty(downloads_.Path()));
}

TEST_F(FileRowsTest, CancelWithoutARunningRequestDoesNothing) {
  auto row = platform::make<CFileSharingMessageDataItem>(Header(kIn), String());
  int cancels = 0;
  row->CancelRequested.add([&](const Arg&, const Arg&) { ++cancels; });
  // State 1 is set by hand, so the row looks as if it were running but has no request. Cancelling
  // depends on the request and not on the state: the row stays at 1 and raises no event.
  row->SetState(1);
  row->CancelOrRetry();
  EXPECT_EQ(row->MessageState(), 1);
  EXPECT_EQ(cancels, 0);
  EXPECT_TRUE(PostedTypes().empty());
}

TEST_F(FileRowsTest, StateTableThroughRequestEvents) {
  Policy(false);
  auto row = Read(kIn, Record({{u"operation_contact_download_file_name", Str(u"s.bin")},
                               {u"operation_contact_upload_file_size", I64(2048)},
                               {u"operation_contact_upload_file_id", platform::box(MakeGuid(4))}}));
  // The listener is added before Start, so the first recorded notices belong to the row's first
  // change of state.
  std::vector<std::string> notices;
  row->PropertyChanged.add([&](const Arg&, const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
    notices.push_back(e->PropertyName().ToUtf8());
  });
  row->Start();
  driver_.RunIdle();
  // The posted messages are taken and dropped; from here on the test drives the request's own
  // events.
  Posted();
  auto request = List().Find(MakeGuid(4));
  ASSERT_TRUE(request);
  // The event is raised directly on the request. The row listens to it and must be at 1 under this
  // id whether or not sending has already brought it there.
  request->Started.invoke(request, nullptr);
  EXPECT_EQ(row->MessageState(), 1);
  EXPECT_EQ(row->RequestId(), MakeGuid(4));
  Deliver(requests_test::Answer(MakeGuid(4), {}));
  // (the answer above carries no progress: it completes the transfer)
  EXPECT_EQ(row->MessageState(), 4) << "the fade without a shown row finishes at once";
  EXPECT_EQ(row->ProgressValue(), 0.0);
  EXPECT_TRUE(row->RequestId().IsEmpty());
  // These notices are compared as the beginning of the list, in this order. Later changes of state
  // add more after them, so the rest is left open. A new bound property that depends on the state
  // belongs in this list too.
  const std::vector<std::string> order = {"ProgressText",        "LeftStatusImage",           "RightStatusImage",
                                          "ProgressFieldVisibility", "RightStatusFieldBackGround", "ProgressVisibility",
                                          "RightStatusFieldVisibility", "LeftStatusButtonVisibility",
                                          "LeftStatusFieldVisibility", "VideoPlayFieldVisibility"};
  // Must be an ASSERT: with fewer notices the range built below would run past the end of the
  // vector.
  ASSERT_GE(notices.size(), order.size());
  EXPECT_EQ(std::vector<std::string>(notices.begin(), notices.begin() + order.size()), order);
}

TEST_F(FileRowsTest, CancelWhileRunningEndsFailedAndRetryStartsAgain) {
  Policy(false);
  auto row = Read(kIn, Record({{u"operation_contact_download_file_name", Str(u"c.bin")},
                               {u"operation_contact_upload_file_id", platform::box(MakeGuid(5))}}));
  int cancels = 0, retries = 0;
  row->CancelRequested.add([&](const Arg&, const Arg&) { ++cancels; });
  row->RetryRequested.add([&](const Arg&, const Arg&) { ++retries; });
  row->Start();
  driver_.RunIdle();
  Posted();
  auto request = List().Find(MakeGuid(5));
  ASSERT_TRUE(request);
  request->Started.invoke(request, nullptr);
  // Progress arrives as a boxed double in percent. The row shows it as it is, 40.0 here, and goes
  // back to 0 when the transfer ends.
  request->Progress.invoke(request, platform::box(40.0));
  EXPECT_EQ(row->ProgressValue(), 40.0);
  // The same call has two meanings. On a running row it cancels, which ends in state 3 and raises
  // CancelRequested; on the failed row further down it retries and raises RetryRequested.
  row->CancelOrRetry();
  EXPECT_EQ(row->MessageState(), 3);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(row->ProgressValue(), 0.0);
  EXPECT_TRUE(row->RequestId().IsEmpty());
  // The target made for the download is gone again.
  EXPECT_TRUE(std::filesystem::is_empty(downloads_.Path()));
  row->CancelOrRetry();
  EXPECT_EQ(retries, 1);
  const auto posted = (driver_.RunIdle(), Posted());
  // The messages taken cover the cancel as well as the retry, so the loop picks out the download
  // instead of relying on its position. A retry is told from a first start by the presence of its
  // key in the request's data.
  bool retry_sent = false;
  for (const auto& c : posted) {
    if (RequestType(c) == "gui_request_type_download_file")
      retry_sent = Sub(c, u"gui_request_data")->GetValue(u"gui_request_retry") != nullptr;
  }
  EXPECT_TRUE(retry_sent);
}

TEST_F(FileRowsTest, UploadUsesANewFileIdAndTheDispatcherLater) {
  auto row = platform::make<CFileSharingMessageDataItem>(Header(kOut), String());
  row->SourceFile(SourceFile());
  row->SourceFileSize(7);
  // The file id is made at once, so the row can be identified right away, while the message itself
  // waits for the dispatcher. The two checks on posted messages below show the difference: the
  // first does not run the loop, the second does.
  row->StartUpload();
  EXPECT_FALSE(row->FileId().IsEmpty());
  EXPECT_TRUE(Posted().empty()) << "the upload goes out on a later turn";
  EXPECT_EQ(PostedTypes(), std::vector<std::string>{"gui_request_type_upload_file"});
  // An inbound row or one without a file uploads nothing.
  auto bare = platform::make<CFileSharingMessageDataItem>(Header(kOut), String());
  // This row is outbound but has no source file, so there is nothing to send.
  bare->StartUpload();
  platform::make<CFileSharingMessageDataItem>(Header(kIn), String())->StartUpload();
  EXPECT_TRUE(PostedTypes().empty());
}

// --- the completion fade ---

TEST_F(FileRowsTest, CompletionFadesTheRightStatusFieldOnTheClockAndLetsItGo) {
  Policy(false);
  auto row = Read(kIn, Record({{u"operation_contact_download_file_name", Str(u"fade.bin")},
                               {u"operation_contact_upload_file_id", platform::box(MakeGuid(11))}}));
  auto container = platform::make<platform::xaml::controls::ListViewItem>();
  auto panel = platform::make<platform::xaml::controls::StackPanel>();
  auto field = platform::make<platform::xaml::controls::Border>();
  field->Name(u"mpRightStatusField");
  panel->Children()->Append(field);
  container->Content(panel);
  driver_.SetContent(container);
  row->ViewItem(container);
  int finished_notices = 0;
  row->PropertyChanged.add([&](const Arg&, const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
    // The visibility of the right field is announced on other changes too, so the state is checked
    // along with the name. Counting without the state would include the notices from the start of
    // the transfer.
    if (e->PropertyName().ToUtf8() == "RightStatusFieldVisibility" && row->MessageState() == 4) ++finished_notices;
  });
  row->Start();
  driver_.RunIdle();
  Posted();
  auto request = List().Find(MakeGuid(11));
  ASSERT_TRUE(request);
  request->Started.invoke(request, nullptr);
  // The state is already 4 here, but the notices for it are held back while the field fades. If
  // they came now, the field would collapse before the fade could be seen.
  Deliver(requests_test::Answer(MakeGuid(11), {}));
  EXPECT_EQ(row->MessageState(), 4);
  EXPECT_EQ(finished_notices, 0) << "the finished row is announced when the fade ends";
  // One second of animation at speed 0.3.
  driver_.AdvanceClock(1000);
  EXPECT_GT(field->Opacity(), 0.0);
  EXPECT_LT(field->Opacity(), 1.0);
  EXPECT_EQ(finished_notices, 0);
  // At speed 0.3 one second of animation takes about 3.33 seconds of clock time. The first step of
  // 1000 ms ends inside the fade; both steps together make 3500 ms and pass its end.
  driver_.AdvanceClock(2500);
  EXPECT_EQ(finished_notices, 1);
  EXPECT_EQ(row->MessageState(), 4);
  // The faded value is let go: the container shows its field again when reused.
  EXPECT_EQ(field->Opacity(), 1.0);
}

// --- asking where to save ---

class ScriptedSaveBackend : public platform::storage::IFileSavePickerBackend {
 public:
  // Notes what it was asked and gives the scripted answer. An empty answer plays the user closing
  // the picker without a choice.
  std::optional<std::filesystem::path> PickSaveFile(const platform::storage::FileSavePickRequest& request) override {
    seen = request;
    // The count is raised after the request is stored, so a test that has seen it change can read
    // seen. The answer is read after that, so it has to be set before the row starts and left
    // alone while the pick runs.
    ++calls;
    return answer;
  }
  std::optional<std::filesystem::path> answer;
  platform::storage::FileSavePickRequest seen;
  // Atomic because the pick runs on a pool thread while the test thread waits for the count to
  // change.
  std::atomic<int> calls{0};
};

// The same script for the folder picker, with the same order of storing, counting and answering.
// Both are installed at once, so a test can also see that the wrong picker was not asked.
class ScriptedFolderBackend : public platform::storage::IFolderPickerBackend {
 public:
  std::optional<std::filesystem::path> PickFolder(const platform::storage::FolderPickRequest& request) override {
    seen = request;
    ++calls;
    return answer;
  }
  std::optional<std::filesystem::path> answer;
  platform::storage::FolderPickRequest seen;
  std::atomic<int> calls{0};
};

// Rows in these tests are read with automatic starts held back, so a picker opens as a result of
// the test's own Start.
class AskWhereToSaveTest : public FileRowsTest {
 protected:
  AskWhereToSaveTest() {
    sharing_->FileSharingAskWhereToSave(true);
    platform::storage::FileSavePicker::SetBackend(save_);
    platform::storage::FolderPicker::SetBackend(folder_);
    Policy(false);
  }
  // The backends and the view state are static. Putting them back keeps a snapped view or a
  // scripted picker from reaching the tests that run afterwards.
  ~AskWhereToSaveTest() override {
    platform::storage::FileSavePicker::SetBackend(nullptr);
    platform::storage::FolderPicker::SetBackend(nullptr);
    platform::ui::viewmanagement::ApplicationView::SetValueForTest(
        platform::ui::viewmanagement::ApplicationViewState::FullScreenLandscape);
    platform::ui::viewmanagement::ApplicationView::SetUnsnapAllowedForTest(true);
  }
  // Runs the UI loop until the pick came back (the backend runs on the pool).
  std::vector<std::string> PostedAfterPick(const std::atomic<int>& calls) {
    // Waits up to about five seconds for the backend to be called. The count must be 0 before the
    // row starts, otherwise this wait ends at once and a pick that is still running may be missed.
    for (int i = 0; i < 5000 && calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<std::string> types;
    // The result of the pick still has to come back to the UI loop, so the loop is run for up to
    // 100 short turns and stops at the first one that posted something. When nothing is expected
    // all turns are used, which takes about 0.2 seconds.
    for (int i = 0; i < 100; ++i) {
      for (auto& t : PostedTypes()) types.push_back(t);
      if (!types.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return types;
  }
  Ref<CFileSharingMessageDataItem> Inbound(const char16_t* name, std::uint8_t id) {
    return Read(kIn, Record({{u"operation_contact_download_file_name", Str(name)},
                             {u"operation_contact_upload_file_id", platform::box(MakeGuid(id))}}));
  }
  std::shared_ptr<ScriptedSaveBackend> save_ = std::make_shared<ScriptedSaveBackend>();
  std::shared_ptr<ScriptedFolderBackend> folder_ = std::make_shared<ScriptedFolderBackend>();
};

TEST_F(AskWhereToSaveTest, OneFileAsksTheSavePickerAndDownloadsIntoTheChoice) {
  struct Case {
    const char16_t* name;
    std::string key, type, suggested;
  };
  // "photo.JPG" is split at its single dot: the type is lower-cased to ".jpg" and the suggested
  // name is "photo". "report.final.pdf" has two dots and "README" has none; both keep their whole
  // name and offer the type "." under an empty key.
  const Case cases[] = {
      {u"photo.JPG", "jpg", ".jpg", "photo"},
      {u"report.final.pdf", "", ".", "report.final.pdf"},
      {u"README", "", ".", "README"},
  };
  std::uint8_t id = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.name).ToUtf8());
    // The backend is shared by all cases, so its count goes back to 0 for the wait in
    // PostedAfterPick. The file to choose carries the id in its name, "chosen20" for the first
    // case, so the cases do not meet in one file.
    save_->calls = 0;
    save_->answer = downloads_.Path() / ("chosen" + std::to_string(id));
    auto row = Inbound(c.name, id);
    int asked = 0;
    row->DownloadRequested.add([&](const Arg&, const Arg&) { ++asked; });
    row->Start();
    EXPECT_EQ(PostedAfterPick(save_->calls), std::vector<std::string>{"gui_request_type_download_file"});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(folder_->calls, 0);
    EXPECT_EQ(save_->seen.start_location, platform::storage::PickerLocationId::Downloads);
    ASSERT_EQ(save_->seen.file_type_choices.size(), 1u);
    EXPECT_EQ(save_->seen.file_type_choices[0].first.ToUtf8(), c.key);
    ASSERT_EQ(save_->seen.file_type_choices[0].second.size(), 1u);
    EXPECT_EQ(save_->seen.file_type_choices[0].second[0].ToUtf8(), c.type);
    EXPECT_EQ(save_->seen.suggested_file_name.ToUtf8(), c.suggested);
    EXPECT_EQ(row->MessageState(), 1);
    // The backend just names a path, and no answer from the core is delivered here. The file must
    // therefore have been created on the way from the pick to the request.
    EXPECT_TRUE(std::filesystem::exists(*save_->answer));
    ++id;
  }
}

TEST_F(AskWhereToSaveTest, ACancelledPickChangesNothing) {
  // The scripted answer is left empty, which is a cancelled pick. The row must neither fall back
  // to Downloads nor fail; it stays waiting, and the user can start it again.
  auto row = Inbound(u"keep.bin", 30);
  row->Start();
  EXPECT_TRUE(PostedAfterPick(save_->calls).empty());
  EXPECT_EQ(save_->calls, 1);
  EXPECT_EQ(row->MessageState(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(downloads_.Path()));
}

TEST_F(AskWhereToSaveTest, ASnappedViewThatStaysSnappedShowsNoPicker) {
  using platform::ui::viewmanagement::ApplicationView;
  ApplicationView::SetValueForTest(platform::ui::viewmanagement::ApplicationViewState::Snapped);
  ApplicationView::SetUnsnapAllowedForTest(false);
  // An answer is set although no pick is expected. If the picker were shown by mistake, a download
  // would follow and the checks below would notice it, whereas an empty answer would look like a
  // cancelled pick.
  save_->answer = downloads_.Path() / "never.bin";
  auto row = Inbound(u"snap.bin", 31);
  // The number of tries is counted across tests, so the test compares with the value from before
  // Start.
  const int tries = ApplicationView::TryUnsnapCount();
  row->Start();
  // Twenty short turns leave time for a pick on the pool to show up. Checking straight after Start
  // could pass before the picker had a chance to be called.
  for (int i = 0; i < 20; ++i) {
    driver_.RunIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(ApplicationView::TryUnsnapCount(), tries + 1);
  EXPECT_EQ(save_->calls, 0);
  EXPECT_TRUE(PostedTypes().empty());
  EXPECT_EQ(row->MessageState(), 0);

  // Unsnapping allowed: the picker shows.
  ApplicationView::SetUnsnapAllowedForTest(true);
  // The refused start left the row at 0, so the same row can simply be started again.
  row->Start();
  EXPECT_EQ(PostedAfterPick(save_->calls), std::vector<std::string>{"gui_request_type_download_file"});
}

TEST_F(AskWhereToSaveTest, SeveralFilesAskTheFolderPicker) {
  const auto chosen = downloads_.Path() / "picked";
  std::filesystem::create_directory(chosen);
  folder_->answer = chosen;
  auto row = Read<CFileTransferDataItem>(
      kIn, Record({{u"operation_contact_file_transfer_name", PeerList({{Str(u"a"), I64(1)}, {Str(u"b"), I64(2)}})},
                   {u"operation_contact_upload_file_id", platform::box(MakeGuid(32))},
                   {u"message_state", I64(0)}}));
  // A waiting peer transfer is registered first; nothing is picked yet.
  EXPECT_EQ(PostedTypes(), std::vector<std::string>{"gui_request_type_file_transfer"});
  EXPECT_EQ(folder_->calls, 0);
  // The row was registered when its record was read, which needs no target. Start now asks for the
  // folder, and the transfer is posted under the same id once the choice is back.
  row->Start();
  EXPECT_EQ(PostedAfterPick(folder_->calls), std::vector<std::string>{"gui_request_type_file_transfer"});
  EXPECT_EQ(save_->calls, 0);
  EXPECT_EQ(folder_->seen.start_location, platform::storage::PickerLocationId::Downloads);
  ASSERT_EQ(folder_->seen.file_type_filter.size(), 1u);
  EXPECT_EQ(folder_->seen.file_type_filter[0].ToUtf8(), ".");
  // The row takes over the folder when the transfer is finished, so the request is run to its end
  // before the folder is compared with the choice.
  auto request = List().Find(MakeGuid(32));
  ASSERT_TRUE(request);
  request->Started.invoke(request, nullptr);
  Deliver(requests_test::Answer(MakeGuid(32), {}));
  ASSERT_TRUE(row->SourceFolder());
  EXPECT_EQ(row->SourceFolder()->FsPath(), chosen);
}

// --- peer transfers ---

TEST_F(FileRowsTest, PeerRecordTable) {
  // The policy permits downloads, but none of these records has a file id, so no transfer starts
  // and the fields can be compared just as they were read.
  Policy(true);
  struct Case {
    const char* what;
    Container record;
    std::string name;
    std::int64_t size;
    std::int32_t count;
  };
  // Names are joined with "; " and sizes added: a, b and c of 1, 2 and 3 bytes give "a; b; c" and
  // 6. An entry needs exactly a name and a size, so those with one or three values are skipped and
  // not counted. A download name replaces the joined name, but size 3 and count 2 stay. An empty
  // list ends the reading, so the name and state behind it are not taken.
  const Case cases[] = {
      {"three files",
       Record({{u"operation_contact_file_transfer_name",
                PeerList({{Str(u"a"), I64(1)}, {Str(u"b"), I64(2)}, {Str(u"c"), I64(3)}})}}),
       "a; b; c", 6, 3},
      {"malformed entries skipped",
       Record({{u"operation_contact_file_transfer_name",
                PeerList({{Str(u"x")}, {Str(u"y"), I64(1), I64(2)}, {Str(u"ok"), I64(5)}})}}),
       "ok", 5, 1},
      {"only malformed", Record({{u"operation_contact_file_transfer_name", PeerList({{Str(u"x")}})}}), "", 0, 0},
      {"download name replaces",
       Record({{u"operation_contact_file_transfer_name", PeerList({{Str(u"a"), I64(1)}, {Str(u"b"), I64(2)}})},
               {u"operation_contact_download_file_name", Str(u"chosen")}}),
       "chosen", 3, 2},
      {"empty list stops the reading",
       Record({{u"operation_contact_file_transfer_name", PeerList({})},
               {u"operation_contact_download_file_name", Str(u"ignored")},
               {u"message_state", I64(3)}}),
       "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto row = Read<CFileTransferDataItem>(kIn, c.record);
    EXPECT_EQ(row->SourceFileName().ToUtf8(), c.name);
    EXPECT_EQ(row->SourceFileSize(), c.size);
    EXPECT_EQ(row->FileCount(), c.count);
    // This holds for the record that stores state 3 as well: its empty list ends the reading
    // before the state is reached.
    EXPECT_EQ(row->MessageState(), 0);
  }
}

TEST_F(FileRowsTest, WaitingPeerTransferIsRegisteredAndFailsToThree) {
  Policy(false);
  // An outbound peer transfer is registered even though the policy forbids an automatic start.
  // Registering tells the core to wait for the peer; the row itself does not run yet.
  auto row = Read<CFileTransferDataItem>(
      kOut, Record({{u"operation_contact_file_transfer_name", PeerList({{Str(u"a"), I64(1)}})},
                    {u"operation_contact_upload_file_id", platform::box(MakeGuid(6))},
                    {u"message_state", I64(0)}}));
  driver_.RunIdle();
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(RequestType(posted[0]), "gui_request_type_file_transfer");
  // This value tells the registration from the transfer proper, as both are posted with the same
  // request type.
  EXPECT_TRUE(Sub(posted[0], u"gui_request_data")->GetValue(u"operation_file_transfer_initial_wait"));
  EXPECT_EQ(row->MessageState(), 0);
  Deliver(requests_test::Answer(MakeGuid(6), {{u"operation_contact_error_type", String(u"gone")}}));
  EXPECT_EQ(row->MessageState(), 3);
  // A failed outbound peer row shows no text and no retry, and is never sent from its row.
  EXPECT_EQ(row->ProgressText().ToUtf8(), "");
  EXPECT_FALSE(row->RightStatusImage());
  EXPECT_EQ(row->RightStatusFieldVisibility(), Visibility::Collapsed);
  // A shared file in state 3 would be sent again by this call. For an outbound peer row the same
  // call must do nothing, in line with the hidden right field.
  row->CancelOrRetry();
  EXPECT_TRUE(PostedTypes().empty());
}

TEST_F(FileRowsTest, SeveralPeerFilesLandInTheContactsFolder) {
  Policy(true);
  auto row = Read<CFileTransferDataItem>(
      kIn, Record({{u"operation_contact_file_transfer_name", PeerList({{Str(u"a"), I64(1)}, {Str(u"b"), I64(2)}})},
                   {u"operation_contact_upload_file_id", platform::box(MakeGuid(7))},
                   {u"message_state", I64(0)}}));
  driver_.RunIdle();
  const auto posted = Posted();
  // With the policy allowing it, reading the record leads straight to the transfer, and exactly
  // one message goes out.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(RequestType(posted[0]), "gui_request_type_file_transfer");
  int folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(downloads_.Path())) {
    // Adds one for each directory found, so the check below allows exactly one folder for both
    // files together.
    folders += entry.is_directory();
    EXPECT_EQ(entry.path().filename().string().find('.'), std::string::npos) << entry.path();
  }
  EXPECT_EQ(folders, 1);
  auto request = List().Find(MakeGuid(7));
  ASSERT_TRUE(request);
  request->Started.invoke(request, nullptr);
  Deliver(requests_test::Answer(MakeGuid(7), {}));
  EXPECT_EQ(row->MessageState(), 4);
  // Several files have no single source file. The finished row keeps their folder instead, and
  // that is what Open later has to work with.
  EXPECT_FALSE(row->SourceFile());
  ASSERT_TRUE(row->SourceFolder());
}

TEST_F(FileRowsTest, OpenStartsAWaitingRowAndWaitsForTheEnd) {
  Policy(false);
  auto waiting = Read(kIn, Record({{u"operation_contact_download_file_name", Str(u"w.bin")},
                                   {u"operation_contact_upload_file_id", platform::box(MakeGuid(9))}}));
  // On a waiting inbound row Open does the same as Start: it posts the download, even under a
  // policy that forbids automatic ones.
  waiting->Open();
  EXPECT_EQ(PostedTypes(), std::vector<std::string>{"gui_request_type_download_file"});

  auto folder = platform::storage::StorageFolder::GetFolderFromFsPath(downloads_.Path());
  // The folder is there but the state is 3. Having something to open is not enough; the transfer
  // must have finished.
  auto running = Read<CFileTransferDataItem>(kIn, Record({{u"operation_contact_upload_folder", folder},
                                                          {u"message_state", I64(3)}}));
  running->Open();  // not finished: nothing
  EXPECT_TRUE(PostedTypes().empty());

}

TEST_F(FileRowsTest, OpenLaunchesAFinishedFileOrShowsWhyNot) {
  // Takes the place of the system launcher for this scope and notes the files instead of opening
  // them.
  velkin_test::ScopedRecordingLauncher launcher;
  auto folder = platform::storage::StorageFolder::GetFolderFromFsPath(downloads_.Path());
  struct Case {
    const char* name;
    std::string bytes;
    bool with_folder;
    bool opened;
  } cases[] = {
      {"notes.txt", "plain text", false, true},
      {"setup.sh", "echo", false, false},
      {"both.txt", "a file and its folder: the file", true, true},
  };
  std::vector<std::filesystem::path> opened;
  // The rows are read as finished, so Open goes straight to launching. The text file is launched,
  // the shell script is refused with a message, and for a row with both a file and a folder the
  // file comes first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = downloads_.Path() / c.name;
    std::ofstream(path) << c.bytes;
    auto row = Read<CFileTransferDataItem>(
        kIn, Record({{u"operation_contact_upload_file", platform::storage::StorageFile::GetFileFromFsPath(path)},
                     {u"message_state", I64(4)}}));
    // Set after the reading, so the row holds its file and its folder at the same time.
    if (c.with_folder) row->SourceFolder(folder);
    row->Open();
    driver_.RunIdle();
    auto dialog = driver_.ShowingMessageDialog();
    if (c.opened) {
      opened.push_back(path);
      EXPECT_FALSE(dialog);
      continue;
    }
    ASSERT_TRUE(dialog);
    // The message is the resource text, a space, the full path and a full stop. It names the file,
    // so the user can find it without the chat.
    EXPECT_EQ(dialog->Content().ToUtf8(),
              LoadResourceString(u"open_file_failed_begin").ToUtf8() + " " + path.string() + ".");
    // The dialog has to be closed before the next case, which expects that none is showing.
    EXPECT_TRUE(driver_.AnswerMessageDialog(0));
    driver_.RunIdle();
  }
  // Compared once for all cases: the launched paths must be these in this order, which also shows
  // that the refused script did not reach the launcher.
  EXPECT_EQ(launcher->Files(), opened);
  EXPECT_TRUE(PostedTypes().empty());
}

TEST_F(FileRowsTest, OpenShowsAFinishedFolderInTheFolderViewer) {
  // Opening a folder navigates the root frame to a page, which needs the program's page types
  // registered and an app object alive until the test ends.
  GUI::RegisterProgramTypes();
  auto app = platform::make<GUI::App>(nullptr);
  auto frame = gui_->GetActivePages()->GetRootFrame();
  ASSERT_TRUE(frame);
  driver_.SetContent(frame);
  const auto received = downloads_.Path() / "received";
  std::filesystem::create_directory(received);
  auto folder = platform::storage::StorageFolder::GetFolderFromFsPath(received);
  const struct {
    std::int32_t direction;
    const char16_t* title_key;
  } cases[] = {{kIn, u"file_transfer_received_folder_title"}, {kOut, u"file_transfer_sent_folder_title"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    // The record has a folder and no file, so Open turns to the viewer. The direction selects the
    // title: received for inbound rows, sent for outbound ones.
    auto row = Read<CFileTransferDataItem>(c.direction, Record({{u"operation_contact_upload_folder", folder},
                                                                {u"message_state", I64(4)}}));
    row->Open();
    driver_.RunIdle();
    EXPECT_EQ(frame->CurrentSourcePageType().Name.ToUtf8(), "GUI.FolderViewerPage");
    auto page = platform::as<GUI::FolderViewerPage>(frame->Content());
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->mpFolderViewTitle);
    std::string title = LoadResourceString(String(c.title_key)).ToUtf8();
    // The page shows the title with the contact's name filled in. If the resource text lacked the
    // placeholder, find would give npos and replace would throw, which fails the test.
    title.replace(title.find("{contact_name}"), std::strlen("{contact_name}"), "Pal");
    EXPECT_EQ(page->mpFolderViewTitle->Text().ToUtf8(), title);
    ASSERT_TRUE(page->mpFolderPath);
    EXPECT_EQ(page->mpFolderPath->Text().ToUtf8(), received.string());
  }
  EXPECT_TRUE(PostedTypes().empty());
}

TEST_F(FileRowsTest, FinishedDownloadTakesTheThumbnailOfWhatArrived) {
  Policy(false);
  auto row = Read(kIn, Record({{u"operation_contact_download_file_name", Str(u"pic.png")},
                               {u"operation_contact_upload_file_id", platform::box(MakeGuid(10))},
                               {u"operation_contact_upload_file_preview_id", platform::box(MakeGuid(11))}}));
  row->Start();
  EXPECT_EQ(PostedTypes(), std::vector<std::string>{"gui_request_type_download_file"});
  // The empty target gives no thumbnail; the core then writes the picture.
  platform::imaging::DecodedImage image;
  image.width = image.height = 4;
  image.bgra.assign(4 * 4 * 4, 0x80);
  const auto png = platform::imaging::EncodePng(image);
  ASSERT_TRUE(png);
  std::filesystem::path target;
  // The name of the target is not assumed. The download is the one thing in the folder, so the
  // loop ends with its path.
  for (const auto& entry : std::filesystem::directory_iterator(downloads_.Path())) target = entry.path();
  ASSERT_FALSE(target.empty());
  // The test writes the picture into the target in the core's place. Binary mode keeps the PNG
  // bytes unchanged, and the temporary stream closes with this statement, so the file is complete
  // before the answer ends the transfer.
  std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                 static_cast<std::streamsize>(png->size()));
  Deliver(requests_test::Answer(MakeGuid(10), {}));
  EXPECT_EQ(row->MessageState(), 4);
  std::vector<std::string> posted;
  // The thumbnail arrives some time after the state has changed to 4, so the loop is run for up to
  // about four seconds until the row posts something.
  for (int i = 0; i < 2000 && posted.empty(); ++i) {
    posted = PostedTypes();
    if (posted.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The row has a preview id, so the new thumbnail is also sent to the core for saving under that
  // id.
  EXPECT_EQ(posted, std::vector<std::string>{"gui_request_type_save_image"});
  EXPECT_TRUE(row->PreviewImageSource());
  // The preview shows the picture's pixels.
  ASSERT_TRUE(row->PreviewImage());
  EXPECT_EQ(row->PreviewImage()->PixelWidth(), 4);
  EXPECT_EQ(row->PreviewImage()->SourcePixels().size(), 4u * 4u * 4u);
}

TEST_F(FileRowsTest, AThumbnailWithoutAPreviewIdIsShownButNotSaved) {
  Policy(false);
  auto row = Read(kIn, Record({{u"operation_contact_download_file_name", Str(u"pic.png")},
                               {u"operation_contact_upload_file_id", platform::box(MakeGuid(14))}}));
  row->Start();
  EXPECT_EQ(PostedTypes(), std::vector<std::string>{"gui_request_type_download_file"});
  std::filesystem::path target;
  for (const auto& entry : std::filesystem::directory_iterator(downloads_.Path())) target = entry.path();
  ASSERT_FALSE(target.empty());
  // Width and height differ from each other and from the picture in the test above, so the width
  // checked at the end can only come from this file.
  const auto png = PngBytes(6, 3);
  std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                 static_cast<std::streamsize>(png.size()));
  Deliver(requests_test::Answer(MakeGuid(14), {}));
  EXPECT_EQ(row->MessageState(), 4);
  std::vector<std::string> posted;
  // With no request to wait for, the arrival of the preview is the sign to stop. Whatever is
  // posted in the meantime is gathered, so a save request sent early is not lost.
  for (int i = 0; i < 2000 && !row->PreviewImageSource(); ++i) {
    for (auto& t : PostedTypes()) posted.push_back(t);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(row->PreviewImageSource()) << "the thumbnail arrived";
  // One more turn after the thumbnail has arrived, in case a save request was queued together with
  // it.
  for (auto& t : PostedTypes()) posted.push_back(t);
  EXPECT_TRUE(posted.empty()) << "no save-image request without a preview id";
  EXPECT_EQ(row->LeftStatusImage()->PixelWidth(), 6);
}

// --- what the rows show ---

TEST_F(FileRowsTest, PresentationTable) {
  // The columns follow the row's bound properties. The text column holds either the exact text,
  // its beginning when it ends in "(", or a marker for one of the two error texts from the
  // resources.
  struct Case {
    std::int32_t state, type, direction;
    const char* name;
    std::string text, style;
    Visibility progress, field, preview, left_field, left_button, right_field, play;
    bool left_image, right_image;
  };
  constexpr auto V = Visibility::Visible;
  constexpr auto C = Visibility::Collapsed;
  // Progress shows in state 1 alone, and the left button just on waiting inbound rows. The right
  // field and its image go together, in states 1, 2 and 3. Types 0 and 1 have a preview and the
  // image style, type 2 the file style, and the play field needs a finished row of type 0. A row
  // without a name shows no text, although its size is set.
  const Case cases[] = {
      {0, 2, kIn, "f.txt", "f.txt (", "InboundMessageFileSharing", C, V, C, V, V, C, C, true, false},
      {0, 2, kIn, "", "", "InboundMessageFileSharing", C, V, C, V, V, C, C, true, false},
      {0, 2, kOut, "f.txt", "f.txt (", "OutboundMessageFileSharing", C, V, C, V, C, C, C, false, false},
      {1, 2, kOut, "f.txt", "f.txt (", "OutboundMessageFileSharing", V, V, C, V, C, V, C, true, true},
      {3, 1, kIn, "p.jpg", "<download error>", "InboundMessageImageSharing", C, V, V, C, C, V, C, true, true},
      {3, 2, kOut, "f.txt", "<upload error>", "OutboundMessageFileSharing", C, V, C, V, C, V, C, true, true},
      {4, 0, kOut, "v.mp4", "", "OutboundMessageImageSharing", C, C, V, C, C, C, V, false, false},
      {2, 1, kIn, "p.jpg", "", "InboundMessageImageSharing", C, C, V, C, C, V, C, true, true},
      {5, 2, kIn, "f.txt", "", "InboundMessageFileSharing", C, C, C, V, C, C, C, false, false},
  };
  const std::string up_error = LoadResourceString(String(u"file_upload_error")).ToUtf8();
  const std::string down_error = LoadResourceString(String(u"file_download_error")).ToUtf8();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "state " << c.state << " type " << c.type << " dir " << c.direction);
    auto row = platform::make<CFileSharingMessageDataItem>(Header(c.direction), String());
    // The characters are widened one by one, which is right for the plain ASCII names of the
    // table.
    row->SourceFileName(String(std::u16string(c.name, c.name + std::strlen(c.name))));
    row->SourceFileSize(2048);
    row->UploadType(c.type);
    // The state is set directly and no request is involved, so the table can show states in any
    // order, including 2 and 5, which the transfer tests do not reach.
    row->SetState(c.state);
    std::string text = row->ProgressText().ToUtf8();
    std::string expected = c.text == "<upload error>" ? up_error : c.text == "<download error>" ? down_error : c.text;
    if (expected.ends_with("(")) {
      EXPECT_TRUE(text.starts_with(expected)) << text;
    } else {
      EXPECT_EQ(text, expected);
    }
    EXPECT_EQ(row->GetStyleName().ToUtf8(), c.style);
    EXPECT_EQ(row->ProgressVisibility(), c.progress);
    EXPECT_EQ(row->ProgressFieldVisibility(), c.field);
    EXPECT_EQ(row->PreviewImageVisibility(), c.preview);
    EXPECT_EQ(row->LeftStatusFieldVisibility(), c.left_field);
    EXPECT_EQ(row->LeftStatusButtonVisibility(), c.left_button);
    EXPECT_EQ(row->RightStatusFieldVisibility(), c.right_field);
    EXPECT_EQ(row->VideoPlayFieldVisibility(), c.play);
    EXPECT_EQ(static_cast<bool>(row->LeftStatusImage()), c.left_image);
    EXPECT_EQ(static_cast<bool>(row->RightStatusImage()), c.right_image);
    // None of these rows asked for a description, so the lookup's indicator stays hidden in all
    // states.
    EXPECT_EQ(row->RequestInfoProgressVisibility(), C);
    ASSERT_TRUE(row->RightStatusFieldBackGround());
  }
}

TEST_F(FileRowsTest, ImagesAndTextsOfRunningRows) {
  auto row = platform::make<CFileSharingMessageDataItem>(Header(kOut), String());
  row->SourceFileSize(2000);
  row->SetState(1);
  // Made by the chat window: no files counted, so the several-files image.
  EXPECT_EQ(row->LeftStatusImage()->UriSource().ToUtf8(), "ms-appx:///../../Resources/FileTransfer/files_thumb.png");
  EXPECT_EQ(row->RightStatusImage()->UriSource().ToUtf8(),
            "ms-appx:///../../Resources/FileTransfer/velkin/cancel_icon_chat.png");
  // With type 1 the row has a preview, and until it gets a picture it shows the placeholder. At 50
  // percent of 2000 bytes the text reads as one size, the delimiter and the other size.
  row->UploadType(1);
  row->ProgressValue(50.0);
  const std::string delim = LoadResourceString(String(u"file_upload_size_delimiter")).ToUtf8();
  const std::string text = row->ProgressText().ToUtf8();
  EXPECT_NE(text.find(" " + delim + " "), std::string::npos) << text;
  EXPECT_EQ(row->PreviewImage()->UriSource().ToUtf8(), "ms-appx:///../../Resources/FileTransfer/picture_thumb.png");
  // Bytes that are no picture leave the placeholder; a picture gives the row
  // its own bitmap with the picture's pixels.
  row->PreviewImageSource(platform::make<platform::storage::InMemoryRandomAccessStream>());
  EXPECT_EQ(row->PreviewImage()->UriSource().ToUtf8(), "ms-appx:///../../Resources/FileTransfer/picture_thumb.png");
  row->PreviewImageSource(platform::make<platform::storage::InMemoryRandomAccessStream>(PngBytes(8, 2)));
  // Two calls in a row must give the same bitmap object. Decoding anew on each call would hand the
  // bindings a different image every time they are read.
  EXPECT_EQ(row->PreviewImage(), row->PreviewImage());
  EXPECT_EQ(row->PreviewImage()->PixelWidth(), 8);
  // Eight by two pixels with four bytes each make 64 bytes.
  EXPECT_EQ(row->PreviewImage()->SourcePixels().size(), 8u * 2u * 4u);
}

TEST_F(FileRowsTest, ProgressAnswersAnnounceWhatChanged) {
  auto row = platform::make<CFileSharingMessageDataItem>(Header(kIn), String());
  row->SourceFileName(u"big.bin");
  row->SourceFileSize(5000000);
  row->SetState(1);
  std::vector<std::string> notices;
  row->PropertyChanged.add([&](const Arg&, const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
    notices.push_back(e->PropertyName().ToUtf8());
  });
  const std::string delim = LoadResourceString(String(u"file_upload_size_delimiter")).ToUtf8();
  // Builds the expected text with the program's own size formatting, so the test checks the
  // amounts and their order and not how a size is worded.
  auto text_at = [&](std::int64_t done, std::int64_t total) {
    return "big.bin (" + GUI::FormatFileSize(done).ToUtf8() + " " + delim + " " + GUI::FormatFileSize(total).ToUtf8() +
           ")";
  };
  using Names = std::vector<std::string>;
  const Names all = {"ProgressValue", "ProgressText", "ProgressTextSize"};
  // 30 percent of 5000000 bytes are 1500000 bytes done. The first answer announces the bar and
  // both texts, in this order.
  row->ProgressValue(30.0);
  EXPECT_EQ(notices, all);
  EXPECT_EQ(row->ProgressText().ToUtf8(), text_at(1500000, 5000000));
  EXPECT_EQ(row->ProgressTextSize().ToUtf8(), text_at(1500000, 5000000));
  // 1500500 bytes read as 1.4 MB again: only the bar moves.
  notices.clear();
  row->ProgressValue(30.01);
  EXPECT_EQ(notices, Names{"ProgressValue"});
  EXPECT_EQ(row->ProgressValue(), 30.01);
  EXPECT_EQ(row->ProgressText().ToUtf8(), text_at(1500500, 5000000));
  // The same answer again changes nothing.
  notices.clear();
  row->ProgressValue(30.01);
  EXPECT_TRUE(notices.empty());
  // A new size: the texts are made and announced again.
  row->SourceFileSize(6000000);
  // The percentage has not changed, so the bar is not announced. The texts depend on the size too:
  // 30.01 percent of 6000000 bytes are 1800600, and both are announced for that reason alone.
  row->ProgressValue(30.01);
  EXPECT_EQ(notices, (Names{"ProgressText", "ProgressTextSize"}));
  EXPECT_EQ(row->ProgressText().ToUtf8(), text_at(1800600, 6000000));
  // A failure takes the progress back to 0 without a notice; after the
  // retry an answer of 0 is announced, the bar and both texts.
  row->SetState(3);
  EXPECT_EQ(row->ProgressValue(), 0.0);
  row->SetState(1);
  notices.clear();
  // The value is 0 already, so comparing it with the old value would suppress the notice and leave
  // the bar and texts of the failed try on the screen.
  row->ProgressValue(0.0);
  EXPECT_EQ(notices, all);
  EXPECT_EQ(row->ProgressTextSize().ToUtf8(), text_at(0, 6000000));
  // A peer row's texts follow its answers the same way.
  auto peer = platform::make<CFileTransferDataItem>(Header(kIn, 8));
  peer->SourceFileName(u"big.bin");
  peer->SourceFileSize(5000000);
  peer->UploadType(1);
  peer->SetState(1);
  peer->ProgressValue(50.0);
  EXPECT_EQ(peer->ProgressText().ToUtf8(), text_at(2500000, 5000000));
  // For a peer row the two texts differ: ProgressText has the name with the sizes in brackets,
  // while ProgressTextSize holds the bare sizes. On the shared file above both were the same.
  EXPECT_EQ(peer->ProgressTextSize().ToUtf8(),
            GUI::FormatFileSize(2500000).ToUtf8() + " " + delim + " " + GUI::FormatFileSize(5000000).ToUtf8());
}

TEST_F(FileRowsTest, EveryPictureTheRowsAskForIsAPictureOfThePackage) {
  for (const char16_t* uri : {CFileSharingMessageDataItem::kCancelImage, CFileSharingMessageDataItem::kDoneImage,
                              CFileSharingMessageDataItem::kRetryImage, CFileSharingMessageDataItem::kDownloadImage,
                              CFileSharingMessageDataItem::kOneFileImage, CFileSharingMessageDataItem::kFilesImage,
                              CFileSharingMessageDataItem::kPictureImage, CFileSharingMessageDataItem::kVideoImage}) {
    SCOPED_TRACE(String(uri).ToUtf8());
    std::string bytes;
    // Reading may throw for a path that is not in the package, so a missing picture stops the test
    // at the URI named by the trace.
    ASSERT_NO_THROW(bytes = platform::resources::ReadPackageFile(uri));
    const auto picture =
        platform::imaging::DecodeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(picture);
    // The pictures must be square and at least 24 pixels wide, so a wrong or empty replacement is
    // noticed even when it decodes.
    EXPECT_GE(picture->width, 24u);
    EXPECT_EQ(picture->width, picture->height);
  }
}

TEST_F(FileRowsTest, PreviewIsAskedOnceAndNeverAfterItFailed) {
  struct Case {
    const char* what;
    bool error;
    std::vector<std::uint8_t> bytes;
    bool shown;
  };
  // Three ways the single request can end: an error, data that cannot be decoded, and a real
  // picture. In the first two the row keeps its placeholder and must not ask again.
  const Case cases[] = {
      {"the core fails", true, {}, false},
      {"bytes that are no picture", false, {'n', 'o', 'p', 'e'}, false},
      {"a picture", false, PngBytes(5, 5), true},
  };
  std::uint8_t id = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record has a preview id but no file id, so the preview is the one thing this row can ask
    // for. The id moves on with each case, which keeps a later row from meeting an earlier one's
    // request.
    auto row = Read(kIn, Record({{u"operation_contact_download_file_name", Str(u"p.jpg")},
                                 {u"operation_contact_upload_type", I32(1)},
                                 {u"message_state", I64(4)},
                                 {u"operation_contact_upload_file_preview_id", platform::box(MakeGuid(id++))}}));
    // A template may read the image many times. The first call posts the request and the other
    // four find it under way.
    for (int i = 0; i < 5; ++i) row->PreviewImage();
    driver_.RunIdle();
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(RequestType(posted[0]), "gui_request_type_get_image");
    EXPECT_EQ(row->PreviewRequests(), 1);
    // The id to answer is taken from the posted message instead of being assumed to equal the
    // preview id.
    const auto request_id = platform::unbox<Guid>(posted[0]->GetValue(GUI::kGuiRequestId));
    auto answer = requests_test::Answer(request_id);
    if (c.error) answer->SetValue(u"operation_contact_error_type", platform::box(String(u"not_found")));
    // The data is set in the error case too, there with no bytes, so the error type is what has to
    // decide.
    answer->SetValue(GUI::kFileKeyFileData,
                     platform::make<platform::storage::InMemoryRandomAccessStream>(c.bytes));
    Deliver(answer);
    // Asked no more, whatever the answer was.
    for (int i = 0; i < 5; ++i) row->PreviewImage();
    // The left image is read as well, so that it does not bring on a second preview request by
    // another way.
    row->LeftStatusImage();
    EXPECT_TRUE(PostedTypes().empty());
    EXPECT_EQ(row->PreviewRequests(), 1);
    if (c.shown) {
      EXPECT_EQ(row->PreviewImage()->PixelWidth(), 5);
      EXPECT_FALSE(row->PreviewImage()->SourcePixels().empty());
    } else {
      EXPECT_EQ(row->PreviewImage()->UriSource().ToUtf8(), "ms-appx:///../../Resources/FileTransfer/picture_thumb.png");
    }
  }
}

}  // namespace
}  // namespace file_rows_test
