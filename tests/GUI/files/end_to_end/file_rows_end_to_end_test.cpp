// The chat's file rows end to end: rows of a contact's real chat window
// (its view laid out by the test driver) send their requests through the
// real GUI and root dispatchers to the core's transfer engine, whose
// sessions move the bytes over loopback: the file service's test server for
// shared files (downloads and an upload) and a sending peer of the own
// network's peer transfer. The account's network session is a test session
// that hands the engine's reports to the GUI as the own network's session
// does. Every wait is bounded; what a server received is read from the
// server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/chat/history_control.h"
#include "GUI/chat/history_item_kinds.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/files/folder_view_data_item.h"
#include "GUI/files/folder_viewer_page.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/im_container.h"
#include "GUI/settings/file_sharing_settings.h"
#include "GUI/settings/settings.h"
#include "core/ft/file_transfer_engine.h"
#include "core/ft/fs_settings.h"
#include "core/ft/fs_web_session_source.h"
#include "core/ft/ft_session.h"
#include "core/model/history/history_file_messages.h"
#include "core/net/cookie.h"
#include "core/velkin/velkin_ft_message.h"
#include "platform/clock/clock.h"
#include "platform/net/connectivity.h"
#include "platform/net/stream_socket.h"
#include "platform/storage/downloads_folder.h"
#include "platform/storage/random_access_stream.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/servers/file_service_test_server.h"
#include "tests/servers/ft_peer_test_server.h"
#include "tests/servers/test_pki.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/recording_media_element.h"
#include "tests/support/require_tool.h"
#include "tests/support/temp_folder.h"

namespace file_rows_end_to_end_test {
namespace {

using platform::Ref;
using platform::String;
using velkin_test::FileServiceReply;

constexpr std::int32_t kWaiting = 0, kInProgress = 1, kCompleted = 2, kFailed = 3, kFinished = 4;

velkin_test::TestPki& Pki() {
  static velkin_test::TestPki pki;
  return pki;
}

// Bytes 0, 1 ... 250, 0, 1 ... (a prime period: a misplaced piece shows).
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

platform::Guid FileGuid(std::uint8_t n) {
  platform::Guid g;
  g.Data1 = 0x51a7e000u + n;
  g.Data4[7] = n;
  return g;
}

// The own network's account session of these tests. The engine's reports
// reach the GUI as the network's session sends them: a file-service
// transfer's end as its request's answer (result 0 when completed, else
// -1; an upload's link message counts as delivered), a new peer offer as
// the chat's file-transfer message, a peer transfer's end as its request's
// answer. The file service's web session is one fixed cookie; notices to
// the peer are logged, not sent.
class FilesSession : public container_test::TestSession, public ft::IFsWebSessionSource {
 public:
  using TestSession::TestSession;

  std::int32_t OnFileSharingState(const XOBRA_CString&, const platform::Guid*, const FsStateRecord& record) override {
    Log("fs:" + std::to_string(record.state) + ":" + std::to_string(record.reason));
    const std::shared_ptr<XOBRA_IFileOperationData>& operation = record.operationData;
    if (!operation) return 0;
    if (record.state == FsReady) {
      // An upload is announced in the chat before it starts.
      if (record.outgoing) {
        if (auto message = operation->CreateIMMessage()) SendIMMessage(message);
      } else if (record.reason != ft::FinishReason::kNone) {
        Report(operation, record.reason == ft::FinishReason::kCompleted ? 0 : -1);
      }
    } else if (record.state == FsFinished) {
      Report(operation, record.reason == ft::FinishReason::kCompleted ? 0 : -1);
    }
    return 1;
  }

