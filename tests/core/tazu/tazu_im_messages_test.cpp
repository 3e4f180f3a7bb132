// The outgoing side of the Tazu session: messages and SMS, typing notices,
// files offered by contacts and the file-service reports of uploads; offline
// behaviour directly, and end to end against the Tazu test server on
// loopback (login with the stored session, an incoming message from the
// event stream, a message and an SMS answered and reported, a file
// announced).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher/requests/text_message_data.h"
#include "core/model/messages/im_file_messages.h"
#include "core/model/messages/im_text_message.h"
#include "core/model/operation/base_operation_data.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/tazu/requests/qaro_messaging.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "core/tazu/tazu_im.h"
#include "tests/core/tazu/tazu_im_messages_support.h"
#include "tests/core/tazu/tazu_session_harness.h"
#include "tests/support/scoped_settings.h"

namespace {

using namespace std::chrono_literals;
using namespace tazu_messages_test;
using tazu_test::Data;
using tazu_test::Int;
using velkin_test::TazuReply;
using velkin_test::TazuTestServer;

// A message whose send only counts.
class CountingMessage : public XOBRA_CBaseIMMessage {
 public:
  CountingMessage() : XOBRA_CBaseIMMessage(XOBRA_IMMessageOutgoing) {}
  // Returns the new count, so the first send answers 1; SendIMMessage is expected to give true for
  // that result.
  std::int32_t Send(XOBRA_IIMSessionCalls*) override { return ++sends; }
  std::int32_t SendToNetwork(XOBRA_IIMSessionCalls*) override { return 0; }
  std::int32_t Report(XOBRA_IIMMessageSink*, XOBRA_IIMSessionCalls*) override { return 0; }
  std::int32_t ReadFromContainer(const ContainerRef&) override { return 0; }
  std::shared_ptr<XOBRA_CHistoryMessage> MakeHistoryRecord(XOBRA_IIMSessionCalls*) override { return nullptr; }
  bool WriteToContainer(const ContainerRef&, XOBRA_IIMSessionCalls*) override { return false; }
  int sends = 0;
};

// A file operation record that counts its completions and the messages it
// builds.
class FakeFileOperation : public XOBRA_IFileOperationData {
 public:
  // A fresh id for each instance, so two fakes in one test are two separate uploads to the
  // session.
  FakeFileOperation() : XOBRA_IFileOperationData(platform::Guid::NewGuid()) {}
  std::int32_t GetProtocolCode() const override { return 3; }
  // The tests read this call as the sign that an operation was completed: it must come once for a
  // reported outcome and not at all for a state that is passed over.
  bool RecordStatistics() override {
    ++completions;
    return true;
  }
  // Hands out the same message on each call, so its send count adds up in one place and can still
  // be read through the fake afterwards.
  std::shared_ptr<XOBRA_CBaseIMMessage> CreateIMMessage() const override {
    ++built;
    return message;
  }
  // Writes the state directly, which lets a test start from a retry without first running and
  // failing an operation.
  void SetState(std::int32_t state) { m_state = state; }

  std::shared_ptr<CountingMessage> message = std::make_shared<CountingMessage>();
  // Mutable because CreateIMMessage is const and still has to count.
  mutable int built = 0;
  int completions = 0;
};

FsStateRecord FsEvent(bool outgoing, std::int32_t state, std::int32_t reason,
                      std::shared_ptr<XOBRA_IFileOperationData> operation) {
  FsStateRecord record;
  record.outgoing = outgoing;
  record.state = state;
  record.reason = reason;
  record.operationData = std::move(operation);
  record.fileCode = U("CODE1");
  record.serviceAddress = U("http://files.test");
  record.link = U("http://files.test/CODE1");
  return record;
}

// ---- offline ----

class TazuMessagesOfflineTest : public ::testing::Test {
 protected:
  TazuMessagesOfflineTest() : settings_(std::make_shared<RecordingSettings>()), slot_(settings_) {
    session_ = std::make_shared<XOBRA_CTazuIM>(tazu_test::MakeLogin("alice", "pw"), &dispatcher_, nullptr,
                                               XOBRA_TazuSessionOptions{});
  }

