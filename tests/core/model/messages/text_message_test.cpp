// Text and authorization messages: what an incoming message stores and
// reports, the delivery of a split text, sending, the history-save helpers
// and reading a GUI request.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model/history/history_file_messages.h"
#include "core/model/history/history_messages.h"
#include "core/model/messages/im_file_messages.h"
#include "core/model/messages/im_text_message.h"
#include "platform/clock/clock.h"
#include "tests/core/model/messages/message_fakes.h"

namespace {

using msgtest::FakeMessageSession;
using msgtest::FakeRootDispatcher;
using msgtest::KeysOf;
using msgtest::ScopedFakeSettings;
using msgtest::TextOf;
using msgtest::kTime;

// The split takes the last path segment, 0AF3, as the file id.
const std::u16string kLink = u"www.files.velkin.ua/get/0AF3";

class TextMessageTest : public ::testing::Test {
 protected:
  // The clock stands 5 past the message time, so a time carried over from a message (kTime) can be
  // told from one filled in as now (kTime + 5).
  platform::ScopedTestClock clock_{kTime + 5};

  void SetUp() override {
    // The host list is shared by the whole process, so it is kept here and put back in TearDown.
    // Link splitting in the tests below depends on the hosts set next.
    previousHosts_ = XOBRA_GetFileLinkHosts();
    XOBRA_SetFileLinkHosts({XOBRA_CString(u"files.velkin.ua"), XOBRA_CString(u"files.tazu.net"),
                            XOBRA_CString(u"tazu.net")});
  }
  void TearDown() override {
    XOBRA_SetFileLinkHosts(previousHosts_);
  }

  // An incoming text as a session hands it over: fields set, and a container
  // holding the login data.
  template <class T = XOBRA_CIMTextMessage>
  std::shared_ptr<T> Incoming(const std::u16string& text) {
    // The type parameter lets the authorization tests use the same fields, so differences in
    // records and reports come from the message class alone.
    auto message = std::make_shared<T>(XOBRA_IMMessageIncoming);
    message->SetText(XOBRA_CString(std::u16string_view(text)));
    message->SetRtf(XOBRA_CString(u"{\\rtf1 x}"));
    message->SetContactLogin(XOBRA_CString(u"friend@velkin.ua"));
    // Sender, contact and second address are all different, so a value that ends up in the wrong
    // field or key shows.
    message->SetSender(XOBRA_CString(u"author@velkin.ua"));
    message->SetSecondAddress(XOBRA_CString(u"second"));
    message->SetFlags(0x40);
    message->SetTime(kTime);
    auto container = platform::make<GUI::CValueContainer>();
    // This is the only key in the container before delivery. It accounts for im_login_data in the
    // reports.
    session_->WriteLoginData(container);
    message->SetContainer(container);
    return message;
  }

  ScopedFakeSettings settings_;
  FakeRootDispatcher dispatcher_;
  std::shared_ptr<FakeMessageSession> session_ = FakeMessageSession::Create();
  XOBRA_CFileLinkHosts previousHosts_;
};

// Delivery does two things: it appends one record to the settings store and makes one call to the
// dispatcher. The result 1 stands for both having happened.
TEST_F(TextMessageTest, IncomingTextIsStoredAndReportedWithExactlyItsKeys) {
  auto message = Incoming(u"hello");
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);

