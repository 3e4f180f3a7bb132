// The own network's peer-transfer session end to end: the file-transfer
// engine, a recording network session and a loopback sending peer (direct,
// through mirror listeners, through a fake proxy), with the states, stop
// notices, progress and statistics the session reports.
#include "core/ft/ft_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <set>

#include "core/dispatcher/stat/stat_records.h"
#include "core/ft/file_operation_records.h"
#include "core/ft/file_transfer_engine.h"
#include "core/model/cl_group.h"
#include "platform/core/box.h"
#include "platform/net/network_information.h"
#include "platform/storage/safe_name.h"
#include "tests/core/ft/peer/ft_peer_test_support.h"
#include "tests/servers/ft_peer_test_server.h"
#include "tests/support/hex_bytes.h"
#include "tests/support/root_queue.h"
#include "tests/support/temp_folder.h"
#include "tests/support/velkin_test_session.h"

namespace {

using ft::FtState::kConnecting;
using ft::FtState::kFinished;
using ft::FtState::kIncomingOffered;
using ft::FtState::kTransferring;
using velkin_test::FtPeerScript;
using velkin_test::FtPeerTestServer;
using velkin_test::FtProxyScript;
using velkin_test::FtProxyTestServer;

XOBRA_CString U(const std::string& s) { return XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(s))); }
// The reverse of U, so expectations can compare the wide strings with plain UTF-8 literals.
std::string fs_U(const XOBRA_CString& s) { return platform::Utf16ToUtf8(s.View()); }

// Records what the transfer sessions hand to the network session.
class PeerSession : public velkin_test::VelkinTestSession {
 public:
  // One state report as the session sent it. The statistics pointer may be null: a declined offer
  // finishes without a record.
  struct State {
    std::int32_t state;
    std::int32_t reason;
    std::shared_ptr<IMStat::TalkSuccess> statistics;
  };

  // The constructor is private, so each instance is owned by a shared_ptr from the start. The
  // login "me" comes back in two places the tests check: the hello text the peer receives and the
  // Peer field of the statistics.
  static std::shared_ptr<PeerSession> Make() {
    auto session = std::shared_ptr<PeerSession>(new PeerSession());
    session->login_ = XOBRA_CIMLoginData::Create(XOBRA_CString(u"velkin"));
    session->login_->SetLogin(XOBRA_CString(u"me"));
    return session;
  }
  std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() override { return login_; }

  // Looks the group up before making it, so a second buddy joins the existing "Friends" group
  // rather than a duplicate.
  std::shared_ptr<XOBRA_CCLContact> AddBuddy(const char16_t* login) {
    auto group = FindGroup(XOBRA_CString(u"Friends"));
    if (!group) {
      group = std::make_shared<XOBRA_CCLGroup>();
      group->SetLogin(XOBRA_CString(u"Friends"));
      AddGroupToTree(group);
    }
    auto contact = CreateContact(CreateUserStatus(1));
    contact->SetLogin(XOBRA_CString(login));
    AddContactToTree(contact, group);
    return contact;
  }

  // The contact and transfer id are dropped, so reports of all transfers share one list. A test
  // that runs several transfers must clear the list between them.
  bool SendFileTransferMessage(const XOBRA_CString&, const platform::Guid&, const ft::TransferEvent& r) override {
    std::lock_guard<std::mutex> g(lock_);
    states.push_back({r.state, r.reason, r.statistics});
    return true;
  }
  // Stores the request and then runs the hook with the lock released. The mutex is not recursive,
  // so a hook that led to another report, or called Stops, would deadlock if it ran under the
  // lock.
  bool SendFileTransferRequest(const XOBRA_CFtTransferData& r) override {
    std::function<void(const XOBRA_CFtTransferData&)> hook;
    {
      std::lock_guard<std::mutex> g(lock_);
      requests.push_back(r);
      hook = onRequest;
    }
    if (hook) hook(r);
    return true;
  }
  bool ReportFileTransferProgress(const XOBRA_CString&, const platform::Guid&, double progress) override {
    std::lock_guard<std::mutex> g(lock_);
    // The parameter hides the member of the same name, hence the explicit this.
    this->progress.push_back(progress);
    return true;
  }
  // Counts the recorded requests with event code 2, the ones these tests take as stop notices;
  // mirror and proxy messages in the same list use code 4.
  int Stops() {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const auto& r : requests) n += r.eventCode == 2 ? 1 : 0;
    return n;
  }

  std::vector<State> states;
  std::vector<XOBRA_CFtTransferData> requests;
  std::vector<double> progress;
  // Lets a test react to an outgoing request as the remote side would. The mirror test uses it to
  // make the peer connect to an announced address.
  std::function<void(const XOBRA_CFtTransferData&)> onRequest;

 private:
  PeerSession() = default;
  std::mutex lock_;
  std::shared_ptr<XOBRA_CIMLoginData> login_;
};