  bool SendFileTransferMessage(const XOBRA_CString& login, const platform::Guid&,
                               const ft::TransferEvent& event) override {
    Log("ft:" + std::to_string(event.state) + ":" + std::to_string(event.reason));
    if (event.state == 2) {
      std::shared_ptr<XOBRA_CCLContact> contact = FindContact(login);
      if (!contact || !GetRootDispatcher()) return false;
      auto message = std::make_shared<XOBRA_IMFtMessage>(event);
      message->SetContactLogin(contact->GetLogin());
      message->SetTime(platform::Clock::NowTicks());
      auto container = platform::make<GUI::CValueContainer>();
      WriteLoginData(container);
      message->SetContainer(container);
      GetRootDispatcher()->InvokeCallback(this, message);
    } else if (event.state == 5 && event.operationData) {
      Report(event.operationData, event.reason == ft::FinishReason::kCompleted ? 0 : -1);
    }
    return true;
  }
  bool SendFileTransferRequest(const XOBRA_CFtTransferData& record) override {
    Log("ft:request:" + std::to_string(record.eventCode));
    return true;
  }

  // When `gate` is given: the next history page this session's account
  // reads for the GUI holds the root thread right after it, until the gate
  // opens (bounded), so whatever the GUI sends on showing that page waits in
  // the root queue. `held` is set once the hold began.
  void HoldAfterNextHistoryPage(XOBRA_EVENT gate, XOBRA_EVENT held, CRootDispatcher* root) {
    std::lock_guard<std::mutex> g(hold_lock_);
    hold_gate_ = std::move(gate);
    hold_held_ = std::move(held);
    hold_root_ = root;
  }
  void WriteLoginData(const ContainerRef& container) override {
    TestSession::WriteLoginData(container);
    if (!container || !container->GetValue(u"history_messages_list")) return;
    XOBRA_EVENT gate, held;
    CRootDispatcher* root = nullptr;
    {
      std::lock_guard<std::mutex> g(hold_lock_);
      gate = std::exchange(hold_gate_, nullptr);
      held = std::exchange(hold_held_, nullptr);
      root = std::exchange(hold_root_, nullptr);
    }
    if (!gate || !root) return;
    root->Post([gate, held] {
      held->Set();
      XOBRA_WaitForSingleObject(gate, 10000);
      return 0;
    });
  }

  platform::task<std::shared_ptr<CCookie>> RequestFileServiceCookie(const XOBRA_CString&) override {
    auto cookie = std::make_shared<CCookie>();
    cookie->m_name = XOBRA_CString(u"sid");
    cookie->m_value = XOBRA_CString(u"s3cr3t");
    return platform::task_from_result(cookie);
  }

 private:
  void Report(const std::shared_ptr<XOBRA_IFileOperationData>& operation, std::int32_t result) {
    operation->SetResult(result);
    static_cast<void>(operation->RecordStatistics());
    auto container = platform::make<GUI::CValueContainer>();
    operation->WriteToContainer(container);
    if (IIMRootDispatcher* root = GetRootDispatcher()) root->OnRequestResult(this, container);
  }