  // The order of these members matters. The slot is initialised from the settings, so it must
  // follow them, and the session goes last because it keeps a plain pointer to the dispatcher and
  // has to be destroyed before it.
  std::shared_ptr<RecordingSettings> settings_;
  velkin_test::ScopedSettingsSlot slot_;
  RecordingDispatcher dispatcher_;
  std::shared_ptr<XOBRA_CTazuIM> session_;
};

TEST_F(TazuMessagesOfflineTest, MessagesAndTypingNeedTheConnection) {
  auto record = std::make_shared<XOBRA_CTextMessageData>(platform::Guid::NewGuid(), U("bob"), U("hi"));
  // A refused message still raises counter 52, but its record stays new and no result is reported:
  // the false answer is all the caller gets. A null record is turned away before the counting, so
  // the counter remains at 1.
  EXPECT_FALSE(session_->SendMessage(record));
  EXPECT_EQ(settings_->Counter("52"), 1);
  EXPECT_EQ(record->GetState(), XOBRA_OperationNew);
  EXPECT_FALSE(session_->SendMessage(nullptr));
  EXPECT_EQ(settings_->Counter("52"), 1);
  // Kind 2 is refused here as well, although online it answers true without sending anything; the
  // connection is therefore checked before the kind.
  for (std::int32_t kind : {0, 1, 2}) EXPECT_FALSE(session_->SendTyping(U("bob"), kind));
  EXPECT_TRUE(dispatcher_.reports.empty());
}

TEST_F(TazuMessagesOfflineTest, SendIMMessageIsTheMessagesOwnSend) {
  auto message = std::make_shared<CountingMessage>();
  EXPECT_TRUE(session_->SendIMMessage(message));
  EXPECT_EQ(message->sends, 1);
  EXPECT_FALSE(session_->SendIMMessage(nullptr));
}

TEST_F(TazuMessagesOfflineTest, AnOfferedFileGoesToTheTransferEngine) {
  auto message = std::make_shared<XOBRA_CIMDownloadFileMessage>(XOBRA_IMMessageIncoming, U("http://files.test/L1"),
                                                                U("L1"), U("bob"));
  // Nobody called bob is in the contact list yet, so there is no contact to hand over with the
  // transfer and the offer is refused.
  EXPECT_FALSE(session_->SendFile(message));
  EXPECT_TRUE(dispatcher_.transfers.empty());

  // A contact outside the user's own list is enough for the same message to be accepted.
  session_->AddNotInListContact(U("bob"), U("Bob"));
  EXPECT_TRUE(session_->SendFile(message));
  ASSERT_EQ(dispatcher_.transfers.size(), 1u);
  const auto& [contact, record] = dispatcher_.transfers[0];
  ASSERT_TRUE(contact && record);
  EXPECT_EQ(N(contact->GetLogin()), "bob");
  EXPECT_EQ(record->eventCode, 0);
  EXPECT_EQ(record->transferKind, ft::tkFilesTazu);
  EXPECT_EQ(N(record->login), "bob");
  EXPECT_EQ(N(record->link), "http://files.test/L1");
  EXPECT_EQ(N(record->fileCode), "L1");
  // The transfer is keyed by the message's own id, which ties the record handed to the engine to
  // the message it came from.
  platform::Guid id;
  message->GetTransferId(id);
  EXPECT_EQ(record->transferKey.id, id);
}

TEST_F(TazuMessagesOfflineTest, FileServiceStates) {
  // Without an operation record there is nothing to update, and the answer is 0. The events below
  // carry one and answer 1, even where the state changes nothing.
  EXPECT_EQ(session_->OnFileSharingState(U("bob"), nullptr, FsEvent(true, FsReady, 0, nullptr)), 0);

  // Ready of an upload: the outgoing message is shown, once per upload.
  auto upload = std::make_shared<FakeFileOperation>();
  EXPECT_EQ(session_->OnFileSharingState(U("bob"), nullptr, FsEvent(true, FsReady, 0, upload)), 1);
  EXPECT_EQ(upload->message->sends, 1);
  // ... but not for a retry.
  auto retry = std::make_shared<FakeFileOperation>();
  // The state is set before the event arrives. A retry must not show its message a second time, so
  // the session does not even build it: built stays 0.
  retry->SetState(XOBRA_OperationRetryRequested);
  EXPECT_EQ(session_->OnFileSharingState(U("bob"), nullptr, FsEvent(true, FsReady, 0, retry)), 1);
  EXPECT_EQ(retry->built, 0);
  EXPECT_EQ(retry->message->sends, 0);
  EXPECT_TRUE(dispatcher_.reports.empty());

  struct Case {
    bool outgoing;
    std::int32_t state, reason;
    bool reported;
    std::int32_t result;
  };
  // Ready and finished events with reason 11 succeed for an incoming file, while other non-zero
  // reasons fail it with -1. Ready with reason 0 is no outcome yet, so nothing is reported. Idle
  // shows that the state is looked at first: reason 11 has no effect there.
  const Case cases[] = {
      {false, FsReady, 0, false, 0},       {false, FsReady, 11, true, 0},  {false, FsReady, 7, true, -1},
      {false, FsFinished, 11, true, 0},    {false, FsFinished, 3, true, -1}, {true, FsFinished, 7, true, -1},
      {true, FsFinished, 1, true, -1},     {true, FsInProgress, 0, false, 0}, {false, FsIdle, 11, false, 0},
      // An upload that ended well cannot be announced offline: failed at once.
      {true, FsFinished, 11, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outgoing) + " " + std::to_string(c.state) + " " + std::to_string(c.reason));
    // The dispatcher is shared by all the cases, so its reports are cleared to make the count
    // below belong to this case alone.
    dispatcher_.reports.clear();
    auto operation = std::make_shared<FakeFileOperation>();
    EXPECT_EQ(session_->OnFileSharingState(U("bob"), nullptr, FsEvent(c.outgoing, c.state, c.reason, operation)), 1);
    EXPECT_EQ(dispatcher_.Count("request_result"), c.reported ? 1u : 0u);
    // Report and completion go together: a reported case gives one of each, an unreported case
    // neither.
    EXPECT_EQ(operation->completions, c.reported ? 1 : 0);
    if (c.reported) {
      EXPECT_EQ(operation->GetErrorCode(), c.result);
      EXPECT_EQ(operation->GetState(), c.result == 0 ? XOBRA_OperationDone : XOBRA_OperationFailed);
    }
    // None of these cases is an outgoing ready event with reason 0, the one shown above to send
    // the message, so the send count must stay 0 in each.
    EXPECT_EQ(operation->message->sends, 0);
  }
}