// Fixture that plays the receiving side. A test builds an offer, OfferAndAccept feeds it to the
// engine and accepts it, and the engine's posted work reaches queue_, which the test drains
// through WaitFinished or PumpFor. The outcome is then read from the lists in session_, from the
// files in folder_ and from what the scripted peer received.
class FtSessionTest : public ::testing::Test {
 protected:
  FtSessionTest() {
    session_ = PeerSession::Make();
    buddy_ = session_->AddBuddy(u"buddy");
    // Limits the whole connecting phase, while the provider timeouts below limit single
    // operations. It is well above the one-second connect timeout, which leaves room for a mirror
    // or proxy stage after a failed direct attempt.
    options_.connectTimeoutMs = 8000;
    options_.providerTimeouts.connectMs = 1000;
    options_.providerTimeouts.readMs = 3000;
    options_.providerTimeouts.writeMs = 3000;
    options_.providerTimeouts.listenIdleMs = 8000;
    options_.mirrorPorts = {XOBRA_CString(), XOBRA_CString()};
    // Loopback only, so the announced mirror addresses can be reached by the peer in this process
    // and do not depend on the machine's network.
    options_.localHosts = [] { return std::vector<XOBRA_CString>{XOBRA_CString(u"127.0.0.1")}; };
    // Stands in for the user's Downloads folder, so a transfer without a chosen folder writes into
    // the temporary one. The lambda reads folder_ when it is called, not here.
    options_.downloads = [this] { return platform::storage::StorageFolder::GetFolderFromFsPath(folder_.Path()); };
  }
  void SetUp() override {
    // mkdtemp fails on a full disk; say so rather than fail later on a path.
    ASSERT_FALSE(folder_.Path().empty()) << "the test could not make its temporary folder (is the disk full?)";
  }
  ~FtSessionTest() override {
    // The engine goes first, and the short pump after it runs work that was already posted while
    // the session and the queue still exist.
    engine_.reset();
    PumpFor(50);
    session_->onRequest = nullptr;
    // The interface list is global to the process. Resetting it here also covers a mirror test
    // that left early on a failed assertion.
    platform::net::NetworkInformation::ResetInterfacesForTest();
    // Completions still running on pool threads post nowhere from now on.
    std::lock_guard<std::mutex> g(gate_->lock);
    // Holding the lock means a post that already passed the null check has finished with the queue
    // before queue_ is destroyed.
    gate_->queue = nullptr;
  }

  // Builds an engine whose callbacks go to queue_ and whose Velkin sessions use options_. The post
  // function holds the gate by value, so it stays usable after the fixture is gone and then just
  // returns false.
  void MakeEngine() {
    ft::FileTransferEngineOptions options;
    options.post = [gate = gate_](std::function<void()> f) {
      std::lock_guard<std::mutex> g(gate->lock);
      if (!gate->queue) return false;
      return gate->queue->PostFunction([f] {
        f();
        return 0;
      });
    };
    engine_ = std::make_unique<ft::CFileTransferEngine>(options);
    // The maker reads options_ through the fixture each time it makes a session. Changes to
    // options_ therefore count only if they are made before the offer reaches the engine.
    engine_->SetSessionMaker(ft::tkPeerVelkin,
                             [this](ft::CFileTransferEngine* e, const std::shared_ptr<XOBRA_CCLContact>& c,
                                    const platform::Guid& id, bool outgoing) {
                               return std::make_shared<ft::CFtSessionVelkin>(e, c, id, outgoing, options_);
                             });
  }

  // Builds an incoming offer from "buddy" with one loopback endpoint. Number 77 is the default
  // key, which later events must repeat to reach the same transfer; tests with several offers pass
  // other numbers.
  XOBRA_CFtTransferData Offer(const ft::FtFileList& files, std::uint16_t port, std::int32_t number = 77) {
    XOBRA_CFtTransferData offer;
    offer.eventCode = 0;
    offer.login = XOBRA_CString(u"buddy");
    offer.transferKey = ft::TransferKey(number);
    offer.files = files;
    offer.addresses = {{XOBRA_CString(u"127.0.0.1"), port}};
    offer.transferKind = ft::tkPeerVelkin;
    return offer;
  }