  std::mutex hold_lock_;
  XOBRA_EVENT hold_gate_, hold_held_;
  CRootDispatcher* hold_root_ = nullptr;
};

// The states a row announces, in order, one entry per change, and the
// progress values it showed (shared: a row may outlive the test's frame).
struct RowStates {
  std::vector<std::int32_t> states;
  std::vector<double> progress;
};

std::shared_ptr<RowStates> Follow(const Ref<GUI::CFileSharingMessageDataItem>& row) {
  auto seen = std::make_shared<RowStates>();
  seen->states.push_back(row->MessageState());
  GUI::CFileSharingMessageDataItem* raw = row.get();
  row->PropertyChanged.add([seen, raw](const Ref<platform::Object>&,
                                       const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
    const std::string name = e->PropertyName().ToUtf8();
    if (name == "ProgressValue") seen->progress.push_back(raw->ProgressValue());
    // Every change of state announces the progress text first.
    if (name == "ProgressText" && raw->MessageState() != seen->states.back()) {
      seen->states.push_back(raw->MessageState());
    }
  });
  return seen;
}

class FilesEndToEndTest : public ::testing::Test {
 protected:
  FilesEndToEndTest() {
    if (Pki().Ok()) platform::net::TlsSettings::SetAdditionalCaFile(Pki().CaFile());
    platform::storage::DownloadsFolder::SetPath(downloads_.Path());
    rig_.fileTransferEngine = [this] {
      ft::FileTransferEngineOptions options;
      // Short pauses between the file service's description attempts.
      options.providerOptions = ft::FsProviderOptions{10000, 10};
      auto engine = std::make_unique<ft::CFileTransferEngine>(options);
      ft::FtPeerOptions peer;
      peer.connectTimeoutMs = 8000;
      peer.providerTimeouts.connectMs = 1000;
      peer.providerTimeouts.readMs = 3000;
      peer.providerTimeouts.writeMs = 3000;
      peer.providerTimeouts.listenIdleMs = 8000;
      peer.mirrorPorts = {XOBRA_CString(), XOBRA_CString()};
      peer.localHosts = [] { return std::vector<XOBRA_CString>{XOBRA_CString(u"127.0.0.1")}; };
      const std::filesystem::path downloads = downloads_.Path();
      peer.downloads = [downloads] { return platform::storage::StorageFolder::GetFolderFromFsPath(downloads); };
      engine->SetSessionMaker(ft::tkPeerVelkin, [peer](ft::CFileTransferEngine* e,
                                                       const std::shared_ptr<XOBRA_CCLContact>& c,
                                                       const platform::Guid& id, bool outgoing) {
        return std::make_shared<ft::CFtSessionVelkin>(e, c, id, outgoing, peer);
      });
      return std::unique_ptr<ft::IFileTransferEngine>(std::move(engine));
    };
    // The own network's sessions are this suite's.
    XOBRA_IMSessionFactory factory;
    factory.create = [this](std::shared_ptr<XOBRA_CIMLoginData> record, XOBRA_CMessageQueue* queue,
                            IIMRootDispatcher* dispatcher) -> std::shared_ptr<XOBRA_CIM> {
      auto session = std::make_shared<FilesSession>(std::move(record), queue, dispatcher, rig_.Log());
      session->Log("created");
      return session;
    };
    factory.setLoginData = [](const std::shared_ptr<XOBRA_CIM>& session, std::shared_ptr<XOBRA_CIMLoginData> r) {
      session->SetLoginData(std::move(r));
    };
    XOBRA_SetIMSessionFactory(XOBRA_CString(u"velkin"), factory);
  }
  ~FilesEndToEndTest() override {
    block_ = nullptr;
    driver_.SetContent(nullptr);
    server_.Release();
    rig_.Settle();
    rig_.StopCore();
    platform::storage::DownloadsFolder::SetPath({});
    platform::net::TlsSettings::SetAdditionalCaFile("");
  }

  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(Pki().Ok(), "openssl could not make the test certificates");
    ASSERT_FALSE(downloads_.Path().empty()) << "no temporary folder (is the disk full?)";
  }

  // ann signs in on the own network with carl in her list; the file
  // service's settings point at the loopback server; carl's chat window is
  // made (not shown yet).
  void SignIn() {
    rig_.Store().SetText(FsSettingsKeys::kServiceUrl, server_.HttpsBase());
    rig_.Store().SetText(FsSettingsKeys::kStorageDomain, "127.0.0.1");
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin");
    account_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    ASSERT_TRUE(account_);
    session_ = std::dynamic_pointer_cast<FilesSession>(rig_.Session(u"ann", u"velkin"));
    ASSERT_TRUE(session_);
    rig_.OnRoot([this] {
      session_->AddFriend(u"carl");
      storage_key_ = session_->GetStorageKey();
    });
    rig_.ReportContactList(session_);
    rig_.Settle();
    carl_ = account_->GetContacts()->FindContact(u"carl");
    ASSERT_TRUE(carl_);
    auto settings = rig_.Gui().GetSettings();
    ASSERT_TRUE(settings);
    // Files that arrive are saved into Downloads without asking.
    settings->FileSharingSettings(platform::make<GUI::FileSharingSettings>());
    block_ = carl_->ActiveControls()->MessageBlock();
    ASSERT_TRUE(block_);
    driver_.SetWindowSize(800, 600);
  }