TEST_F(TazuMessagesOfflineTest, ThreadWithoutSessionSendsNothing) {
  tazu_test::TazuServerFixture fixture;
  XOBRA_CMessageExecutor executor;
  XOBRA_EVENT stop = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  XOBRA_CSemaphoreMessageQueue queue(&executor, stop);
  auto events = std::make_shared<tazu_test::NullTazuSessionEvents>();
  // The thread object is built but never connected, so the calls below run directly on the test's
  // own thread and find no session to send with.
  XOBRA_CTazuIMConnectionThread thread(&queue, events, tazu_test::MakeLogin("alice", "pw"), U("online"), 0);
  auto record = std::make_shared<XOBRA_CTextMessageData>(platform::Guid::NewGuid(), U("bob"), U("hi"));
  thread.DoSendIM(record);
  auto upload = std::make_shared<FakeFileOperation>();
  thread.DoSendFile(upload, U("f"), U("s"));
  thread.DoSetTyping(U("bob"), U("typing"));
  // The records are left as new, not failed: without a session the calls return before touching
  // them.
  EXPECT_EQ(record->GetState(), XOBRA_OperationNew);
  EXPECT_EQ(upload->GetState(), XOBRA_OperationNew);
  XOBRA_CMessage* message = nullptr;
  // A zero timeout makes this a plain look at the queue. Nothing may have been posted, since a
  // message here would later reach the session as an answer to a request that was never made.
  EXPECT_FALSE(queue.GetMessage(message, 0));
  EXPECT_EQ(fixture.Server().RequestCount(), 0u);
}

// ---- end to end on loopback ----

class TazuMessagesLoopbackTest : public tazu_test::TazuSessionHarness<> {
 protected:
  // The base goes first because it sets up the server used below. A skip in the base does not end
  // this function, so it has to be asked for before going on. The typing reply is a standing one,
  // as a test may send several notices; replies to sendIM are queued for each send instead.
  void SetUp() override {
    TazuSessionHarness::SetUp();
    if (IsSkipped()) return;
    server_.SetReply(CQaroSetTyping::kPath, TazuReply::Xml(Data()));
  }