  // Offers, then accepts with a chosen file or folder; the session.
  std::shared_ptr<ft::CFtSessionVelkin> OfferAndAccept(const XOBRA_CFtTransferData& offer,
                                                       platform::Ref<platform::storage::StorageFile> file,
                                                       platform::Ref<platform::storage::StorageFolder> folder = nullptr) {
    // Keeps an engine the test has already made. Tests that loop over cases reset engine_ so that
    // each case gets a fresh one here.
    if (!engine_) MakeEngine();
    EXPECT_TRUE(engine_->OnTransferEvent(buddy_, offer));
    // The offer has just added its session at the end of the list, so back() is the one to accept.
    auto s = std::dynamic_pointer_cast<ft::CFtSessionVelkin>(engine_->GetSessions().back());
    if (!s) return nullptr;
    auto record = std::make_shared<XOBRA_CFtOperationData>(s->GetId(), session_);
    auto data = platform::make<GUI::CValueContainer>();
    data->SetValue(u"contact_login", platform::box(platform::String(u"buddy")));
    // The file and folder keys are set only when given. With neither, several files go to the
    // downloads folder, while a single file ends the transfer with reason 7.
    if (file) data->SetValue(u"operation_image_file_storage_data", file);
    if (folder) data->SetValue(u"operation_image_folder_storage_data", folder);
    record->ReadControl(data);
    EXPECT_TRUE(engine_->AcceptTransfer(s->GetId(), record));
    return s;
  }

  // Looks at the last recorded state only. A kFinished left from an earlier transfer would end the
  // wait at once, so states must be cleared before the next one.
  bool WaitFinished(int ms = 20000) {
    return velkin_test::PumpUntil(
        *queue_.Get(), [this] { return !session_->states.empty() && session_->states.back().state == kFinished; },
        std::chrono::milliseconds(ms));
  }
  void PumpFor(int ms) { velkin_test::PumpFor(*queue_.Get(), std::chrono::milliseconds(ms)); }
  // Leaves out the statistics pointer, so a whole state sequence can be compared with a literal
  // list.
  std::vector<std::pair<int, int>> States() {
    std::vector<std::pair<int, int>> out;
    for (const auto& s : session_->states) out.emplace_back(s.state, s.reason);
    return out;
  }
  // Creates the file with the given bytes before opening it, so the transfer meets existing
  // content that it has to replace.
  platform::Ref<platform::storage::StorageFile> FileAt(const std::string& name, const std::string& bytes) {
    ft_peer_test::WriteFile(folder_.Path() / name, bytes);
    return platform::storage::StorageFile::GetFileFromFsPath(folder_.Path() / name);
  }

  // Shared by the fixture and the engine's post function. A pool thread that finishes late still
  // finds a valid lock here, and a null queue tells it that the fixture is gone.
  struct PostGate {
    std::mutex lock;
    XOBRA_CSemaphoreMessageQueue* queue = nullptr;
  };

  velkin_test::RootQueue queue_;
  // Must stay declared after queue_, because the initializer calls queue_.Get() and members are
  // constructed in declaration order.
  std::shared_ptr<PostGate> gate_ = [this] {
    auto gate = std::make_shared<PostGate>();
    gate->queue = queue_.Get();
    return gate;
  }();
  velkin_test::TempFolder folder_;
  std::shared_ptr<PeerSession> session_;
  std::shared_ptr<XOBRA_CCLContact> buddy_;
  ft::FtPeerOptions options_;
  std::unique_ptr<ft::CFileTransferEngine> engine_;
};

using Finished = std::vector<std::pair<int, int>>;

TEST_F(FtSessionTest, DirectOneFileLandsInTheChosenFileTruncatedWithProgressAndStatistics) {
  const std::string body = ft_peer_test::Pattern(1000000, 1);
  FtPeerScript script;
  script.files["a.bin"] = body;
  FtPeerTestServer peer(script);
  // The old file is 200000 bytes longer than the new body, so missing truncation would leave a
  // tail of 'o' and fail the comparison below.
  auto target = FileAt("target.bin", std::string(1200000, 'o'));  // older and longer
  auto s = OfferAndAccept(Offer({{XOBRA_CString(u"a.bin"), body.size()}}, peer.Port()), target);
  ASSERT_TRUE(WaitFinished());
  // Reason 11 is what a complete transfer ends with throughout these tests. The exact list also
  // rules out repeated or skipped states.
  EXPECT_EQ(States(), (Finished{{kIncomingOffered, 0}, {kConnecting, 0}, {kTransferring, 0}, {kFinished, 11}}));
  // Compared inside EXPECT_TRUE so that a mismatch does not print a million bytes.
  EXPECT_TRUE(ft_peer_test::ReadFile(folder_.Path() / "target.bin") == body);
  EXPECT_EQ(peer.Texts(), (std::vector<std::string>{"KWX_FT_HELLO me", "KWX_FT_GET_FILE a.bin"}));
  // Rising reports ending at 100, about one per percent (the peer's data may
  // arrive in smaller loads; the first ones may be read before the session
  // listens, and the progress still counts those bytes).
  ASSERT_GE(session_->progress.size(), 2u);
  // About a hundred reports are expected; the bound leaves slack but still catches one report for
  // each small network load.
  EXPECT_LE(session_->progress.size(), 300u);
  for (std::size_t i = 1; i < session_->progress.size(); ++i) EXPECT_LT(session_->progress[i - 1], session_->progress[i]) << i;
  EXPECT_DOUBLE_EQ(session_->progress.back(), 100.0);
  auto stats = session_->states.back().statistics;
  ASSERT_TRUE(stats);
  // Compares the whole flag value, so a stray mirror, proxy or failure flag would fail the test
  // too.
  EXPECT_EQ(stats->Flags, ft::FtStatFlags::kPeer | ft::FtStatFlags::kCompleted | ft::FtStatFlags::kDirect);
  EXPECT_EQ(stats->Id, 77);
  EXPECT_EQ(fs_U(stats->Login), "buddy");
  EXPECT_EQ(fs_U(stats->Peer), "me");
  EXPECT_EQ(session_->Stops(), 1);  // the notice on entering Finished
  // The finished session leaves the engine on a later queue turn, so the list is checked only
  // after some pumping.
  PumpFor(50);
  EXPECT_TRUE(engine_->GetSessions().empty());
}