  ASSERT_EQ(settings_->records.size(), 1u);
  auto record = std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(settings_->records[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->m_header.m_type, 0);
  EXPECT_EQ(record->m_header.m_simpleText, u"hello");
  EXPECT_EQ(record->m_header.m_direction, 0);
  EXPECT_EQ(record->m_header.m_contact, u"friend@velkin.ua");
  EXPECT_EQ(record->m_header.m_account, u"me@velkin.ua###velkin");
  EXPECT_EQ(record->m_header.m_time, kTime);
  // For a text the record's sender is the author and not the contact, which matters when the two
  // differ.
  EXPECT_EQ(record->m_header.m_from, u"author@velkin.ua");
  EXPECT_EQ(record->m_rtf, u"{\\rtf1 x}");

  ASSERT_EQ(dispatcher_.calls.size(), 1u);
  EXPECT_EQ(dispatcher_.calls[0].operation, "incoming_message");
  const auto& container = dispatcher_.calls[0].container;
  // A message that is not split is reported in its own container, the same object and not a copy.
  EXPECT_EQ(container.get(), message->GetContainer().get());
  // Five of the keys are written by the report, and im_login_data was there before. The flags and
  // the second address set by the fixture are not passed on.
  EXPECT_EQ(KeysOf(container), (std::vector<std::u16string>{u"contact_login", u"im_login_data", u"message_from",
                                                             u"rtf", u"simple_text", u"time"}));
  EXPECT_EQ(TextOf(container, u"contact_login"), u"friend@velkin.ua");
  EXPECT_EQ(TextOf(container, u"rtf"), u"{\\rtf1 x}");
  EXPECT_EQ(TextOf(container, u"simple_text"), u"hello");
  EXPECT_EQ(platform::unbox<std::int64_t>(container->GetValue(u"time")), kTime);
  EXPECT_EQ(TextOf(container, u"message_from"), u"author@velkin.ua");
}

TEST_F(TextMessageTest, ReportMakesAContainerWhenItHasNone) {
  XOBRA_CIMTextMessage message(XOBRA_IMMessageIncoming);
  EXPECT_EQ(message.Report(&dispatcher_, session_.get()), 1);
  ASSERT_EQ(dispatcher_.calls.size(), 1u);
  EXPECT_TRUE(message.GetContainer());
  // A message with no fields set still writes its five keys. The sixth key of the test above is
  // missing because no login data was put in.
  EXPECT_EQ(KeysOf(dispatcher_.calls[0].container).size(), 5u);
  EXPECT_EQ(message.Report(nullptr, session_.get()), 0);
}

// The arguments are checked before anything is done, so a call that answers 0 leaves neither a
// record nor a report behind.
TEST_F(TextMessageTest, NullArgumentsStoreAndReportNothing) {
  auto message = Incoming(u"hello");
  EXPECT_EQ(message->Deliver(nullptr, session_.get()), 0);
  EXPECT_EQ(message->Deliver(&dispatcher_, nullptr), 0);
  EXPECT_EQ(message->Send(nullptr), 0);
  EXPECT_TRUE(settings_->records.empty());
  EXPECT_TRUE(dispatcher_.calls.empty());
}

TEST_F(TextMessageTest, SplitTextIsDeliveredPartByPart) {
  auto message = Incoming(u"see " + kLink + u" now");
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);

  // Three records: the text before, the file, the text after; the received
  // message itself is not stored.
  ASSERT_EQ(settings_->records.size(), 3u);
  auto before = std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(settings_->records[0]);
  auto file = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileDownload>(settings_->records[1]);
  auto after = std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(settings_->records[2]);
  ASSERT_TRUE(before && file && after);
  EXPECT_EQ(before->m_header.m_simpleText, u"see");
  EXPECT_EQ(after->m_header.m_simpleText, u"now");
  // The part has its own rich text, made from its piece of the message, and not the one the whole
  // message came with.
  EXPECT_NE(before->m_rtf.Find(u"\\rtf1"), -1);  // converted from HTML
  for (const auto& record : settings_->records) {
    EXPECT_EQ(record->m_header.m_contact, u"friend@velkin.ua");
    EXPECT_EQ(record->m_header.m_time, kTime);
    EXPECT_EQ(record->m_header.m_from, u"author@velkin.ua");
    EXPECT_EQ(record->m_header.m_direction, 0);
  }
  EXPECT_EQ(file->m_fileId, u"0AF3");
  EXPECT_EQ(file->m_originalUrl, XOBRA_CString(std::u16string_view(kLink)));

  ASSERT_EQ(dispatcher_.calls.size(), 3u);
  EXPECT_EQ(dispatcher_.calls[0].operation, "incoming_message");
  EXPECT_EQ(dispatcher_.calls[1].operation, "incoming_file_sharing");
  EXPECT_EQ(dispatcher_.calls[2].operation, "incoming_message");
  for (const auto& call : dispatcher_.calls) {
    // Each part is reported in a container of its own, so the parts cannot overwrite each other's
    // keys. The login data is carried over from the received message into each of them.
    EXPECT_NE(call.container.get(), message->GetContainer().get());
    EXPECT_TRUE(call.container->GetValue(u"im_login_data")) << call.operation;
  }
  EXPECT_EQ(TextOf(dispatcher_.calls[0].container, u"simple_text"), u"see");
  EXPECT_EQ(TextOf(dispatcher_.calls[1].container, u"simple_text"), kLink);
  // Delivering the file part also asks the session for the file, once per link.
  EXPECT_EQ(session_->filesFetched.size(), 1u);
}