  // Shows carl's chat window, which reads his (empty) history.
  void ShowChat() {
    driver_.SetContent(block_);
    rig_.Settle();
  }

  // Stores carl's file `name` of the file service (code `code`) as a record
  // of his chat that waits (state 0) and the service holds `bytes` under
  // the code.
  void StoreSharedFile(const char* code, const char16_t* name, const std::string& bytes, std::uint8_t id) {
    server_.AddFile(code, platform::Utf16ToUtf8(name), bytes);
    auto record = std::make_shared<XOBRA_CHistoryMessageFileDownload>();
    record->m_header.m_account = storage_key_;
    record->m_header.m_contact = XOBRA_CString(u"carl");
    record->m_header.m_time = platform::Clock::NowTicks();
    record->m_header.m_from = XOBRA_CString(u"carl");
    record->m_header.m_direction = 0;
    record->m_header.m_simpleText = XOBRA_CString(u"https://files.example/get/code");
    record->m_operationGuid = FileGuid(id);
    record->m_fileId = XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(code)));
    record->m_downloadFileName = XOBRA_CString(name);
    record->m_fileSize = static_cast<std::int64_t>(bytes.size());
    record->m_uploadType = 2;
    record->m_messageState = kWaiting;
    rig_.Store().AppendHistoryMessage(record);
  }

  // Shows carl's chat window, which reads his history; the root thread is
  // held from the moment the page is read until the row it holds is shown,
  // so a row that starts by itself is seen running before the core works on
  // its request. The one row; the hold ends when this returns.
  Ref<GUI::CFileSharingMessageDataItem> LoadTheOneRow() {
    auto gate = XOBRA_CreateEvent(nullptr, true, false, nullptr);
    auto held = XOBRA_CreateEvent(nullptr, true, false, nullptr);
    session_->HoldAfterNextHistoryPage(gate, held, rig_.Root());
    driver_.SetContent(block_);
    Ref<GUI::CFileSharingMessageDataItem> row;
    // Only the UI thread is pumped while the root thread is held.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto& rows = block_->History()->Rows();
    while (std::chrono::steady_clock::now() < until) {
      driver_.RunIdle();
      if (held->IsSet() && rows && rows->Size() > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (rows && rows->Size() == 1) row = platform::as<GUI::CFileSharingMessageDataItem>(rows->GetAt(0));
    if (row) seen_ = Follow(row);
    gate->Set();
    EXPECT_TRUE(held->IsSet()) << "the history was not read";
    EXPECT_TRUE(row) << "rows: " << (rows ? rows->Size() : 0);
    return row;
  }

  // The stored record of `row` as the core keeps it (read on the root thread).
  std::int32_t StoredState(const Ref<GUI::CFileSharingMessageDataItem>& row) {
    std::int32_t state = -1;
    const std::int64_t id = row->Header()->MessageId();
    rig_.OnRoot([&] {
      auto settings = XOBRA_GetSettings();
      auto record = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileUpload>(
          settings ? settings->GetHistoryMessage(id, storage_key_, XOBRA_CString(u"carl")) : nullptr);
      if (record) state = record->m_messageState;
    });
    return state;
  }

  bool Logged(const std::string& what) {
    const auto all = rig_.SessionLog(session_);
    return std::find(all.begin(), all.end(), what) != all.end();
  }
  bool PumpUntil(const std::function<bool()>& done) { return rig_.PumpUntil(done, std::chrono::seconds(20)); }

  // The button in the right status field of a shown row (cancel, retry).
  static Ref<platform::xaml::controls::Button> RightStatusButton(const Ref<GUI::CFileSharingMessageDataItem>& row) {
    auto field = GUI::FindElementByName(row->ViewItem(), String(u"mpRightStatusField"));
    return platform::as<platform::xaml::controls::Button>(
        field ? GUI::FindDescendant(field, [](const auto& e) {
          return static_cast<bool>(platform::as<platform::xaml::controls::Button>(e));
        })
              : nullptr);
  }
  // The grid of a shown row's template, which opens the row when tapped.
  static Ref<platform::xaml::controls::Grid> RowField(const Ref<GUI::CFileSharingMessageDataItem>& row) {
    GUI::CFileSharingMessageDataItem* raw = row.get();
    return platform::as<platform::xaml::controls::Grid>(GUI::FindDescendant(row->ViewItem(), [raw](const auto& e) {
      auto grid = platform::as<platform::xaml::controls::Grid>(e);
      return grid && grid->DataContext().get() == raw;
    }));
  }

  velkin_test::FileServiceTestServer server_{Pki().Ok() ? Pki().ServerCert() : "",
                                             Pki().Ok() ? Pki().ServerKey() : "", std::chrono::milliseconds(20000)};
  velkin_test::TempFolder downloads_;
  velkin_test::TempFolder sources_;
  // The chat's sounds are recorded, not played.
  velkin_test::ScopedRecordingMedia media_;
  platform::net::ScopedConnectivityForTest net_{platform::net::NetworkConnectivityLevel::InternetAccess,
                                                platform::net::NetworkCostType::Unrestricted};
  velkin_test::GuiEndToEnd rig_;
  platform::xaml::testing::XamlTestDriver driver_;
  Ref<GUI::CBaseIM> account_;
  std::shared_ptr<FilesSession> session_;
  XOBRA_CString storage_key_;
  Ref<GUI::CContact> carl_;
  Ref<GUI::MessageBlockControl> block_;
  std::shared_ptr<RowStates> seen_;
};

using States = std::vector<std::int32_t>;

TEST_F(FilesEndToEndTest, AWaitingSharedFileDownloadsIntoDownloadsAndFinishesAfterTheFade) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  const std::string bytes = Pattern(120000);  // three pieces
  StoreSharedFile("c0de1", u"report.pdf", bytes, 1);
  auto row = LoadTheOneRow();
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->ViewItem()) << "the row is shown";
  // Read from a record that waits, it started at once.
  EXPECT_EQ(seen_->states, States{kInProgress});
  EXPECT_EQ(row->FileId(), FileGuid(1));
  ASSERT_TRUE(PumpUntil([&] { return row->MessageState() == kFinished; }));
  EXPECT_EQ(ReadFile(downloads_.Path() / "report.pdf"), bytes);
  ASSERT_FALSE(seen_->progress.empty());
  EXPECT_DOUBLE_EQ(seen_->progress.back(), 100.0);
  EXPECT_EQ(server_.RequestsTo("/dl/c0de1").size(), 3u);
  EXPECT_EQ(StoredState(row), kFinished);
  // Completed: the done mark fades, and the row says it finished when the
  // fade is over.
  EXPECT_EQ(seen_->states, (States{kInProgress, kCompleted}));
  driver_.AdvanceClock(1000);
  EXPECT_EQ(seen_->states, (States{kInProgress, kCompleted}));
  driver_.AdvanceClock(3000);
  EXPECT_EQ(seen_->states, (States{kInProgress, kCompleted, kFinished}));
  EXPECT_EQ(row->SourceFile()->FsPath(), downloads_.Path() / "report.pdf");
}