TEST_F(FtSessionTest, TwoFilesLandInTheFolderUnderUniqueNamesAndNeverOutside) {
  FtPeerScript script;
  script.files["one.txt"] = "first file";
  script.files["../x"] = "second file";
  // Three-byte pieces split the ten and eleven bytes of content, so each file has to be assembled
  // from several loads.
  script.pieceSize = 3;
  FtPeerTestServer peer(script);
  // Receiving into a subfolder keeps the check for an escaped name inside the temporary folder:
  // from "in", the name "../x" would resolve to folder_/x, which must not exist afterwards.
  std::filesystem::create_directory(folder_.Path() / "in");
  // Occupies the first name, which forces the received file to become "one (2).txt" and shows that
  // the existing file is left alone.
  ft_peer_test::WriteFile(folder_.Path() / "in" / "one.txt", "taken");
  auto folder = platform::storage::StorageFolder::GetFolderFromFsPath(folder_.Path() / "in");
  OfferAndAccept(Offer({{XOBRA_CString(u"one.txt"), 10}, {XOBRA_CString(u"../x"), 11}}, peer.Port()), nullptr, folder);
  ASSERT_TRUE(WaitFinished());
  EXPECT_EQ(session_->states.back().reason, 11);
  EXPECT_EQ(ft_peer_test::ReadFile(folder_.Path() / "in" / "one.txt"), "taken");
  EXPECT_EQ(ft_peer_test::ReadFile(folder_.Path() / "in" / "one (2).txt"), "first file");
  // The expected name comes from the storage helper, so the test does not fix the escaping format.
  // The peer is still asked for the raw "../x", because that is the name it offered.
  const std::string escaped = platform::storage::EscapeFileName(u"../x").ToUtf8();
  EXPECT_EQ(ft_peer_test::ReadFile(folder_.Path() / "in" / escaped), "second file");
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "x"));
  EXPECT_EQ(peer.Texts(),
            (std::vector<std::string>{"KWX_FT_HELLO me", "KWX_FT_GET_FILE one.txt", "KWX_FT_GET_FILE ../x"}));
}

TEST_F(FtSessionTest, WithoutAChosenFolderFilesGoToDownloads) {
  FtPeerScript script;
  script.files["p.txt"] = "pp";
  script.files["q.txt"] = "qqq";
  FtPeerTestServer peer(script);
  // Two files are needed here: a single file without a chosen target fails instead of falling back
  // to the downloads folder.
  OfferAndAccept(Offer({{XOBRA_CString(u"p.txt"), 2}, {XOBRA_CString(u"q.txt"), 3}}, peer.Port()), nullptr);
  ASSERT_TRUE(WaitFinished());
  EXPECT_EQ(session_->states.back().reason, 11);
  EXPECT_EQ(ft_peer_test::ReadFile(folder_.Path() / "q.txt"), "qqq");
}

TEST_F(FtSessionTest, AFailureInTheFileLoopEndsWithSevenAndAsksForNothingMore) {
  FtPeerScript script;
  script.files["one"] = ft_peer_test::Pattern(5000);
  script.files["two"] = "2";
  // The peer closes after 1000 of the 5000 bytes, so the first file breaks off in the middle of
  // its data.
  script.closeAfterBytes = 1000;
  FtPeerTestServer peer(script);
  OfferAndAccept(Offer({{XOBRA_CString(u"one"), 5000}, {XOBRA_CString(u"two"), 1}}, peer.Port()), nullptr,
                 platform::storage::StorageFolder::GetFolderFromFsPath(folder_.Path()));
  ASSERT_TRUE(WaitFinished());
  // Gives a wrong request for the second file, or a second final report, time to show up before
  // the lists are compared.
  PumpFor(300);
  EXPECT_EQ(States(), (Finished{{kIncomingOffered, 0}, {kConnecting, 0}, {kTransferring, 0}, {kFinished, 7}}));
  EXPECT_EQ(peer.Texts(), (std::vector<std::string>{"KWX_FT_HELLO me", "KWX_FT_GET_FILE one"}));
  EXPECT_EQ(ft_peer_test::ReadFile(folder_.Path() / "one").size(), 1000u);  // only what arrived
}

