/*
 * Tests the store that keeps ringing incoming calls in a file, so that they can be offered to the
 * call engine again after sign-in. A state change adds or removes an operation and saves the file;
 * Load reads the file back, and RunReady offers, keeps or drops what it finds. Expected files are
 * built from nested records, each with a type, a length and a value, and compared byte for byte.
 * Several tests place such a file in the settings first and move the clock to decide whether the
 * call is still within its 90-second window.
 */
#include <gtest/gtest.h>

#include "core/dispatcher/im/call_notifications.h"
#include "core/dispatcher/im/incompleted_operation.h"
#include "core/runtime/text/text_functions.h"
#include "platform/clock/clock.h"
#include "tests/core/dispatcher/calls/call_session_fixture.h"

namespace session_test {
namespace incompleted_operation_test {
namespace {

constexpr std::int64_t kStart = kCallStart;
// One second in 100-nanosecond ticks, the unit of the call times.
constexpr std::int64_t kSecond = 10000000LL;
const std::u16string kFile = u"velkin/me@velkin.ua/incompleted";
// The fixture's local call id as hex digits in memory byte order: the first three groups are
// reversed byte by byte, so 12D5E9B3 becomes b3e9d512, 412C becomes 2c41 and 4381 becomes 8143,
// while the remaining bytes keep their order.
const std::u16string kKey = u"b3e9d5122c418143b3f4aa684bd7ec9c";

// Builds the stored form of the fixture's call. The records stand in the order the operation
// writes them, which is not numeric (3 and 4 follow 10), and the byte comparisons depend on it.
// Records 9 and 10 hold the start and the end of the window; 11 and 12 hold the history ids of the
// conversation and the call list.
Bytes Fields(std::u16string_view login, std::uint32_t callType, std::int64_t start, std::int64_t id1,
             std::int64_t id2) {
  return Nest(0, {Str(0, login), I32(1, callType), I32(2, 3), I32(5, 77), I64(9, start),
                  I64(10, start + 90 * kSecond), Str(3, kKey), Str(4, u"33221100554477668899aabbccddeeff"),
                  Str(6, u"s1"), Str(7, u"s2"), Str(8, u"s3"), I64(11, id1), I64(12, id2)});
}

// Wraps the fields in one operation: the record type is the kind, 0 for an incoming call, and the
// key comes before the fields.
Bytes Operation(std::int16_t type, std::u16string_view key, Bytes fields) {
  return Nest(type, {Str(0, key), fields});
}

class IncompletedOperationTest : public CallSessionTest {};

TEST_F(IncompletedOperationTest, RingingCallIsKeptUntilAnswered) {
  auto ids = XOBRA_NotifyCallState(*session, MakeCallInfo(1), -1, -1);
  // The stored ids 0 and 100 are those of the history records just written, so the history has to
  // be updated before the operation is saved.
  EXPECT_EQ(scope.settings->files[kFile], Nest(0, {Operation(0, kKey, Fields(u"bob", 1, kStart, 0, 100))}));
  ASSERT_EQ(session->store.GetOperations().size(), 1u);
  EXPECT_EQ(session->store.GetOperations().begin()->first, XOBRA_CString(kKey));

  XOBRA_NotifyCallState(*session, MakeCallInfo(4), ids.first, ids.second);
  // Answering removes the operation and saves again. The file stays as an empty outer record;
  // otherwise the next sign-in would offer a call that was already answered.
  EXPECT_EQ(scope.settings->files[kFile], Nest(0, {}));
  EXPECT_TRUE(session->store.GetOperations().empty());
}

TEST_F(IncompletedOperationTest, PassesOverAnEmptyStoreWriteNoFile) {
  // Every sign-in and every going offline runs a pass; with nothing stored
  // there is nothing to write (each save syncs the file and its folder).
  session->store.RunReady();
  session->store.RunOffline();
  EXPECT_EQ(scope.settings->files.count(kFile), 0u);

  // A pass in which an operation ran still saves what it left.
  scope.settings->files[kFile] = Nest(0, {Operation(0, kKey, Fields(u"bob", 1, kStart, 0, 100))});
  session->store.Load();
  // The file is erased after loading, so finding it again below shows that the pass itself saved
  // it.
  scope.settings->files.erase(kFile);
  platform::Clock::SetForTest(kStart + 30 * kSecond);
  session->store.RunReady();
  EXPECT_EQ(scope.settings->files.count(kFile), 1u);
}

TEST_F(IncompletedOperationTest, StoredFileReadsAndWritesBackByteExact) {
  const Bytes file = Nest(0, {Operation(0, kKey, Fields(u"bob", 1, kStart, 7, 100))});
  scope.settings->files[kFile] = file;
  session->store.Load();
  ASSERT_EQ(session->store.GetOperations().size(), 1u);
  ASSERT_TRUE(session->store.Save());
  EXPECT_EQ(scope.settings->files[kFile], file);
}

TEST_F(IncompletedOperationTest, StoredCallIsOfferedAgainAfterLogin) {
  scope.settings->files[kFile] = Nest(0, {Operation(0, kKey, Fields(u"bob", 1, kStart, 0, 100))});
  session->store.Load();
  ASSERT_EQ(session->store.GetOperations().size(), 1u);
  // Thirty seconds after the start is inside the 90-second window, so the call is still worth
  // offering.
  platform::Clock::SetForTest(kStart + 30 * kSecond);
  session->store.RunReady();
  ASSERT_EQ(session->root.messages.size(), 1u);
  const auto& invite = session->root.messages[0];
  const auto& m = invite.message;
  EXPECT_EQ(m.protocolVersion, 3);
  EXPECT_EQ(m.type, p2p::SignallingInvite);
  EXPECT_EQ(m.callType, 1);
  EXPECT_EQ(m.peerLogin, XOBRA_CString(u"bob"));
  // The remote id fills both the call id and the relay session id of the rebuilt invite; the local
  // id travels separately in the invite record.
  EXPECT_EQ(m.callId, MakeCallInfo(1).remoteCallId);
  EXPECT_EQ(m.relaySessionId, MakeCallInfo(1).remoteCallId);
  EXPECT_EQ(m.cookie, 77);
  EXPECT_EQ(m.stunServers, XOBRA_CString(u"s1"));
  EXPECT_EQ(m.udpRelays, XOBRA_CString(u"s2"));
  EXPECT_EQ(m.tcpRelays, XOBRA_CString(u"s3"));
  EXPECT_TRUE(m.payload.IsEmpty());
  EXPECT_EQ(invite.localCallId, MakeCallInfo(1).localCallId);
  // The history ids come back from the file, so the resumed call can go on rewriting its two
  // records instead of appending new ones.
  EXPECT_EQ(invite.historyMessageId, 0);
  EXPECT_EQ(invite.callRecordId, 100);
  // The engine took it: the call stays until its next state change.
  EXPECT_EQ(session->store.GetOperations().size(), 1u);
}

TEST_F(IncompletedOperationTest, CallOlderThanItsWindowIsDropped) {
  scope.settings->files[kFile] = Nest(0, {Operation(0, kKey, Fields(u"bob", 1, kStart, 0, 100))});
  session->store.Load();
  // At 100 seconds the 90-second window has passed: the call is removed without being offered, and
  // the emptied store is saved.
  platform::Clock::SetForTest(kStart + 100 * kSecond);
  session->store.RunReady();
  EXPECT_TRUE(session->root.messages.empty());
  EXPECT_TRUE(session->store.GetOperations().empty());
  EXPECT_EQ(scope.settings->files[kFile], Nest(0, {}));
}

TEST_F(IncompletedOperationTest, KindsKeptAndDropped) {
  struct Case {
    const char16_t* login;
    std::uint32_t callType;
    std::int32_t engine;
    bool offered;
    bool kept;
  };
  // Type 3 is offered and kept, while type 4 and an unknown login are dropped before the engine
  // sees them. In the last case the engine is asked but answers 0, so the call is dropped after
  // the offer.
  for (const Case& c : {Case{u"bob", 3, 1, true, true}, Case{u"bob", 4, 1, false, false},
                        Case{u"nobody", 1, 1, false, false}, Case{u"bob", 1, 0, true, false}}) {
    // A new session for each case starts with no messages and no operations, so the counts below
    // belong to that case alone. The clock stays at the call's start, which rules out expiry as a
    // cause.
    auto s = TestSession::Create();
    s->AddFriend(u"bob");
    s->root.callMessageResult = c.engine;
    scope.settings->files[kFile] = Nest(0, {Operation(0, kKey, Fields(c.login, c.callType, kStart, 0, 100))});
    s->store.Load();
    ASSERT_EQ(s->store.GetOperations().size(), 1u);
    s->store.RunReady();
    EXPECT_EQ(s->root.messages.size(), c.offered ? 1u : 0u) << c.callType;
    EXPECT_EQ(s->store.GetOperations().size(), c.kept ? 1u : 0u) << c.callType;
  }
}

// The outer lengths of these records are intact, so the reader can step over a bad one and still
// reach the valid operation at the end.
TEST_F(IncompletedOperationTest, UnknownKindAndDamagedRecordsAreSkipped) {
  const std::u16string other = u"00000000000000000000000000000001";
  scope.settings->files[kFile] =
      Nest(0, {Operation(7, u"seven", Fields(u"bob", 1, kStart, 0, 100)),
               // a number field with an empty value
               Operation(0, u"empty", Nest(0, {Str(0, u"bob"), Nest(1, {})})),
               // a number field longer than its number
               Operation(0, u"long", Nest(0, {Str(0, u"bob"), Nest(9, {I32(1, 1), Str(0, u"x")})})),
               Operation(0, other, Fields(u"bob", 1, kStart, 0, 100))});
  session->store.Load();
  ASSERT_EQ(session->store.GetOperations().size(), 1u);
  EXPECT_EQ(session->store.GetOperations().begin()->first, XOBRA_CString(other));
}

TEST_F(IncompletedOperationTest, RecordRunningPastTheEndStopsTheReading) {
  Bytes good = Operation(0, kKey, Fields(u"bob", 1, kStart, 0, 100));
  Bytes bad = Operation(0, u"cut", Fields(u"bob", 1, kStart, 0, 100));
  // Bytes 2 to 5 of a record hold its length, highest byte first, so 0x7F in byte 2 claims about
  // two billion bytes.
  bad[2] = 0x7F;  // its length now runs past the end
  Bytes later = Operation(0, u"later", Fields(u"bob", 1, kStart, 0, 100));
  Bytes payload = Cat({good, bad, later});
  Bytes file;
  // The outer header is written by hand with the true payload size, which limits the damage to the
  // middle record. With that length unusable, the start of the later record cannot be found, and
  // only the good one before it is loaded.
  PutHeader(file, 0, static_cast<std::uint32_t>(payload.size()));
  file.insert(file.end(), payload.begin(), payload.end());
  scope.settings->files[kFile] = file;
  session->store.Load();
  ASSERT_EQ(session->store.GetOperations().size(), 1u);
  EXPECT_EQ(session->store.GetOperations().begin()->first, XOBRA_CString(kKey));

  // A field record cut short inside an operation refuses that operation.
  Bytes fields = Fields(u"bob", 1, kStart, 0, 100);
  // Byte 5 is the lowest byte of the length, so the fields record now claims 4 bytes more than it
  // has, while the operation around it gets a correct header below.
  fields[5] = static_cast<std::uint8_t>(fields[5] + 4);
  Bytes withCut = Cat({Str(0, u"inner"), fields});
  Bytes record;
  PutHeader(record, 0, static_cast<std::uint32_t>(withCut.size()));
  record.insert(record.end(), withCut.begin(), withCut.end());
  auto s = TestSession::Create();
  scope.settings->files[kFile] = Nest(0, {record});
  s->store.Load();
  EXPECT_TRUE(s->store.GetOperations().empty());

  // A file cut in the middle changes nothing.
  Bytes cut = Nest(0, {Operation(0, kKey, Fields(u"bob", 1, kStart, 0, 100))});
  // The outer header still states the full length, which is now 10 bytes more than the file
  // contains.
  cut.resize(cut.size() - 10);
  scope.settings->files[kFile] = cut;
  s->store.Load();
  EXPECT_TRUE(s->store.GetOperations().empty());
}

TEST_F(IncompletedOperationTest, EmptyStoreRoundTrip) {
  // An explicit save writes a file even when the store is empty, unlike the passes over an empty
  // store tested above.
  EXPECT_TRUE(session->store.Save());
  EXPECT_EQ(scope.settings->files[kFile], Nest(0, {}));
  session->store.Load();
  EXPECT_TRUE(session->store.GetOperations().empty());
}

TEST_F(IncompletedOperationTest, WriteThenReadKeepsEveryField) {
  // Two different ids, 12 and 34, would reveal a mix-up of the conversation record and the
  // call-list record.
  CIncomingCallOperation op(MakeCallInfo(1), 12, 34);
  auto record = std::make_shared<CTLV_Object>(0);
  op.Write(record);
  platform::storage::DataWriter w;
  record->WriteTo(w);
  auto r = platform::storage::DataReader::FromBuffer(w.DetachBuffer());
  auto back = std::make_shared<CTLV_Object>();
  ASSERT_TRUE(back->ReadFrom(*r));
  // The operation gets its id from its constructor. Reading fills the fields but must leave that
  // id alone, so it is still k at the end although the stored call id is different.
  CIncomingCallOperation read(u"k");
  ASSERT_TRUE(read.Read(back));
  EXPECT_EQ(read.m_contactLogin, XOBRA_CString(u"bob"));
  EXPECT_EQ(read.m_conversationRecordId, 12);
  EXPECT_EQ(read.m_callListRecordId, 34);
  EXPECT_EQ(read.m_callId, op.m_callId);
  EXPECT_EQ(read.m_sessionId, op.m_sessionId);
  EXPECT_EQ(read.m_instance, 77);
  EXPECT_EQ(read.m_callType, 1);
  EXPECT_EQ(read.m_protocolVersion, 3);
  EXPECT_EQ(read.m_startTime, kStart);
  EXPECT_EQ(read.m_expiryTime, kStart + 90 * kSecond);
  EXPECT_EQ(read.m_servers2, XOBRA_CString(u"s2"));
  EXPECT_EQ(read.GetId(), XOBRA_CString(u"k"));
}

// The call engine reports state changes at once while the pass runs: the
// ringing call it takes is answered (removed), another call starts ringing
// (added), and the next one in key order is removed before its turn.
TEST_F(IncompletedOperationTest, PassSurvivesChangesMadeByTheCallEngine) {
  // The ids differ in their first group, so their hex keys sort as first, second, third. The pass
  // therefore reaches the first call before the other two.
  const char16_t* first = u"{00000001-0000-0000-0000-000000000000}";
  const char16_t* second = u"{00000002-0000-0000-0000-000000000000}";
  const char16_t* third = u"{00000003-0000-0000-0000-000000000000}";
  auto ids = XOBRA_NotifyCallState(*session, MakeCallInfo(1, first), -1, -1);
  XOBRA_NotifyCallState(*session, MakeCallInfo(1, second), -1, -1);
  ASSERT_EQ(session->store.GetOperations().size(), 2u);

  int offered = 0;
  // This runs inside RunReady, so the state changes below alter the store while the pass is still
  // working through it.
  session->root.onCallMessage = [&](const p2p::InviteRecord& message, const std::shared_ptr<XOBRA_CCLContact>&) {
    ++offered;
    // Answered at once, the other call is cancelled, a third starts ringing.
    XOBRA_NotifyCallState(*session, MakeCallInfo(4, first), ids.first, ids.second);
    XOBRA_NotifyCallState(*session, MakeCallInfo(5, second), -1, -1);
    XOBRA_NotifyCallState(*session, MakeCallInfo(1, third), -1, -1);
    EXPECT_EQ(message.localCallId, MakeCallInfo(1, first).localCallId);
    // A result of 1 means that the engine took the call, which would normally keep the operation.
    // It was already removed by the answer above and must not be put back.
    return 1;
  };
  session->store.RunReady();
  // One offer shows that the second call, removed during the pass, was not offered, and that the
  // third, added during it, was left for a later pass.
  EXPECT_EQ(offered, 1);
  ASSERT_EQ(session->store.GetOperations().size(), 1u);
  EXPECT_EQ(session->store.GetOperations().begin()->first, XOBRA_GuidToHex(MakeCallInfo(1, third).localCallId));
}

TEST_F(IncompletedOperationTest, OfflinePassKeepsIncomingCalls) {
  XOBRA_NotifyCallState(*session, MakeCallInfo(1), -1, -1);
  // Going offline neither offers nor removes a ringing call, so it remains stored for the next
  // sign-in.
  session->store.RunOffline();
  EXPECT_EQ(session->store.GetOperations().size(), 1u);
  EXPECT_EQ(scope.settings->files[kFile], Nest(0, {Operation(0, kKey, Fields(u"bob", 1, kStart, 0, 100))}));
}

}  // namespace
}  // namespace incompleted_operation_test
}  // namespace session_test