TEST_F(FilesEndToEndTest, ACancelMidDownloadEndsFailedInTheRowAndTheCore) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  const std::string bytes = Pattern(150000);
  StoreSharedFile("c0de2", u"big.bin", bytes, 2);
  // The first piece arrives; the second is held by the service.
  server_.Queue("/dl/c0de2", FileServiceReply::Http(206, bytes.substr(0, 51200)));
  server_.Queue("/dl/c0de2", FileServiceReply::Stall());
  auto row = LoadTheOneRow();
  ASSERT_TRUE(row);
  ASSERT_TRUE(PumpUntil([&] { return row->ProgressValue() > 0; }));
  EXPECT_EQ(row->MessageState(), kInProgress);
  auto cancel = RightStatusButton(row);
  ASSERT_TRUE(cancel);
  ASSERT_TRUE(driver_.Click(cancel));
  EXPECT_EQ(row->MessageState(), kFailed);
  // The core's session ends as cancelled by the user and the record is
  // stored as failed.
  ASSERT_TRUE(PumpUntil([&] { return Logged("fs:5:1"); }));
  ASSERT_TRUE(PumpUntil([&] { return StoredState(row) == kFailed; }));
  // What arrived stays.
  server_.Release();
  rig_.Settle();
  EXPECT_EQ(ReadFile(downloads_.Path() / "big.bin"), bytes.substr(0, 51200));
  EXPECT_EQ(row->MessageState(), kFailed);
  EXPECT_EQ(seen_->states, (States{kInProgress, kFailed}));
}

