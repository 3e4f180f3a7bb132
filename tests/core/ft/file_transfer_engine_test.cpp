/*
 * Checks how the transfer engine turns requests and contact events into sessions, and how it
 * finds, ends and removes them. The fixture gives the engine a test queue and, for the kinds 0 to
 * 3, a maker of fake sessions that write the calls they get to one shared log. Tests send requests
 * through Request or offers through OnTransferEvent, then compare the log, the made sessions and
 * the engine's list. A session that ends stays listed until the queue runs, because its removal is
 * posted. The key table stands apart and fixes the matching rules that the event lookup builds on.
 */
#include "core/ft/file_transfer_engine.h"

#include <gtest/gtest.h>

#include "core/ft/file_operation_records.h"
#include "tests/core/ft/ft_test_support.h"
#include "tests/support/root_queue.h"

using ft::CFileTransferEngine;
using ft::TransferKey;
using ft_test::RecordingSession;
using ft_test::TestGuid;

namespace {

// The key equality table: (first key, second key, equal).
TEST(TransferKeyTest, EqualityTable) {
  // The helpers build the mixed keys that the constructors do not give directly: bytes alone, id
  // with number, and id with bytes.
  auto bytes = [](std::vector<std::uint8_t> b) {
    TransferKey k;
    k.bytes = std::move(b);
    return k;
  };
  auto both = [](std::uint8_t id, std::int32_t n) {
    TransferKey k(TestGuid(id));
    k.number = n;
    return k;
  };
  auto idBytes = [](std::uint8_t id, std::vector<std::uint8_t> b) {
    TransferKey k(TestGuid(id));
    k.bytes = std::move(b);
    return k;
  };
  struct Case {
    const char* name;
    // The order of a and b matters. Bytes match when the left key's are a prefix of the right
    // key's, so {1, 2} == {1, 2, 3} holds but not the reverse; swapping operands in a lookup
    // changes its result.
    TransferKey a, b;
    bool equal;
  };
  // One agreeing part can be enough: ids 1 and 2 differ, but with number 7 on both sides the keys
  // are equal. A zero number never makes a match, so two empty keys are unequal and an empty key
  // cannot be used to find anything.
  const Case cases[] = {
      {"two empty keys", TransferKey(), TransferKey(), false},
      {"empty and a number", TransferKey(), TransferKey(5), false},
      {"same number", TransferKey(5), TransferKey(5), true},
      {"other number", TransferKey(5), TransferKey(6), false},
      {"same id", TransferKey(TestGuid(1)), TransferKey(TestGuid(1)), true},
      {"other id, same non-zero number", both(1, 7), both(2, 7), true},
      {"other id, numbers 0", TransferKey(TestGuid(1)), TransferKey(TestGuid(2)), false},
      {"other id, other number", both(1, 7), both(2, 8), false},
      {"bytes prefix", bytes({1, 2}), bytes({1, 2, 3}), true},
      {"bytes longer than second", bytes({1, 2, 3}), bytes({1, 2}), false},
      {"bytes differ", bytes({1, 2}), bytes({1, 3}), false},
      {"id only against bytes only", TransferKey(TestGuid(1)), bytes({1}), false},
      {"bytes only against id only", bytes({1}), TransferKey(TestGuid(1)), false},
      {"id and bytes against bytes", idBytes(1, {1, 2}), bytes({1, 2, 3}), true},
      {"id against number", TransferKey(TestGuid(1)), TransferKey(0), false},
      {"number against id with that number", TransferKey(7), both(1, 7), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.name;
}

// Records what the engine asks of a session; Abort and the cancels finish
// it, posting its removal as the real sessions do.
class FakeSession : public ft::IFileTransferEngineSession {
 public:
  FakeSession(CFileTransferEngine* engine, std::shared_ptr<XOBRA_CCLContact> contact, const platform::Guid& id,
              bool outgoing, std::vector<std::string>& log)
      : IFileTransferEngineSession(engine), contact_(std::move(contact)), id_(id), outgoing_(outgoing), log_(log) {}

  bool Start() override { return Log("Start", startResult); }
  bool Accept() override { return Log("Accept", true); }
  bool Cancel() override { return Finish("Cancel"); }
  bool CancelByUser() override { return Finish("CancelByUser"); }
  void OnTransferEvent(const XOBRA_CFtTransferData& record) override {
    Log("Event" + std::to_string(record.eventCode), true);
    // The session has no key until the offer, event code 0, reaches it. The engine must therefore
    // pass the offer on to the session it makes, or later events would find no match.
    if (record.eventCode == 0) key_ = record.transferKey;
  }
  platform::Guid GetId() const override { return id_; }
  TransferKey GetTransferKey() const override { return key_; }
  void Abort() override { Finish("Abort"); }
  void SetOperationData(const std::shared_ptr<XOBRA_IFileOperationData>& record) override {
    // A null record gets its own log text, so a test can tell a detached session from one that was
    // given a record.
    Log(record ? "SetOperationData" : "SetOperationData(null)", true);
    operation = record;
  }
  std::shared_ptr<XOBRA_CCLContact> GetContact() const override { return contact_; }

  bool IsOutgoing() const { return outgoing_; }
  std::shared_ptr<XOBRA_IFileOperationData> operation;
  bool startResult = true;

 private:
  bool Log(const std::string& what, bool result) {
    log_.push_back(what);
    return result;
  }
  bool Finish(const std::string& what) {
    // Only the first ending counts. A later cancel or abort returns false and neither logs nor
    // posts, so one session cannot ask for its removal twice.
    if (finished_) return false;
    finished_ = true;
    Log(what, true);
    const platform::Guid id = id_;
    // Removal is posted, not done at once, so the engine's list does not change while the engine
    // is still inside the call that ended the session. The lambda holds a plain this, so the
    // session must live until the queue runs; made_ keeps it alive after the engine lets go.
    PostToRoot([this, id] {
      if (m_engine) m_engine->RemoveSession(id);
    });
    return true;
  }

  std::shared_ptr<XOBRA_CCLContact> contact_;
  platform::Guid id_;
  bool outgoing_;
  TransferKey key_;
  bool finished_ = false;
  std::vector<std::string>& log_;
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest()
      : store_(std::make_shared<ft_test::HistoryStore>()),
        slot_(store_),
        session_(RecordingSession::Make(u"velkin")),
        container_(session_) {
    ft::FileTransferEngineOptions options;
    // The queue takes functions that return a number, so the engine's void function is wrapped to
    // return 0. Posted work waits until a test calls RunPending.
    options.post = [this](std::function<void()> f) {
      return queue_.Get()->PostFunction([f] {
        f();
        return 0;
      });
    };
    engine_ = std::make_unique<CFileTransferEngine>(options);
    // Each kind gets the same maker, which also keeps the session in made_ so tests can inspect it
    // after the engine has dropped it.
    for (std::int32_t kind = 0; kind < 4; ++kind) {
      engine_->SetSessionMaker(kind, [this](CFileTransferEngine* engine, const std::shared_ptr<XOBRA_CCLContact>& c,
                                            const platform::Guid& id, bool outgoing) {
        auto s = std::make_shared<FakeSession>(engine, c, id, outgoing, log_);
        made_.push_back(s);
        return s;
      });
    }
    buddy_ = session_->AddBuddy(u"buddy");
  }

  // The cancel and wait keys are added only when asked for. The login names the own account; a
  // value other than "me" stands for an account that is not logged in.
  void Request(std::int32_t kind, const platform::Guid& id, bool cancel = false, bool initialWait = false,
               const char16_t* login = u"me") {
    auto data = ft_test::RequestData(u"velkin", login, u"buddy");
    if (cancel) data->SetValue(u"gui_request_cancel", platform::box(true));
    if (initialWait) data->SetValue(u"operation_file_transfer_initial_wait", platform::box(true));
    engine_->HandleGuiRequest(&container_, id, data, kind);
  }

  std::shared_ptr<ft_test::HistoryStore> store_;
  velkin_test::ScopedSettingsSlot slot_;
  velkin_test::RootQueue queue_;
  std::shared_ptr<RecordingSession> session_;
  ft_test::OneSessionContainer container_;
  std::unique_ptr<CFileTransferEngine> engine_;
  std::shared_ptr<XOBRA_CCLContact> buddy_;
  std::vector<std::string> log_;
  std::vector<std::shared_ptr<FakeSession>> made_;
};

TEST_F(EngineTest, RepeatedUploadIdGivesOneSession) {
  Request(1, TestGuid(1));
  // The second request with the same id leaves no trace in the log: a running upload is neither
  // given a new record nor started again.
  Request(1, TestGuid(1));
  ASSERT_EQ(engine_->GetSessions().size(), 1u);
  ASSERT_EQ(made_.size(), 1u);
  EXPECT_TRUE(made_[0]->IsOutgoing());
  EXPECT_EQ(log_, (std::vector<std::string>{"SetOperationData", "Start"}));
  EXPECT_TRUE(std::dynamic_pointer_cast<XOBRA_CUploadFileOperation>(made_[0]->operation));
}

TEST_F(EngineTest, CancelWithoutSessionMakesOneAbortedSession) {
  struct Case {
    std::int32_t kind;
    bool outgoing;
  };
  // Only kind 1 is outgoing. A cancel that finds no session still makes one, gives it the record
  // and aborts it, in that order, so the record is attached when the end is reported.
  for (const Case& c : {Case{1, true}, Case{2, false}, Case{3, false}, Case{0, false}}) {
    log_.clear();
    made_.clear();
    Request(c.kind, TestGuid(2), true);
    ASSERT_EQ(made_.size(), 1u) << c.kind;
    EXPECT_EQ(made_[0]->IsOutgoing(), c.outgoing) << c.kind;
    EXPECT_EQ(log_, (std::vector<std::string>{"SetOperationData", "Abort"})) << c.kind;
    // Still listed until the queue turns.
    EXPECT_EQ(engine_->GetSessions().size(), 1u);
    // Running the queue also frees the id, which the next row uses again.
    queue_.RunPending();
    EXPECT_TRUE(engine_->GetSessions().empty()) << c.kind;
  }
}

TEST_F(EngineTest, CancelOfARunningSessionCancelsIt) {
  Request(2, TestGuid(3));
  ASSERT_EQ(made_.size(), 1u);
  // Same id, now with the cancel key: the running session is cancelled, and no second one is made
  // just to be aborted.
  Request(2, TestGuid(3), true);
  EXPECT_EQ(made_.size(), 1u);
  EXPECT_EQ(log_.back(), "CancelByUser");
}

TEST_F(EngineTest, DownloadAcceptsARegisteredSessionOrMakesOne) {
  Request(2, TestGuid(4));
  EXPECT_EQ(log_, (std::vector<std::string>{"SetOperationData", "Accept"}));
  // Unlike an upload, a repeated download is passed on to its session: it gets the new record and
  // another Accept.
  Request(2, TestGuid(4));
  EXPECT_EQ(made_.size(), 1u);
  EXPECT_EQ(log_, (std::vector<std::string>{"SetOperationData", "Accept", "SetOperationData", "Accept"}));
}

TEST_F(EngineTest, InitialWaitOnARegisteredIdOnlyReattaches) {
  Request(0, TestGuid(5));  // accept fails (no session): one aborted session
  queue_.RunPending();
  log_.clear();
  made_.clear();
  // A registered peer session.
  XOBRA_CFtTransferData offer;
  offer.eventCode = 0;
  offer.transferKind = 0;
  // This key has only a number and no id, so the request below has to take the id from the session
  // that was made.
  offer.transferKey = TransferKey(42);
  EXPECT_TRUE(engine_->OnTransferEvent(buddy_, offer));
  ASSERT_EQ(made_.size(), 1u);
  const platform::Guid id = made_[0]->GetId();
  log_.clear();
  // The initial wait swaps in the new record but must not accept the offer, so no Accept appears
  // in the log.
  Request(0, id, false, true);
  EXPECT_EQ(log_, (std::vector<std::string>{"SetOperationData"}));
  EXPECT_EQ(made_.size(), 1u);
  // Without a session the initial wait reports the end.
  log_.clear();
  Request(0, TestGuid(6), false, true);
  EXPECT_EQ(log_, (std::vector<std::string>{"SetOperationData", "Abort"}));
}

TEST_F(EngineTest, AccountNotLoggedInGivesNothing) {
  // The even kinds 0 and 2 are sent as cancels and the odd ones as plain requests, so both paths
  // are tried without an account.
  for (std::int32_t kind = 0; kind < 4; ++kind) Request(kind, TestGuid(7), kind % 2 == 0, false, u"someone-else");
  EXPECT_TRUE(made_.empty());
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(queue_.Count(), 0u);
  // A request kind above 3 does nothing either.
  Request(4, TestGuid(7));
  EXPECT_TRUE(made_.empty());
}

TEST_F(EngineTest, ClearAbortsEverySessionAndEmptiesTheList) {
  Request(1, TestGuid(10));
  Request(2, TestGuid(11));
  Request(3, TestGuid(12));
  ASSERT_EQ(engine_->GetSessions().size(), 3u);
  log_.clear();
  // Clear empties the list itself and does not wait for the removals that the aborted sessions
  // post. When these run later, RemoveSession gets ids it no longer knows and must ignore them.
  engine_->Clear();
  EXPECT_EQ(log_, (std::vector<std::string>{"Abort", "Abort", "Abort"}));
  EXPECT_TRUE(engine_->GetSessions().empty());
  queue_.RunPending();  // the late removals find nothing
  EXPECT_TRUE(engine_->GetSessions().empty());
}

TEST_F(EngineTest, EventsAreMatchedByKeyAndContact) {
  auto other = session_->AddBuddy(u"other");
  XOBRA_CFtTransferData offer;
  offer.eventCode = 0;
  offer.transferKind = 0;
  offer.transferKey = TransferKey(42);
  EXPECT_TRUE(engine_->OnTransferEvent(buddy_, offer));
  // The same key again from the same contact is refused...
  EXPECT_FALSE(engine_->OnTransferEvent(buddy_, offer));
  // ...but another contact's genuine offer with a colliding key is taken.
  EXPECT_TRUE(engine_->OnTransferEvent(other, offer));
  EXPECT_EQ(engine_->GetSessions().size(), 2u);

  XOBRA_CFtTransferData update;
  update.eventCode = 2;
  update.transferKey = TransferKey(42);
  log_.clear();
  // Both contacts now have a session with key 42, and only one Event2 may be logged. The contact
  // decides which session gets it, here the second one made.
  EXPECT_TRUE(engine_->OnTransferEvent(other, update));
  EXPECT_EQ(log_, (std::vector<std::string>{"Event2"}));
  EXPECT_EQ(engine_->FindSessionByTransferKey(TransferKey(42), other), made_[1]);
  // A contact with no transfer of that key reaches nothing.
  auto third = session_->AddBuddy(u"third");
  EXPECT_FALSE(engine_->OnTransferEvent(third, update));
  // Without a contact there is nothing to match the key against, so the event is refused, and a
  // null message gives -1.
  EXPECT_FALSE(engine_->OnTransferEvent(nullptr, update));
  EXPECT_EQ(engine_->OnSessionMessage(nullptr, buddy_), -1);
}

TEST_F(EngineTest, FileServiceOfferIsKnownByItsId) {
  XOBRA_CFtTransferData offer;
  offer.eventCode = 0;
  offer.transferKind = 2;
  offer.transferKey = TransferKey(TestGuid(20));
  offer.link = XOBRA_CString(u"https://files.example/get/C");
  offer.fileCode = XOBRA_CString(u"C");
  EXPECT_TRUE(engine_->OnTransferEvent(buddy_, offer));
  ASSERT_EQ(made_.size(), 1u);
  // The GUID in the offer's key becomes the session's id, where the peer offers above carry only a
  // number. The same offer sent again is then refused.
  EXPECT_EQ(made_[0]->GetId(), TestGuid(20));
  EXPECT_FALSE(made_[0]->IsOutgoing());
  EXPECT_FALSE(engine_->OnTransferEvent(buddy_, offer));
  offer.transferKind = 4;
  // The id is changed together with the kind, so the refusal can only come from kind 4 and not
  // from a repeated id.
  offer.transferKey = TransferKey(TestGuid(21));
  EXPECT_FALSE(engine_->OnTransferEvent(buddy_, offer));
  EXPECT_EQ(made_.size(), 1u);
}

TEST_F(EngineTest, SessionOfAGoneAccountIsNotMade) {
  auto orphan = session_->AddBuddy(u"orphan");
  XOBRA_CFtTransferData offer;
  offer.eventCode = 0;
  offer.transferKind = 0;
  offer.transferKey = TransferKey(9);
  // The container and the fixture each hold the account, so both have to let go before it is gone.
  container_.Reset();
  std::weak_ptr<RecordingSession> weak = session_;
  session_.reset();
  // The orphan contact is still held here, so this also shows that a contact does not keep its
  // account alive. Were the account still there, the refusal below would prove nothing.
  ASSERT_TRUE(weak.expired());
  EXPECT_FALSE(engine_->OnTransferEvent(orphan, offer));
  EXPECT_TRUE(engine_->GetSessions().empty());
}

}  // namespace