TEST_F(FtSessionTest, AZeroByteFileCompletesAndATotalOfZeroReportsNoProgress) {
  FtPeerScript script;
  script.files["empty"] = "";
  FtPeerTestServer peer(script);
  // No data will arrive for this file, so the old content disappears only if the target is
  // truncated regardless of the byte count.
  auto target = FileAt("empty.out", "old content");
  OfferAndAccept(Offer({{XOBRA_CString(u"empty"), 0}}, peer.Port()), target);
  ASSERT_TRUE(WaitFinished());
  EXPECT_EQ(session_->states.back().reason, 11);
  EXPECT_EQ(ft_peer_test::ReadFile(folder_.Path() / "empty.out"), "");
  // With a total of zero a percentage would be 0/0, which is NaN in floating point. This loop
  // names that failure directly; the next check demands that there are no reports at all.
  for (double p : session_->progress) EXPECT_FALSE(std::isnan(p));
  EXPECT_TRUE(session_->progress.empty());
}

TEST_F(FtSessionTest, OneFileWithoutAChosenFileEndsWithSeven) {
  FtPeerScript script;
  script.files["a"] = "abc";
  FtPeerTestServer peer(script);
  OfferAndAccept(Offer({{XOBRA_CString(u"a"), 3}}, peer.Port()), nullptr);
  ASSERT_TRUE(WaitFinished());
  EXPECT_EQ(session_->states.back().reason, 7);
  // The handshake takes place and the transfer then fails before any file is requested.
  EXPECT_EQ(peer.Texts(), (std::vector<std::string>{"KWX_FT_HELLO me"}));
}

TEST_F(FtSessionTest, HandshakeFailuresEndWithEight) {
  struct Case {
    const char* login;
    bool noHello;
    std::int32_t reason;
  };
  // The login in the peer's hello must match the contact exactly: a different case and a longer
  // name both give 8. The entry with noHello set expects 7, so the test's name fits only the first
  // two.
  const Case cases[] = {{"Buddy", false, 8}, {"buddy2", false, 8}, {"buddy", true, 7}};
  for (const Case& c : cases) {
    FtPeerScript script;
    script.login = c.login;
    script.noHello = c.noHello;
    script.files["a"] = "abc";
    FtPeerTestServer peer(script);
    // Without this the kFinished of the previous case would satisfy WaitFinished immediately.
    session_->states.clear();
    engine_.reset();
    OfferAndAccept(Offer({{XOBRA_CString(u"a"), 3}}, peer.Port()), FileAt("h.out", ""));
    ASSERT_TRUE(WaitFinished()) << c.login;
    EXPECT_EQ(session_->states.back().reason, c.reason) << c.login;
    EXPECT_EQ(peer.Texts().size(), 1u) << c.login;  // no GET_FILE
  }
}

TEST_F(FtSessionTest, ConnectingPastTheTimeOutEndsWithEight) {
  // A peer that accepts and never answers the hello.
  velkin_test::LoopbackServer mute([](velkin_test::LoopbackConnection& c) { c.ReadToEnd(); }, 3000);
  // The connect limit is 300 ms and the read timeout 10 seconds, while the test waits at most 5
  // seconds. Only the connect limit can therefore end the session in time.
  options_.connectTimeoutMs = 300;
  options_.providerTimeouts.readMs = 10000;
  OfferAndAccept(Offer({{XOBRA_CString(u"a"), 3}}, mute.Port()), FileAt("t.out", ""));
  ASSERT_TRUE(WaitFinished(5000));
  // There is no kTransferring entry, because the handshake was never completed.
  EXPECT_EQ(States(), (Finished{{kIncomingOffered, 0}, {kConnecting, 0}, {kFinished, 8}}));
  auto stats = session_->states.back().statistics;
  ASSERT_TRUE(stats);
  // Only these two bits are compared; the record may carry others that this test does not fix.
  EXPECT_EQ(stats->Flags & (ft::FtStatFlags::kPeer | ft::FtStatFlags::kFailed),
            ft::FtStatFlags::kPeer | ft::FtStatFlags::kFailed);
}