TEST_F(FilesEndToEndTest, ACancelBeforeTheFirstByteLeavesNoFile) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  StoreSharedFile("c0de3", u"early.bin", Pattern(1000), 3);
  server_.Queue("/dl/c0de3", FileServiceReply::Stall());
  auto row = LoadTheOneRow();
  ASSERT_TRUE(row);
  // The core has the file open and asked for its description.
  ASSERT_TRUE(PumpUntil([&] { return !server_.RequestsTo("/get/c0de3").empty(); }));
  const auto target = downloads_.Path() / "early.bin";
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
  auto cancel = RightStatusButton(row);
  ASSERT_TRUE(cancel);
  ASSERT_TRUE(driver_.Click(cancel));
  EXPECT_EQ(row->MessageState(), kFailed);
  ASSERT_TRUE(PumpUntil([&] { return Logged("fs:5:1"); }));
  server_.Release();
  rig_.Settle();
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_empty(downloads_.Path()));
  EXPECT_EQ(StoredState(row), kFailed);
}

TEST_F(FilesEndToEndTest, AnOutgoingFileUploadsAndFinishes) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ShowChat();
  server_.ExpectCookie("sid=s3cr3t");
  const std::string bytes = Pattern(70000);  // two pieces
  const auto path = sources_.Path() / "notes.txt";
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  auto file = platform::storage::StorageFile::GetFileFromFsPath(path);
  auto preview = platform::make<platform::storage::InMemoryRandomAccessStream>(std::vector<std::uint8_t>{1, 2, 3});
  block_->AddOutgoingFile(preview, file, GUI::MessageBlockControl::PreviewKind::Other,
                          static_cast<std::int64_t>(bytes.size()));
  const auto& rows = block_->History()->Rows();
  ASSERT_TRUE(rows && rows->Size() == 1);
  auto row = platform::as<GUI::CFileSharingMessageDataItem>(rows->GetAt(0));
  ASSERT_TRUE(row);
  // The upload goes out on a later turn of the UI thread.
  seen_ = Follow(row);
  EXPECT_EQ(seen_->states, States{kWaiting});
  ASSERT_TRUE(PumpUntil([&] { return row->MessageState() == kFinished; }));
  EXPECT_EQ(server_.Uploaded(), bytes);
  const auto pieces = server_.RequestsTo("/upload/store");
  ASSERT_EQ(pieces.size(), 2u);
  for (const auto& piece : pieces) EXPECT_TRUE(piece.problems.empty()) << piece.problems.front();
  EXPECT_TRUE(Logged("SendIMMessage")) << "the upload is announced in the chat";
  EXPECT_TRUE(Logged("fs:5:11"));
  EXPECT_EQ(row->UploadStarts(), 1);
  driver_.AdvanceClock(4000);
  EXPECT_EQ(seen_->states, (States{kWaiting, kInProgress, kCompleted, kFinished}));
}