// The link-split cases as a session's delivery shows them: which messages
// are stored (by record type) and which reports reach the GUI, in order.
TEST_F(TextMessageTest, LinkSplitTableAsDelivered) {
  // The same link with its id in lower case. The id has to keep its case, as the expected file ids
  // show.
  const std::u16string lowerLink = u"www.files.velkin.ua/get/0af3";
  // Record type 0 is a text, 1 an authorization request and 6 a file download.
  struct Case {
    const char* name;
    bool authorization;
    std::u16string text;
    std::vector<std::int32_t> recordTypes;
    std::vector<std::string> reports;
    std::vector<std::u16string> fileIds;  // of the stored download records, in order
  };
  // What surrounds a link decides the split. A parenthesis right after it stops it from being a
  // link, so the whole text stays one message. A trailing CR LF leaves no text part behind, yet
  // three spaces in front do make one. "Two links" gives file, text "x", file.
  const std::vector<Case> cases = {
      {"see link now", false, u"see " + kLink + u" now", {0, 6, 0},
       {"incoming_message", "incoming_file_sharing", "incoming_message"}, {u"0AF3"}},
      {"CR LF after the link", false, kLink + u"\r\n", {6}, {"incoming_file_sharing"}, {u"0AF3"}},
      {"parenthesis after the link", false, kLink + u"(", {0}, {"incoming_message"}, {}},
      {"lower-case id", false, lowerLink, {6}, {"incoming_file_sharing"}, {u"0af3"}},
      {"spaces-only part", false, u"   " + kLink, {0, 6}, {"incoming_message", "incoming_file_sharing"}, {u"0AF3"}},
      {"two links", false, kLink + u" x " + lowerLink, {6, 0, 6},
       {"incoming_file_sharing", "incoming_message", "incoming_file_sharing"}, {u"0AF3", u"0af3"}},
      {"authorization request with a link", true, u"see " + kLink + u" now", {1}, {"authorization_request"}, {}},
  };
  for (const auto& c : cases) {
    // The rows share the fixture's store, dispatcher and session, so each row has to start with
    // these lists empty.
    settings_->records.clear();
    dispatcher_.calls.clear();
    session_->filesFetched.clear();
    // The authorization message derives from the text message, so one pointer holds either kind
    // and Deliver acts by the real type.
    std::shared_ptr<XOBRA_CIMTextMessage> message;
    if (c.authorization) {
      message = Incoming<XOBRA_CIMAuthMessage>(c.text);
    } else {
      message = Incoming(c.text);
    }
    EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1) << c.name;
    std::vector<std::int32_t> types;
    std::vector<std::u16string> fileIds;
    for (const auto& record : settings_->records) {
      types.push_back(record->m_header.m_type);
      // The cast is null for text and authorization records, so only downloads add an id.
      if (auto file = std::dynamic_pointer_cast<XOBRA_CHistoryMessageFileDownload>(record)) {
        fileIds.push_back(std::u16string(file->m_fileId.View()));
      }
    }
    EXPECT_EQ(types, c.recordTypes) << c.name;
    EXPECT_EQ(fileIds, c.fileIds) << c.name;
    std::vector<std::string> reports;
    for (const auto& call : dispatcher_.calls) reports.push_back(call.operation);
    EXPECT_EQ(reports, c.reports) << c.name;
    // The number of files fetched must match the number of download records: no link is stored
    // without being fetched, and none is fetched twice.
    EXPECT_EQ(session_->filesFetched.size(), c.fileIds.size()) << c.name;
  }
}