TEST_F(FtSessionTest, CancelSendsTwoStopNoticesAndGuardsHold) {
  MakeEngine();
  // Port 1 is just a placeholder endpoint, since the offer is never accepted.
  ASSERT_TRUE(engine_->OnTransferEvent(buddy_, Offer({{XOBRA_CString(u"a"), 3}}, 1)));
  auto s = engine_->GetSessions().back();
  // Start is refused on an incoming offer, which has to go through Accept.
  EXPECT_FALSE(s->Start());
  ASSERT_TRUE(engine_->CancelTransfer(s->GetId()));
  // One more than a completed transfer sends: the cancel gives a notice of its own besides the one
  // on entering Finished.
  EXPECT_EQ(session_->Stops(), 2);
  EXPECT_EQ(States(), (Finished{{kIncomingOffered, 0}, {kFinished, 3}}));
  EXPECT_FALSE(session_->states.back().statistics);  // no record for a decline
  // The shared pointer keeps the finished session usable here. Later calls must be refused and
  // must add neither a notice nor a state.
  EXPECT_FALSE(s->Cancel());
  EXPECT_FALSE(s->CancelByUser());
  EXPECT_FALSE(s->Accept());  // outside IncomingOffered
  s->Abort();
  EXPECT_EQ(session_->Stops(), 2);
  EXPECT_EQ(session_->states.size(), 2u);

  // An offer without files or endpoints stays Idle and cannot be accepted.
  XOBRA_CFtTransferData empty = Offer({}, 1, 78);
  // The event itself is taken, so the refusal shows only in Accept. The helper still fills in one
  // endpoint, which means it is the empty file list that is tested.
  ASSERT_TRUE(engine_->OnTransferEvent(buddy_, empty));
  EXPECT_FALSE(engine_->GetSessions().back()->Accept());
  // Sizes whose sum overflows 64 bits are refused (stays Idle).
  XOBRA_CFtTransferData huge = Offer({{XOBRA_CString(u"a"), UINT64_MAX}, {XOBRA_CString(u"b"), 2}}, 1, 79);
  // UINT64_MAX + 2 wraps around to 1, so an unchecked sum would look like a tiny, valid total.
  ASSERT_TRUE(engine_->OnTransferEvent(buddy_, huge));
  EXPECT_FALSE(engine_->GetSessions().back()->Accept());
  // Still the two entries of the first transfer: neither of the refused offers reported a state.
  EXPECT_EQ(session_->states.size(), 2u);
}

TEST_F(FtSessionTest, EventsOfAnotherContactAndTheTazuKindChangeNothing) {
  MakeEngine();
  auto other = session_->AddBuddy(u"other");
  ASSERT_TRUE(engine_->OnTransferEvent(buddy_, Offer({{XOBRA_CString(u"a"), 3}}, 1)));
  XOBRA_CFtTransferData stop;
  stop.eventCode = 3;
  stop.transferKey = ft::TransferKey(77);
  stop.transferKind = ft::tkPeerVelkin;
  // The key matches the open transfer but the contact does not, so the event is rejected. The same
  // event from the right contact then finishes it with 8.
  EXPECT_FALSE(engine_->OnTransferEvent(other, stop));
  EXPECT_EQ(States(), (Finished{{kIncomingOffered, 0}}));
  EXPECT_TRUE(engine_->OnTransferEvent(buddy_, stop));
  EXPECT_EQ(States(), (Finished{{kIncomingOffered, 0}, {kFinished, 8}}));

  // The default table makes the inert Tazu session for kind 1.
  ft::CFileTransferEngine plain(ft::FileTransferEngineOptions{[](std::function<void()>) { return true; }, {}, {}, {}});
  XOBRA_CFtTransferData tazu = Offer({{XOBRA_CString(u"a"), 3}}, 1, 90);
  tazu.transferKind = ft::tkPeerTazu;
  ASSERT_TRUE(plain.OnTransferEvent(buddy_, tazu));
  auto s = plain.GetSessions().back();
  // This engine has no session maker set by the test, so the type shows what its built-in table
  // creates. Its post function accepts work without running it.
  ASSERT_TRUE(std::dynamic_pointer_cast<ft::CFtSessionTazu>(s));
  EXPECT_FALSE(s->Start());
  EXPECT_FALSE(s->Accept());
  EXPECT_FALSE(s->Cancel());
  EXPECT_FALSE(s->CancelByUser());
  EXPECT_FALSE(plain.CreateSession(buddy_, ft::tkPeerTazu, platform::Guid::NewGuid(), nullptr, false));
  EXPECT_EQ(States().size(), 2u);  // the Tazu session reported nothing
  XOBRA_CFtTransferData own = Offer({{XOBRA_CString(u"a"), 3}}, 1, 91);
  ASSERT_TRUE(plain.OnTransferEvent(buddy_, own));
  // The same default table makes a Velkin session for the Velkin kind, without the fixture's
  // maker.
  EXPECT_TRUE(std::dynamic_pointer_cast<ft::CFtSessionVelkin>(plain.GetSessions().back()));
}