  // Connects with a stored session; the first long poll answers with
  // `events`. True once the session is online.
  bool ConnectOnline(const std::string& events = "") { return ConnectWith(6, events); }
};

TEST_F(TazuMessagesLoopbackTest, IncomingMessageAndAnsweredSend) {
  // The contact list comes before the message in the same poll answer, so bob is already known
  // when his message is handled.
  ASSERT_TRUE(ConnectOnline(
      "<event><type>buddylist</type><eventData><groups><group><name>Friends</name><buddies>"
      "<buddy><aimId>bob</aimId><state>online</state></buddy></buddies></group></groups></eventData></event>"
      "<event><type>im</type><eventData><source><aimId>bob</aimId></source><message>hello alice</message>"
      "<timestamp>1700000000</timestamp></eventData></event>"));
  ASSERT_TRUE(PumpUntil([&] { return !dispatcher_.messages.empty(); }));
  auto text = std::dynamic_pointer_cast<XOBRA_CIMTextMessage>(dispatcher_.messages[0]);
  ASSERT_TRUE(text);
  EXPECT_EQ(N(text->GetSender()), "bob");
  EXPECT_NE(N(text->GetText()).find("hello alice"), std::string::npos);
  EXPECT_EQ(dispatcher_.Count("contact_list"), 1u);
  EXPECT_EQ(settings_->Counter("53"), 1);

  // The reply has to be queued before the send, because the request may reach the server as soon
  // as SendMessage returns.
  server_.Queue(CQaroSendIM::kPath, TazuReply::Xml(Data()));
  const platform::Guid id = platform::Guid::NewGuid();
  auto record = std::make_shared<XOBRA_CTextMessageData>(id, U("bob"), U("hi bob"));
  // True only says that the message was accepted for sending. The outcome arrives later as a
  // request_result, which is why the record is examined after the pump.
  EXPECT_TRUE(session_->SendMessage(record));
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.Count("request_result") >= 1; }));
  const auto sent = Of("/im/sendIM");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].http.body, "f=xml&aimsid=SID-1&t=bob&message=hi%20bob&offlineIM=1&notifyDelivery=true");
  EXPECT_EQ(record->GetState(), XOBRA_OperationDone);
  EXPECT_EQ(record->GetErrorCode(), 0);
  const Container result = dispatcher_.Of("request_result")[0];
  // The report carries the id the record was built with, which lets the receiver match the answer
  // to its request. A successful result has no error type key at all.
  EXPECT_EQ(platform::try_unbox<platform::Guid>(result->GetValue(u"gui_request_id")), id);
  EXPECT_FALSE(result->GetValue(u"operation_contact_error_type"));
  EXPECT_EQ(settings_->Counter("52"), 1);

  // Typing: kind 0 and 1 reach the server, kind 2 answers true and sends
  // nothing.
  EXPECT_TRUE(session_->SendTyping(U("bob"), 2));
  EXPECT_TRUE(session_->SendTyping(U("bob"), 0));
  EXPECT_TRUE(session_->SendTyping(U("bob"), 1));
  // Kind 0 is sent as typing and kind 1 as none. Since kind 2 was asked for first, a request
  // wrongly sent for it would come before these two and upset the bodies checked below.
  ASSERT_TRUE(PumpUntil([&] { return Of("/im/setTyping").size() >= 2; }));
  const auto typing = Of("/im/setTyping");
  EXPECT_EQ(typing[0].http.body, "f=xml&aimsid=SID-1&t=bob&typingStatus=typing");
  EXPECT_EQ(typing[1].http.body, "f=xml&aimsid=SID-1&t=bob&typingStatus=none");
  // The wait above ends at two requests; this extra time lets an unwanted third one arrive before
  // the final count.
  Pump(100ms);
  EXPECT_EQ(Of("/im/setTyping").size(), 2u);
}