// The split looks at the text as received, where the entity hides the second link. Only the
// conversion of the part to plain text brings the link out.
TEST_F(TextMessageTest, SplitPartsAreNotSplitAgain) {
  // The text part is converted from HTML, which turns the entity into the
  // "w" of a link; the part is still stored as text.
  auto message = Incoming(kLink + u" &#119;ww.files.velkin.ua/get/12");
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);
  // The records are the file and then the text. A second split would make the second record a
  // download, and the cast below would give null.
  ASSERT_EQ(settings_->records.size(), 2u);
  auto text = std::dynamic_pointer_cast<XOBRA_CHistoryMessageRtf>(settings_->records[1]);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->m_header.m_simpleText, u"www.files.velkin.ua/get/12");
}

TEST_F(TextMessageTest, MegabyteBodyWithALinkIsDelivered) {
  // The phrase is 17 characters long, so the loop ends at 30841 copies, or 524297 characters. Two
  // halves around the link make just over 2^20. The phrase ends in a space, which keeps the link
  // apart from the word before it, and its parentheses put many near-delimiters in the way.
  std::u16string half;
  while (half.size() < (1u << 19)) half += u"words (and more) ";
  auto message = Incoming(half + kLink + u" " + half);
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);
  ASSERT_EQ(settings_->records.size(), 3u);
  EXPECT_EQ(settings_->records[1]->m_header.m_type, 6);
  // Size changes nothing in the outcome: text, file and text are each reported, as for a short
  // message.
  EXPECT_EQ(dispatcher_.calls.size(), 3u);
}

// Makes DeliverParts callable from the test, so that it can be given a list of parts chosen by
// hand.
class PartsProbe : public XOBRA_CIMTextMessage {
 public:
  PartsProbe() : XOBRA_CIMTextMessage(XOBRA_IMMessageIncoming) {}
  using XOBRA_CIMTextMessage::DeliverParts;
};

TEST_F(TextMessageTest, PartOfUnknownKindEndsTheDelivery) {
  PartsProbe probe;
  // The middle part has kind 3, which the delivery does not handle.
  XOBRA_CFileLinkParts parts = {{XOBRA_FileLinkText, XOBRA_CString(u"one"), XOBRA_CString(u"one")},
                                {3, XOBRA_CString(u"x"), XOBRA_CString(u"x")},
                                {XOBRA_FileLinkText, XOBRA_CString(u"two"), XOBRA_CString(u"two")}};
  EXPECT_EQ(probe.DeliverParts(parts, &dispatcher_, session_.get()), 0);
  // Parts are handled one after the other with no undo: "one" is already stored when kind 3 ends
  // the loop with 0, and "two" is never reached.
  ASSERT_EQ(settings_->records.size(), 1u);
  EXPECT_EQ(settings_->records[0]->m_header.m_simpleText, u"one");
}

TEST_F(TextMessageTest, AuthorizationRequestIsStoredAndReportedAsARequest) {
  auto message = Incoming<XOBRA_CIMAuthMessage>(u"please add me");
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);
  ASSERT_EQ(settings_->records.size(), 1u);
  auto record = std::dynamic_pointer_cast<XOBRA_CHistoryMessageAuth>(settings_->records[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->m_header.m_type, 1);
  // Unlike a text, a request is stored with the contact as its sender, even though another author
  // was set.
  EXPECT_EQ(record->m_header.m_from, u"friend@velkin.ua");
  EXPECT_EQ(record->m_rtf, u"{\\rtf1 x}");

  ASSERT_EQ(dispatcher_.calls.size(), 1u);
  EXPECT_EQ(dispatcher_.calls[0].operation, "authorization_request");
  const auto& container = dispatcher_.calls[0].container;
  // Compared with a text, message_from is missing and the need-authorize flag takes its place. The
  // flag is written even when it is false, so a reader finds the key in both cases.
  EXPECT_EQ(KeysOf(container), (std::vector<std::u16string>{u"auth_user_need_authorize_value", u"contact_login",
                                                             u"im_login_data", u"rtf", u"simple_text", u"time"}));
  EXPECT_FALSE(platform::unbox<bool>(container->GetValue(u"auth_user_need_authorize_value")));
}