TEST_F(FtSessionTest, MirrorAfterADirectFailureThroughTheTestHostList) {
  platform::net::NetworkInterfaceInfo lo;
  lo.name = "lo-test";
  lo.iana_type = platform::net::kIanaEthernet;
  lo.level = platform::net::NetworkConnectivityLevel::LocalAccess;
  lo.ipv4.push_back({"127.0.0.1", 8});
  platform::net::NetworkInformation::SetInterfacesForTest({lo});
  // Without a host function the session takes its addresses from the interface list installed
  // above.
  options_.localHosts = nullptr;  // the device's list, here the test's
  // A port the test holds cannot be bound; the others still work.
  velkin_test::LoopbackServer holder([](velkin_test::LoopbackConnection&) {});
  // Three entries with the first port already taken: one listener fails and two remain, which is
  // why exactly two addresses are expected in the announcement.
  options_.mirrorPorts = {U(std::to_string(holder.Port())), XOBRA_CString(), XOBRA_CString()};
  FtPeerScript script;
  script.files["m.bin"] = ft_peer_test::Pattern(30000);
  FtPeerTestServer peer(script);
  // Plays the remote side: on a mirror announcement (event 4, sub-code 2) the peer connects to the
  // first address and leaves the second listener unused.
  session_->onRequest = [&peer](const XOBRA_CFtTransferData& r) {
    if (r.eventCode == 4 && r.subCode == 2 && !r.addresses.empty()) {
      peer.ConnectTo(static_cast<std::uint16_t>(r.addresses.front().port));
    }
  };
  // Nothing listens on the offered port, so the direct attempt fails and the session moves on to
  // its mirror listeners.
  OfferAndAccept(Offer({{XOBRA_CString(u"m.bin"), 30000}}, velkin_test::LoopbackServer::UnusedPort()),
                 FileAt("m.out", ""));
  ASSERT_TRUE(WaitFinished());
  EXPECT_EQ(session_->states.back().reason, 11);
  EXPECT_EQ(ft_peer_test::ReadFile(folder_.Path() / "m.out"), script.files["m.bin"]);
  XOBRA_CFtTransferData announced;
  for (const auto& r : session_->requests) {
    if (r.eventCode == 4 && r.subCode == 2) announced = r;
  }
  ASSERT_EQ(announced.addresses.size(), 2u);
  for (const auto& a : announced.addresses) {
    EXPECT_EQ(fs_U(a.host), "127.0.0.1");
    // A port that could not be bound must not be announced.
    EXPECT_NE(a.port, holder.Port());
  }
  EXPECT_EQ(announced.transferKey.number, 77);
  EXPECT_EQ(session_->states.back().statistics->Flags & ft::FtStatFlags::kMirror, ft::FtStatFlags::kMirror);
  // The listener the peer did not use closed when the session left
  // Connecting, and the used one took one connection only.
  for (const auto& a : announced.addresses) EXPECT_FALSE(peer.ConnectTo(static_cast<std::uint16_t>(a.port)));
}