TEST_F(TazuMessagesLoopbackTest, SmsAnswers) {
  ASSERT_TRUE(ConnectOnline());
  struct Case {
    std::string answer;
    std::int32_t result;
    std::int32_t remaining, maxLength;
    const char* errorType;
  };
  // The SMS error decides the result when there is one: 550 gives 54 and the rate limit text.
  // Without it the envelope status does, so 430 becomes 12 and 602 becomes 13, the latter even
  // though an smsCode block is present.
  const Case cases[] = {
      {Data("<smsCode><smsRemainingCount>4</smsRemainingCount><smsMaxUnicodeLength>70</smsMaxUnicodeLength>"
            "</smsCode>"),
       0, 4, 70, nullptr},
      {TazuTestServer::Envelope(430, "<data><smsCode><smsError>550</smsError></smsCode></data>", "limit"), 54, 0, 0,
       "operation_contact_sms_error_ratelimit"},
      // Refused without an SMS error: the request's failure, never success.
      {TazuTestServer::Envelope(430, "", "limit"), 12, 0, 0, "operation_contact_error_generic"},
      {TazuTestServer::Envelope(602, "<data><smsCode><smsRemainingCount>0</smsRemainingCount></smsCode></data>"), 13,
       0, 0, "operation_contact_error_generic"},
  };
  // Reports pile up over the cases, so each round waits for the count to pass the previous total
  // rather than for a fixed number.
  std::size_t reports = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    server_.Queue(CQaroSendIM::kPath, TazuReply::Xml(c.answer));
    auto record = std::make_shared<XOBRA_CTextMessageData>(platform::Guid::NewGuid(), U("bob"), U("sms text"));
    record->SetSms(true);
    record->SetSmsNumber(U("+79001234567"));
    EXPECT_TRUE(session_->SendMessage(record));
    ASSERT_TRUE(PumpUntil([&] { return dispatcher_.Count("request_result") > reports; }));
    reports = dispatcher_.Count("request_result");
    // Param gives the value as it was sent, still encoded. The plus sign must travel as %2B,
    // because a bare plus in a form body would be read as a space.
    EXPECT_EQ(Of("/im/sendIM").back().Param("t"), "%2B79001234567");
    EXPECT_EQ(record->GetErrorCode(), c.result);
    EXPECT_EQ(record->GetSmsRemainingCount(), c.remaining);
    EXPECT_EQ(record->GetSmsMaxLength(), c.maxLength);
    const Container result = dispatcher_.Of("request_result").back();
    EXPECT_EQ(Str(result, u"operation_contact_error_type"), c.errorType ? c.errorType : "<none>");
  }
  // The envelope statuses went to the usage statistics.
  ASSERT_TRUE(PumpUntil([&] { return settings_->errors.size() >= 3; }));
  EXPECT_EQ(N(settings_->errors[0]->HttpError), "430");
}

TEST_F(TazuMessagesLoopbackTest, FinishedUploadIsAnnounced) {
  ASSERT_TRUE(ConnectOnline());
  server_.Queue(CQaroSendIM::kPath, TazuReply::Xml(Data()));
  auto upload = std::make_shared<FakeFileOperation>();
  // The same event fails at once in the offline test. Here it only starts the announcement, and
  // the upload is completed when the server has answered sendIM.
  EXPECT_EQ(session_->OnFileSharingState(U("bob"), nullptr, FsEvent(true, FsFinished, 11, upload)), 1);
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.Count("request_result") >= 1; }));
  const auto sent = Of("/im/sendIM");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].http.body,
            "f=xml&aimsid=SID-1&t=bob&offlineIM=1&notifyDelivery=true&file=CODE1%2Cstorage%3Dhttp%3A%2F%2Ffiles.test");
  EXPECT_EQ(upload->GetErrorCode(), 0);
  EXPECT_EQ(upload->completions, 1);

  // A refused announcement fails the record.
  server_.Queue(CQaroSendIM::kPath, TazuReply::Xml(TazuTestServer::Envelope(607)));
  auto refused = std::make_shared<FakeFileOperation>();
  // The file itself was uploaded, but the contact never hears of it, so the operation counts as
  // failed. Status 607 turns into error 7. The wait is for two reports because the first upload's
  // is still recorded.
  session_->OnFileSharingState(U("bob"), nullptr, FsEvent(true, FsFinished, 11, refused));
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.Count("request_result") >= 2; }));
  EXPECT_EQ(refused->GetErrorCode(), 7);
  EXPECT_EQ(refused->GetState(), XOBRA_OperationFailed);
}

}  // namespace