// The flag travels from the message to the report unchanged. It is set before delivery, since the
// container is filled during it.
TEST_F(TextMessageTest, AuthorizationRequestCarriesTheNeedAuthorizeFlag) {
  auto message = Incoming<XOBRA_CIMAuthMessage>(u"hi");
  message->SetNeedAuthorize(true);
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);
  ASSERT_EQ(dispatcher_.calls.size(), 1u);
  EXPECT_TRUE(platform::unbox<bool>(dispatcher_.calls[0].container->GetValue(u"auth_user_need_authorize_value")));
}

// The link is not acted on for this class: one record, one report with the whole text, and no file
// fetched.
TEST_F(TextMessageTest, AuthorizationRequestWithALinkStaysARequest) {
  auto message = Incoming<XOBRA_CIMAuthMessage>(u"see " + kLink + u" now");
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);
  ASSERT_EQ(settings_->records.size(), 1u);
  EXPECT_EQ(settings_->records[0]->m_header.m_type, 1);
  ASSERT_EQ(dispatcher_.calls.size(), 1u);
  EXPECT_EQ(dispatcher_.calls[0].operation, "authorization_request");
  EXPECT_EQ(TextOf(dispatcher_.calls[0].container, u"simple_text"), u"see " + kLink + u" now");
  EXPECT_TRUE(session_->filesFetched.empty());
}

// The 0 from Send is its normal answer after storing. Only the record shows that something
// happened, and the GUI is not told.
TEST_F(TextMessageTest, SendStoresAnOutgoingMessageAndSendsNothing) {
  XOBRA_CIMTextMessage message(XOBRA_IMMessageOutgoing);
  message.SetText(XOBRA_CString(u"out"));
  message.SetContactLogin(XOBRA_CString(u"friend@velkin.ua"));
  EXPECT_EQ(message.Send(session_.get()), 0);
  ASSERT_EQ(settings_->records.size(), 1u);
  EXPECT_EQ(settings_->records[0]->m_header.m_direction, 1);
  EXPECT_TRUE(dispatcher_.calls.empty());
}

// The shared pointers are compared, so this checks for two objects and not for different contents.
// A record handed to the store is therefore not changed by a later call.
TEST_F(TextMessageTest, RecordsAreNewAtEveryCall) {
  XOBRA_CIMTextMessage message(XOBRA_IMMessageOutgoing);
  EXPECT_NE(message.MakeHistoryRecord(session_.get()), message.MakeHistoryRecord(session_.get()));
}

TEST_F(TextMessageTest, SessionWithoutLoginRecordGivesAnEmptyAccount) {
  // Supplies just the two functions it overrides and never sets up a login, which leaves the
  // message without an account to take.
  class BareSession : public XOBRA_CIM {
   public:
    std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus>) override { return nullptr; }
    std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t) override { return nullptr; }
  };
  auto bare = std::make_shared<BareSession>();
  XOBRA_CIMTextMessage message(XOBRA_IMMessageOutgoing);
  auto record = message.MakeHistoryRecord(bare.get());
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->m_header.m_account.IsEmpty());
}

// The two helpers answer differently. SaveToHistory passes on the result of the send step, false
// even when the record was stored, while SaveToHistoryAndWrite answers true once it has stored the
// record and filled the container.
TEST_F(TextMessageTest, HistorySaveHelpers) {
  XOBRA_CIMTextMessage message(XOBRA_IMMessageOutgoing);
  message.SetText(XOBRA_CString(u"a"));
  EXPECT_FALSE(message.SaveToHistory(session_.get()));  // stored; the send step answers false
  EXPECT_EQ(settings_->records.size(), 1u);
  EXPECT_FALSE(message.SaveToHistory(nullptr));
  EXPECT_EQ(settings_->records.size(), 1u);

  auto container = platform::make<GUI::CValueContainer>();
  EXPECT_TRUE(message.SaveToHistoryAndWrite(container, session_.get()));
  EXPECT_EQ(settings_->records.size(), 2u);
  EXPECT_EQ(KeysOf(container).size(), 5u);
  // A null container or session is refused before the record is appended, so the count stays at 2
  // and nothing is stored without being written out.
  EXPECT_FALSE(message.SaveToHistoryAndWrite(nullptr, session_.get()));
  EXPECT_FALSE(message.SaveToHistoryAndWrite(container, nullptr));
  EXPECT_EQ(settings_->records.size(), 2u);
}