// A full disk once showed as a transfer ending with 7 part-way (the longer
// target the test had written was short, so the transfer's own write hit
// ENOSPC); the test's file helpers now stop the test naming the cause.
TEST(FtPeerTestFilesTest, AFullDiskOrAMissingFileStopsTheTestWithTheCause) {
  try {
    // On Linux this device opens normally and fails each write with ENOSPC, so the error surfaces
    // only if the helper checks the result of writing.
    ft_peer_test::WriteFile("/dev/full", std::string(100000, 'x'));
    ADD_FAILURE() << "a write to a full device passed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  velkin_test::TempFolder folder;
  // A missing file throws while an empty one reads as "". Otherwise a test that expects empty
  // content would pass without any file.
  EXPECT_THROW(ft_peer_test::ReadFile(folder.Path() / "gone.bin"), std::runtime_error);
  ft_peer_test::WriteFile(folder.Path() / "empty.bin", "");
  EXPECT_EQ(ft_peer_test::ReadFile(folder.Path() / "empty.bin"), "");
}

// One proxy answer with the reason the session must end with: 11 when the file arrives through the
// proxy, 5 when the complete answer is refused, 8 when it breaks off early.
struct ProxyCase {
  const char* name;
  std::string answer;
  std::size_t piece;
  std::int32_t reason;
};

TEST_F(FtSessionTest, ProxyHelloBytesAndAnswers) {
  // The good answer. Each row that expects 5 spoils one field of it: version, code, body length or
  // magic. Those with a different fault use version 0x00010009, the one the session itself sends.
  const std::string ok = velkin_test::FtProxyAnswer(0xDEADBEEF, 0x00010017, 0x1047, 0);
  const ProxyCase cases[] = {
      {"version 0x00010017", ok, 0, 11},
      {"split answer", ok, 5, 11},
      {"version 0x00010008", velkin_test::FtProxyAnswer(0xDEADBEEF, 0x00010008, 0x1047, 0), 0, 5},
      {"code 0x1046", velkin_test::FtProxyAnswer(0xDEADBEEF, 0x00010009, 0x1046, 0), 0, 5},
      {"body length 1", velkin_test::FtProxyAnswer(0xDEADBEEF, 0x00010009, 0x1047, 1), 0, 5},
      {"another magic", velkin_test::FtProxyAnswer(0xDEADBEEE, 0x00010009, 0x1047, 0), 0, 5},
      {"43 bytes", ok.substr(0, 43), 0, 8},
  };
  platform::Guid proxyId;
  // The values are chosen so that the id's bytes in memory count upwards. On a little-endian
  // machine 0x04030201 is stored as 01 02 03 04, 0x0605 as 05 06 and 0x0807 as 07 08, and Data4
  // continues with 09 to 10 hex, giving the last sixteen bytes of the expected hello.
  proxyId.Data1 = 0x04030201;
  proxyId.Data2 = 0x0605;
  proxyId.Data3 = 0x0807;
  for (int i = 0; i < 8; ++i) proxyId.Data4[i] = static_cast<std::uint8_t>(9 + i);
  for (const ProxyCase& c : cases) {
    FtPeerScript script;
    script.files["p"] = "proxied";
    FtPeerTestServer peer(script);
    FtProxyScript proxyScript;
    proxyScript.answer = c.answer;
    proxyScript.pieceSize = c.piece;
    proxyScript.peer = &peer;
    // After a good answer the connection has to stay open to carry the file; in the other cases
    // the proxy ends it.
    proxyScript.closeAfterAnswer = c.reason != 11;
    FtProxyTestServer proxy(proxyScript);
    // Dropping the engine makes OfferAndAccept build a new one, and the cleared lists keep the
    // waits and checks below from seeing the previous case.
    engine_.reset();
    session_->states.clear();
    session_->requests.clear();
    options_.localHosts = [] { return std::vector<XOBRA_CString>(); };  // no mirror listeners
    OfferAndAccept(Offer({{XOBRA_CString(u"p"), 7}}, velkin_test::LoopbackServer::UnusedPort()), FileAt("p.out", ""));
    // Wait for the mirror stage (the direct attempt failed), then offer the proxy.
    ASSERT_TRUE(velkin_test::PumpUntil(
        *queue_.Get(),
        [&] {
          auto s = std::dynamic_pointer_cast<ft::CFtSessionVelkin>(engine_->GetSessions().back());
          return s && s->GetConnectStage() == ft::FtConnectStage::kMirror;
        },
        std::chrono::milliseconds(5000)))
        << c.name;
    XOBRA_CFtTransferData offer;
    offer.eventCode = 4;
    offer.subCode = 3;
    offer.transferKey = ft::TransferKey(77);
    // The proxy's id travels in the transfer key, next to the number that selects the transfer.
    // The session must repeat this id at the end of its hello.
    offer.transferKey.id = proxyId;
    offer.addresses = {{XOBRA_CString(u"127.0.0.1"), proxy.Port()}};
    offer.transferKind = ft::tkPeerVelkin;
    ASSERT_TRUE(engine_->OnTransferEvent(buddy_, offer));
    ASSERT_TRUE(WaitFinished()) << c.name;
    EXPECT_EQ(session_->states.back().reason, c.reason) << c.name;
    const auto hellos = proxy.Hellos();
    ASSERT_EQ(hellos.size(), 1u) << c.name;
    // The leading words are little-endian: EFBEADDE is 0xDEADBEEF, 09000100 is 0x00010009 and
    // 46100000 is 0x1046. An answer must carry 0x1047, so the "code 0x1046" case is a proxy that
    // sends the request's own code back.
    const velkin_test::Bytes hex = velkin_test::Hex(
        "EFBEADDE 09000100 00000000 46100000 10000000 00000000 00000000"
        " 00000000000000000000000000000000"
        " 0102030405060708090A0B0C0D0E0F10");
    EXPECT_EQ(hellos[0], std::string(hex.begin(), hex.end())) << c.name;
    bool accepted = false;
    // The session's reply with event 4 and sub-code 3 is expected in the refused cases as well, so
    // it does not depend on the proxy's answer being good.
    for (const auto& r : session_->requests) accepted |= r.eventCode == 4 && r.subCode == 3;
    EXPECT_TRUE(accepted) << c.name;
    if (c.reason == 11) {
      EXPECT_EQ(ft_peer_test::ReadFile(folder_.Path() / "p.out"), "proxied");
      EXPECT_EQ(session_->states.back().statistics->Flags & ft::FtStatFlags::kProxy, ft::FtStatFlags::kProxy);
    }
    if (c.reason == 5) {
      EXPECT_EQ(session_->states.back().statistics->Flags & ft::FtStatFlags::kProxyRefused,
                ft::FtStatFlags::kProxyRefused);
    }
  }
}

}  // namespace
