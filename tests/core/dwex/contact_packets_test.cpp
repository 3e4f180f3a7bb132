// Contact-changing and authorization packets: bytes written out by hand, the
// flag arithmetic of the list requests, the answers (a short body is a
// failure) and the answer operations.
#include "core/dwex/contact_packets.h"

#include <gtest/gtest.h>

#include "core/dispatcher/requests/contact_operation_data.h"
#include "tests/core/dwex/dwex_test_bytes.h"
#include "tests/core/dwex/dwex_test_session.h"

namespace contact_packets_test {
namespace {

using velkin_test::Bytes;
using velkin_test::DwexTestSession;
using velkin_test::Hex;
using velkin_test::ResultRecorder;

// A serialized packet starts with its 44-byte header, so what is left after byte 44 is the body.
// The packet must yield at least those 44 bytes, or the iterator would start past the end.
std::vector<std::uint8_t> Body(DwexMessage& packet) {
  const std::vector<std::uint8_t> wire = packet.Serialize();
  return std::vector<std::uint8_t>(wire.begin() + 44, wire.end());
}

// Sets the message code alone; every other header field keeps its default. The tests hand the body
// to ReadBodyFrom with an explicit size, so dlen need not be filled in.
std::shared_ptr<dwex_packet_header_t> Received(std::uint32_t msg) {
  auto h = std::make_shared<dwex_packet_header_t>();
  h->msg = msg;
  return h;
}

// Fills the fields shared by the contact-changing requests with the values that ModifyBody spells
// out in hex. A value changed here has to be changed there too: 21 is written as 15 00 00 00, for
// example.
void Fill(DwexMessageModifyContact& p, std::uint32_t flags) {
  p.m_contactId = 21;
  p.m_flags = flags;
  p.m_group = 1;
  p.m_login = XOBRA_CString(u"a@b.c");
  p.m_nickname = XOBRA_CString(u"Al");
  p.m_phones = XOBRA_CString(u"79001234567");
}

std::vector<std::uint8_t> ModifyBody(const char* flags) {
  return Bytes()
      .Hex("15 00 00 00")
      .Hex(flags)
      .Hex("01 00 00 00")
      .Hex("05 00 00 00 61 40 62 2E 63")
      .Hex("04 00 00 00 41 00 6C 00")
      .Hex("0B 00 00 00")
      .Raw("79001234567")
      .Get();
}

// These three requests write m_flags exactly as given: 0x10, 0 and 0x1 come out unchanged. That
// sets them apart from the list requests below, which alter the flags on the way out.
TEST(ContactPacketsTest, ModifyLayout) {
  DwexMessageRenameContact rename;
  Fill(rename, 0x10);
  EXPECT_EQ(rename.GetCode(), 0x101Bu);
  EXPECT_EQ(Body(rename), ModifyBody("10 00 00 00"));
  DwexMessageSetContactPhones phones;
  Fill(phones, 0);
  EXPECT_EQ(Body(phones), ModifyBody("00 00 00 00"));
  DwexMessageRemoveContact remove(nullptr, nullptr);
  Fill(remove, 0x1);
  EXPECT_EQ(remove.GetCode(), 0x101Bu);
  EXPECT_EQ(Body(remove), ModifyBody("01 00 00 00"));
}

// Each request changes its own bits and leaves the others alone. Ignore on adds 0x10 (0x04 to
// 0x14), while ignore off clears both 0x10 and 0x20 (0x3C to 0x0C). Visible uses 0x08 and
// invisible 0x04, and the two exclude each other: visible on turns 0x04 into 0x08, and invisible
// on turns 0x08 into 0x04. Switching either off clears just its own bit, as in 0x1C to 0x18.
TEST(ContactPacketsTest, ListRequestFlagArithmetic) {
  struct Case {
    const char* name;
    // Held through the base class so that one table can mix the three request types and Fill can
    // set their fields.
    std::shared_ptr<DwexMessageModifyContact> packet;
    std::uint32_t flags;
    const char* wire;
  };
  const Case cases[] = {
      {"ignore off", std::make_shared<DwexMessageIgnoreSet>(false), 0x3C, "0C 00 00 00"},
      {"ignore on", std::make_shared<DwexMessageIgnoreSet>(true), 0x04, "14 00 00 00"},
      {"visible on", std::make_shared<DwexMessageVisibleSet>(true), 0x04, "08 00 00 00"},
      {"visible off", std::make_shared<DwexMessageVisibleSet>(false), 0x0C, "04 00 00 00"},
      {"invisible on", std::make_shared<DwexMessageInvisibleSet>(true), 0x08, "04 00 00 00"},
      {"invisible off", std::make_shared<DwexMessageInvisibleSet>(false), 0x1C, "18 00 00 00"},
  };
  for (const Case& c : cases) {
    // The flags are assigned after construction, so the on or off choice given to the constructor
    // has to be applied when the body is written, not before.
    Fill(*c.packet, c.flags);
    EXPECT_EQ(c.packet->GetCode(), 0x101Bu);
    EXPECT_EQ(Body(*c.packet), ModifyBody(c.wire)) << c.name;
  }
}

// The fields start with zero flags and group 2. The Base64 text covers 18 bytes: the word 2, then
// the sender's nickname and the request text, each as UTF-16LE behind its byte length. Eighteen
// bytes make exactly 24 characters, hence no padding.
TEST(ContactPacketsTest, AddContactWithAuthorizationBlock) {
  DwexMessageAddContact add;
  add.m_group = 2;
  add.m_login = XOBRA_CString(u"a@b.c");
  add.m_nickname = XOBRA_CString(u"A");
  add.m_senderNickname = XOBRA_CString(u"A");
  add.m_requestText = XOBRA_CString(u"hi");
  EXPECT_EQ(add.GetCode(), 0x1019u);
  // Block content 02000000 02000000 4100 04000000 68006900 as Base64.
  EXPECT_EQ(Body(add), Bytes()
                           .Hex("00 00 00 00  02 00 00 00")
                           .Hex("05 00 00 00 61 40 62 2E 63")
                           .Hex("02 00 00 00 41 00")
                           .Hex("00 00 00 00")
                           .Lps("AgAAAAIAAABBAAQAAABoAGkA")
                           .Hex("00 00 00 00")
                           .Get());
}

TEST(ContactPacketsTest, GroupRequests) {
  // The second argument lands in the top byte of the flags word: 2 combined with 3 << 24 is
  // 0x03000002, written as 02 00 00 03. The authorization block is still present, with both of its
  // strings empty: 02000000 00000000 00000000.
  DwexMessageAddGroup add(XOBRA_CString(u"G"), 3);
  EXPECT_EQ(add.GetCode(), 0x1019u);
  EXPECT_EQ(Body(add), Bytes()
                           .Hex("02 00 00 03  00 00 00 00  00 00 00 00")
                           .Hex("02 00 00 00 47 00")
                           .Hex("00 00 00 00")
                           .Lps("AgAAAAAAAAAAAAAA")
                           .Hex("00 00 00 00")
                           .Get());
  // Group changes reuse the layout of ModifyBody: the group's id takes the place of the contact
  // id, its name goes into the nickname field, and group, login and phones are zero or empty.
  // Removal writes the fixed flags 3.
  DwexMessageRemoveGroup remove(XOBRA_CString(u"G"), 5);
  EXPECT_EQ(remove.GetCode(), 0x101Bu);
  EXPECT_EQ(Body(remove), Hex("05 00 00 00  03 00 00 00  00 00 00 00  00 00 00 00  02 00 00 00 47 00  00 00 00 00"));
  // Unlike removal, renaming takes its flags from the caller and writes them as they are, so
  // 0x02000002 becomes 02 00 00 02.
  DwexMessageRenameGroup rename(XOBRA_CString(u"H"), 5, 0x02000002);
  EXPECT_EQ(rename.GetCode(), 0x101Bu);
  EXPECT_EQ(Body(rename), Hex("05 00 00 00  02 00 00 02  00 00 00 00  00 00 00 00  02 00 00 00 48 00  00 00 00 00"));
}

TEST(ContactPacketsTest, AuthorizationPackets) {
  // The Base64 block is the same one that adding a contact produces for nickname "A" and text
  // "hi"; here it follows a leading word 0x0C and the login.
  DwexMessageReAuth reauth(XOBRA_CString(u"a@b.c"), XOBRA_CString(u"A"), XOBRA_CString(u"hi"));
  EXPECT_EQ(reauth.GetCode(), 0x1008u);
  EXPECT_EQ(Body(reauth), Bytes()
                              .Hex("0C 00 00 00")
                              .Hex("05 00 00 00 61 40 62 2E 63")
                              .Lps("AgAAAAIAAABBAAQAAABoAGkA")
                              .Hex("00 00 00 00")
                              .Get());
  DwexMessageAuthorize authorize(XOBRA_CString(u"a@b.c"));
  EXPECT_EQ(authorize.GetCode(), 0x1020u);
  EXPECT_EQ(Body(authorize), Hex("05 00 00 00 61 40 62 2E 63"));

  // The received notice has the same body as the request checked just above: one length-prefixed
  // 8-bit login.
  const std::vector<std::uint8_t> notice = Hex("05 00 00 00 61 40 62 2E 63");
  DwexMessageAuthorizeAck ack(Received(0x1021));
  ASSERT_TRUE(ack.ReadBodyFrom(notice.data(), notice.size()));
  EXPECT_EQ(ack.GetLogin(), XOBRA_CString(u"a@b.c"));
  // An empty body is accepted here and leaves the login empty, so a caller can't take a true
  // result as proof that a login arrived.
  DwexMessageAuthorizeAck empty(Received(0x1021));
  EXPECT_TRUE(empty.ReadBodyFrom(nullptr, 0));
  EXPECT_TRUE(empty.GetLogin().IsEmpty());
}

// ReadBodyFrom returns true even for a body that is too short; the failure shows only in the
// status. Three zero bytes must therefore give kDwexStatusMalformed and not be taken for status 0,
// which means success.
TEST(ContactPacketsTest, ModifyAnswerShortBodyIsAFailure) {
  struct Case {
    const char* body;
    std::uint32_t status;
    bool success;
  };
  const Case cases[] = {
      {"", kDwexStatusMalformed, false},
      {"00 00 00", kDwexStatusMalformed, false},
      {"00 00 00 00", 0, true},
      {"05 00 00 00", 5, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> body = Hex(c.body);
    DwexMessageModifyContactAck ack(Received(0x101C));
    EXPECT_TRUE(ack.ReadBodyFrom(body.data(), body.size()));
    EXPECT_EQ(ack.GetStatus(), c.status) << c.body;
    EXPECT_EQ(ack.IsSuccess(), c.success) << c.body;
  }
  // An answer built without a header must already know its code, because the packet base matches
  // an expected answer to a received header by that code.
  DwexMessageModifyContactAck answerObject;
  EXPECT_EQ(answerObject.GetCode(), 0x101Cu);
}

// Status 0 counts only if a whole id follows: with six bytes the id is cut to 34 12 and the answer
// is malformed. A non-zero status needs no id, and one that is sent is dropped, so status 7 with
// 0x1234 reports id 0. Bytes after the id, such as the string "ok", are ignored.
TEST(ContactPacketsTest, AddAnswerShortBodyIsAFailure) {
  struct Case {
    std::vector<std::uint8_t> body;
    std::uint32_t status;
    std::uint32_t id;
  };
  const Case cases[] = {
      {Hex(""), kDwexStatusMalformed, 0},
      {Hex("00 00"), kDwexStatusMalformed, 0},
      {Hex("00 00 00 00"), kDwexStatusMalformed, 0},
      {Hex("00 00 00 00 34 12"), kDwexStatusMalformed, 0},
      {Hex("00 00 00 00 34 12 00 00"), 0, 0x1234},
      {Bytes().U32(0).U32(0x1234).Lps("ok"), 0, 0x1234},
      {Hex("07 00 00 00 34 12 00 00"), 7, 0},
  };
  for (const Case& c : cases) {
    DwexMessageAddContactAck ack(Received(0x101A));
    // Before a body is read the status is 1, so an answer that was never filled in does not pass
    // for a success.
    EXPECT_EQ(ack.GetStatus(), 1u);
    EXPECT_TRUE(ack.ReadBodyFrom(c.body.data(), c.body.size()));
    EXPECT_EQ(ack.GetStatus(), c.status);
    EXPECT_EQ(ack.GetContactId(), c.id);
    EXPECT_EQ(ack.IsSuccess(), c.status == 0);
  }
  DwexMessageAddContactAck answerObject;
  EXPECT_EQ(answerObject.GetCode(), 0x101Au);
}

TEST(ContactPacketsTest, RemoveContactReportsItsResult) {
  auto session = DwexTestSession::Create();
  ResultRecorder sink;
  auto data = std::make_shared<XOBRA_CContactOperationData>(platform::Guid::NewGuid());
  DwexMessageRemoveContact remove(data, &sink);
  EXPECT_EQ(remove.GetOperationData(), data);
  // No body is read into this answer. Whether the operation ends as done or failed depends on
  // which of the two methods gets called with it.
  DwexMessageModifyContactAck ack(Received(0x101C));
  remove.OnAnswer(session.get(), ack);
  ASSERT_EQ(sink.results.size(), 1u);
  EXPECT_EQ(data->GetState(), XOBRA_OperationDone);
  EXPECT_EQ(sink.sessions[0], session.get());
  // The same operation data is reported again, so its state moves from done to failed. The failure
  // also sets error code -1 and puts an error type into the result container.
  remove.OnAnswerFailed(session.get(), ack);
  ASSERT_EQ(sink.results.size(), 2u);
  EXPECT_EQ(data->GetState(), XOBRA_OperationFailed);
  EXPECT_EQ(data->GetErrorCode(), -1);
  EXPECT_TRUE(sink.results[1]->GetValue(u"operation_contact_error_type"));
  remove.OnTimeout(session.get());  // the session's time-out callback reports it
  EXPECT_EQ(sink.results.size(), 2u);

  // Without operation data there is nothing to report, so the sink still holds two results
  // although it was passed in.
  DwexMessageRemoveContact bare(nullptr, &sink);
  bare.OnAnswer(session.get(), ack);
  EXPECT_EQ(sink.results.size(), 2u);
}

TEST(ContactPacketsTest, AddAnswerGivesTheContactItsId) {
  auto session = DwexTestSession::Create();
  DwexMessageAddContact add;
  add.m_login = XOBRA_CString(u"new@velkin.ru");
  const std::vector<std::uint8_t> body = Hex("00 00 00 00 2A 00 00 00");
  DwexMessageAddContactAck ack(Received(0x101A));
  ASSERT_TRUE(ack.ReadBodyFrom(body.data(), body.size()));
  // An answer of another type must be ignored without calling the session.
  DwexMessageModifyContactAck other(Received(0x101C));
  add.OnAnswer(session.get(), other);
  EXPECT_TRUE(session->calls.empty());
  // The answer carries only the id (2A is 42), so the login reported with it has to come from the
  // request itself.
  add.OnAnswer(session.get(), ack);
  EXPECT_EQ(session->calls, (std::vector<std::string>{"OnContactIdAssigned"}));
  EXPECT_EQ(session->assignedLogin, XOBRA_CString(u"new@velkin.ru"));
  EXPECT_EQ(session->assignedId, 42u);
}

TEST(ContactPacketsTest, ReceivedAnswersReachTheirHandlers) {
  auto session = DwexTestSession::Create();
  // Four bytes are enough for a refusal, since the id is needed only after status 0. The refusal
  // goes to the general status handler with its value 3.
  const std::vector<std::uint8_t> refused = Hex("03 00 00 00");
  DwexMessageAddContactAck add(Received(0x101A));
  ASSERT_TRUE(add.ReadBodyFrom(refused.data(), refused.size()));
  add.Deliver(session.get());
  EXPECT_EQ(session->lastStatus, 3u);
  DwexMessageModifyContactAck modify(Received(0x101C));
  modify.Deliver(session.get());
  DwexMessageAuthorizeAck notice(Received(0x1021));
  notice.Deliver(session.get());
  // Dispatching to a null session has to return quietly. The exact comparison below would also
  // reveal an extra or repeated call.
  for (DwexMessage* p : std::initializer_list<DwexMessage*>{&add, &modify, &notice}) p->Dispatch(nullptr);
  EXPECT_EQ(session->calls,
            (std::vector<std::string>{"OnRequestStatus", "OnModifyContactAck", "OnAuthorizeAck"}));
}

}  // namespace

}  // namespace contact_packets_test