TEST_F(FilesEndToEndTest, TwoFilesOfAPeerLandInAFolderThatOpensInTheFolderViewer) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ShowChat();
  velkin_test::FtPeerScript script;
  script.login = "carl";
  script.files["a.txt"] = "first file";
  script.files["b.bin"] = Pattern(30000);
  script.pieceSize = 4096;
  velkin_test::FtPeerTestServer peer(script);
  // carl offers both files; the row of the offer appears in his chat and
  // starts by itself.
  rig_.OnRoot([&] {
    auto offer = std::make_shared<XOBRA_CFtTransferData>();
    offer->eventCode = 0;
    offer->login = XOBRA_CString(u"carl");
    offer->transferKey = ft::TransferKey(77);
    offer->files = {{XOBRA_CString(u"a.txt"), 10}, {XOBRA_CString(u"b.bin"), 30000}};
    offer->addresses = {{XOBRA_CString(u"127.0.0.1"), peer.Port()}};
    offer->transferKind = ft::tkPeerVelkin;
    session_->GetRootDispatcher()->OnFileTransferEvent(session_->FindContact(XOBRA_CString(u"carl")), offer);
  });
  const auto& rows = block_->History()->Rows();
  ASSERT_TRUE(PumpUntil([&] { return rows && rows->Size() == 1; }));
  auto row = platform::as<GUI::CFileTransferDataItem>(rows->GetAt(0));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->FileCount(), 2);
  EXPECT_EQ(media_.Log().With("play").size(), 1u) << "the offer rings once";
  ASSERT_TRUE(PumpUntil([&] { return row->MessageState() == kFinished; }));
  const auto folder = downloads_.Path() / "carl";
  EXPECT_EQ(ReadFile(folder / "a.txt"), "first file");
  EXPECT_EQ(ReadFile(folder / "b.bin"), script.files["b.bin"]);
  EXPECT_EQ(peer.Texts(), (std::vector<std::string>{"KWX_FT_HELLO ann", "KWX_FT_GET_FILE a.txt", "KWX_FT_GET_FILE b.bin"}));
  ASSERT_TRUE(row->SourceFolder());
  EXPECT_EQ(row->SourceFolder()->FsPath(), folder);

  // Opening the finished row shows the folder in the folder viewer.
  driver_.RunIdle();
  auto field = RowField(row);
  ASSERT_TRUE(field) << platform::xaml::testing::XamlTestDriver::Dump(block_->History());
  driver_.Tap(field);
  ASSERT_EQ(rig_.Page(), "GUI.FolderViewerPage");
  auto page = platform::as<GUI::FolderViewerPage>(rig_.Gui().GetActivePages()->GetRootFrame()->Content());
  ASSERT_TRUE(page);
  EXPECT_NE(page->mpFolderViewTitle->Text().ToUtf8().find("carl"), std::string::npos)
      << page->mpFolderViewTitle->Text().ToUtf8();
  EXPECT_EQ(page->mpFolderPath->Text().ToUtf8(), folder.string());
  auto listed = [&] { return platform::as<GUI::ContactsCollection>(page->mpFilesView->ItemsSource()); };
  ASSERT_TRUE(PumpUntil([&] { return listed() != nullptr; }));
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < listed()->Size(); ++i) {
    names.push_back(platform::as<GUI::CFolderViewDataItem>(listed()->GetAt(i))->FileName().ToUtf8());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.bin"}));
}

}  // namespace
}  // namespace file_rows_end_to_end_test