// Stands for a message that yields no history record, by answering null where the other classes
// build one.
class NoRecordMessage : public XOBRA_CIMTextMessage {
 public:
  NoRecordMessage() : XOBRA_CIMTextMessage(XOBRA_IMMessageIncoming) {}
  std::shared_ptr<XOBRA_CHistoryMessage> MakeHistoryRecord(XOBRA_IIMSessionCalls*) override { return nullptr; }
};

// The record is made before anything else takes effect. When it is null, delivery, sending and
// both save helpers stop there, and the container stays empty.
TEST_F(TextMessageTest, MessageWithoutRecordIsNeitherStoredNorReported) {
  auto message = std::make_shared<NoRecordMessage>();
  auto container = platform::make<GUI::CValueContainer>();
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 0);
  EXPECT_EQ(message->Send(session_.get()), 0);
  EXPECT_FALSE(message->SaveToHistory(session_.get()));
  EXPECT_FALSE(message->SaveToHistoryAndWrite(container, session_.get()));
  EXPECT_EQ(container->GetCount(), 0u);
  EXPECT_TRUE(settings_->records.empty());
  EXPECT_TRUE(dispatcher_.calls.empty());
}

TEST_F(TextMessageTest, MessageIsReportedWithoutASettingsStore) {
  // With no settings store there is nowhere to put the record, yet this is not a failure: the GUI
  // still gets its report and the result is 1. The fixture's store is put back at the end, because
  // the setting is shared by the process.
  auto previous = XOBRA_SetSettings(nullptr);
  auto message = Incoming(u"hello");
  EXPECT_EQ(message->Deliver(&dispatcher_, session_.get()), 1);
  EXPECT_EQ(dispatcher_.calls.size(), 1u);
  XOBRA_SetSettings(previous);
}

TEST_F(TextMessageTest, ReadFromContainer) {
  XOBRA_CIMTextMessage message(XOBRA_IMMessageOutgoing);
  auto request = platform::make<GUI::CValueContainer>();
  request->SetValue(u"contact_login", platform::box(u"friend@velkin.ua"));
  request->SetValue(u"rtf", platform::box(u"{\\rtf1 r}"));
  request->SetValue(u"simple_text", platform::box(u"text"));
  // The time has to be boxed as a 64-bit integer; the 32-bit box further down counts as mistyped.
  request->SetValue(u"time", platform::box(std::int64_t{kTime}));
  EXPECT_EQ(message.ReadFromContainer(request), 1);
  EXPECT_EQ(message.GetContactLogin(), u"friend@velkin.ua");
  EXPECT_EQ(message.GetRtf(), u"{\\rtf1 r}");
  EXPECT_EQ(message.GetText(), u"text");
  EXPECT_EQ(message.GetTime(), kTime);

  // Missing texts read as empty; a missing (or mistyped) time is now.
  auto sparse = platform::make<GUI::CValueContainer>();
  // The same message is read into again, so its old fields must be overwritten and not kept. A
  // number where text is expected reads as empty.
  sparse->SetValue(u"simple_text", platform::box(std::int32_t{5}));
  sparse->SetValue(u"time", platform::box(std::int32_t{5}));
  EXPECT_EQ(message.ReadFromContainer(sparse), 1);
  EXPECT_TRUE(message.GetContactLogin().IsEmpty());
  EXPECT_TRUE(message.GetRtf().IsEmpty());
  EXPECT_TRUE(message.GetText().IsEmpty());
  // The test clock gives kTime + 5 as now, which tells the fallback from the kTime read before and
  // from the 5 in the container.
  EXPECT_EQ(message.GetTime(), kTime + 5);
}

TEST_F(TextMessageTest, SetHtmlConvertsToRtfAndPlainText) {
  XOBRA_CIMTextMessage message(XOBRA_IMMessageIncoming);
  // One call fills both forms of the text. For the plain form the tags are dropped and the entity
  // becomes a single "&".
  message.SetHtml(XOBRA_CString(u"<b>bold</b> &amp; plain"));
  EXPECT_EQ(message.GetText(), u"bold & plain");
  EXPECT_NE(message.GetRtf().Find(u"{\\rtf1"), -1);
  EXPECT_EQ(message.GetRtf().Find(u"bold"), -1);  // every character as a \u word
}

}  // namespace
