// Contact operations of the Velkin session against the loopback server:
// remove, move, rename, phones, permissions, the group operations, adding a
// contact, authorization replies and spam complaints, each with the
// server's acceptance, refusal or silence. Packets the session sends are
// compared with bytes written out by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "core/dispatcher/requests/report_data.h"
#include "core/runtime/crypto/base64.h"
#include "tests/core/velkin/velkin_session_harness.h"

namespace velkin_contact_operations_test {
namespace {

using namespace velkin_test;

constexpr const char16_t* kTemporary = u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}";

constexpr const char* kBobLps = "0e000000 626f624076656c6b696e2e6e6574";
// "Bob" as LPS-W.
constexpr const char* kBobNick = "06000000 42006f006200";

// How the server answers the next requests, in order.
// kStatusOk / kStatusRefuse answer with a status packet (0x1012) instead of
// the request's own answer.
enum class Answer { kOk, kRefuse, kFailure, kSilent, kStatusOk, kStatusRefuse };

class VelkinContactOperationsTest : public VelkinSessionHarness {
 protected:
  void SetUp() override {
    VelkinSessionHarness::SetUp();
    options_.answerTimeoutTicks = 3000000;  // 300 ms
  }
  // Groups "Friends" (0) and "Work" (1); bob (flags 0x24, phones) and eve
  // (ignored) in "Friends".
  static std::string BaseList() {
    std::vector<ListContact> contacts(2);
    contacts[0].login = "bob@velkin.net";
    contacts[0].nick = "Bob";
    contacts[0].flags = 0x24;
    contacts[0].phones = "+111";
    contacts[1].login = "eve@velkin.net";
    contacts[1].nick = "Eve";
    contacts[1].flags = 0x10;
    return ContactListBody({{0, "Friends"}, {0, "Work"}}, contacts);
  }
  // Starts with the list; the server answers the 0x101B and 0x1019 and
  // 0x1008 requests as `answers_` says, one entry per request.
  bool Start(std::vector<Answer> answers, std::string list = BaseList()) {
    answers_ = std::make_shared<std::vector<Answer>>(std::move(answers));
    auto answers2 = answers_;
    auto next = std::make_shared<std::size_t>(0);
    VelkinServerScript script;
    script.afterLoginAck.push_back(VelkinFrame(DwexCode::kContactList2, 1, list));
    script.onPacket = [answers2, next](VelkinServerConnection& c, const VelkinPacket& p) {
      std::uint32_t answerCode = 0;
      if (p.header.msg == DwexCode::kModifyContact) answerCode = DwexCode::kModifyContactAck;
      if (p.header.msg == DwexCode::kAddContact) answerCode = DwexCode::kAddContactAck;
      if (p.header.msg == DwexCode::kMessage) answerCode = DwexCode::kMessageStatus;
      if (answerCode == 0) return;
      const Answer a = *next < answers2->size() ? (*answers2)[(*next)++] : Answer::kSilent;
      if (a == Answer::kOk) {
        Body b;
        b.U32(0);
        if (answerCode == DwexCode::kAddContactAck) b.U32(0x1234).Lps("");
        c.Write(answerCode, p.header.seq, b);
      } else if (a == Answer::kRefuse) {
        c.Write(answerCode, p.header.seq, Body().U32(7));
      } else if (a == Answer::kFailure) {
        c.Write(DwexCode::kFailure, p.header.seq);
      } else if (a == Answer::kStatusOk || a == Answer::kStatusRefuse) {
        c.Write(DwexCode::kMessageStatus, p.header.seq, Body().U32(a == Answer::kStatusOk ? 0 : 7));
      }
    };
    if (!StartOnline(script) || !WaitReports("contact_list", 1)) return false;
    // The list reader drops 0x20 from a contact that is not ignored; the
    // flags as stored are what the requests carry.
    if (auto bob = session_->FindContact(u"bob@velkin.net")) bob->SetServerFlags(0x24);
    return true;
  }
  std::shared_ptr<XOBRA_CContactOperationData> Op(const char16_t* target,
                                                  std::function<void(GUI::CValueContainer&)> fill = {}) {
    auto c = platform::make<GUI::CValueContainer>();
    c->SetValue(u"operation_contact_target", platform::box(platform::String(target)));
    if (fill) fill(*c);
    auto data = std::make_shared<XOBRA_CContactOperationData>(platform::Guid::NewGuid());
    data->ReadControl(c);
    return data;
  }
  std::shared_ptr<XOBRA_CGroupOperationData> GroupOp(const char16_t* type, const char16_t* src, const char16_t* dest) {
    auto c = platform::make<GUI::CValueContainer>();
    c->SetValue(u"operation_group_type", platform::box(platform::String(type)));
    if (src) c->SetValue(u"operation_group_srcgroup", platform::box(platform::String(src)));
    if (dest) c->SetValue(u"operation_group_destgroup", platform::box(platform::String(dest)));
    auto data = std::make_shared<XOBRA_CGroupOperationData>(platform::Guid::NewGuid());
    data->ReadControl(c);
    return data;
  }
  // Waits for the n-th request result and answers its error type.
  std::u16string WaitResult(std::size_t n) {
    if (!WaitReports("request_result", n, 3000ms)) return u"<no report>";
    PumpFor(30ms);
    EXPECT_EQ(dispatcher_.Count("request_result"), n);
    return Str(dispatcher_.Of("request_result")[n - 1], u"operation_contact_error_type");
  }
  std::vector<VelkinPacket> Sent(std::uint32_t code, std::size_t n) {
    server_->WaitForCount(code, static_cast<int>(n), 3000ms);
    return PacketsOf(code);
  }

  std::shared_ptr<std::vector<Answer>> answers_;
};

constexpr const char16_t* kOk = u"<none>";
constexpr const char16_t* kFailed = u"operation_contact_error_generic";

// ---- remove ----

TEST_F(VelkinContactOperationsTest, RemovingAnUnknownContactSucceedsAtOnceAndSendsNothing) {
  ASSERT_TRUE(Start({}));
  EXPECT_TRUE(session_->RemoveContact(Op(u"nobody@velkin.net")));
  EXPECT_EQ(dispatcher_.Count("request_result"), 1u);
  EXPECT_EQ(WaitResult(1), kOk);
  // An empty target is a failure, not a removal.
  EXPECT_FALSE(session_->RemoveContact(Op(u"")));
  EXPECT_EQ(WaitResult(2), kFailed);
  PumpFor(100ms);
  EXPECT_EQ(server_->Count(DwexCode::kModifyContact), 0);
}

TEST_F(VelkinContactOperationsTest, RemoveSendsTheRemovedFlagAndFollowsTheAnswer) {
  ASSERT_TRUE(Start({Answer::kRefuse, Answer::kFailure, Answer::kSilent, Answer::kOk}));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(session_->RemoveContact(Op(u"bob@velkin.net")));
    EXPECT_EQ(WaitResult(static_cast<std::size_t>(i)), kFailed);
    EXPECT_NE(session_->FindContact(u"bob@velkin.net"), nullptr);
  }
  const int saves = settings_->saves;
  EXPECT_TRUE(session_->RemoveContact(Op(u"bob@velkin.net")));
  EXPECT_EQ(WaitResult(4), kOk);
  EXPECT_EQ(session_->FindContact(u"bob@velkin.net"), nullptr);
  EXPECT_GT(settings_->saves, saves);
  // id 20, flags 0x24 -> 0x5, group 0, login, nickname, no phones.
  const auto sent = Sent(DwexCode::kModifyContact, 4);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(Hex(sent[0].body), H(std::string("14000000 05000000 00000000") + kBobLps + kBobNick + "00000000"));
}

TEST_F(VelkinContactOperationsTest, RemovingAnIgnoredContactReachesTheServer) {
  ASSERT_TRUE(Start({Answer::kOk}));
  ASSERT_EQ(session_->FindContact(u"eve@velkin.net"), nullptr);
  EXPECT_TRUE(session_->RemoveContact(Op(u"eve@velkin.net")));
  EXPECT_EQ(WaitResult(1), kOk);
  EXPECT_EQ(session_->GetServiceList().FindContactByLogin(u"eve@velkin.net"), nullptr);
  ASSERT_EQ(Sent(DwexCode::kModifyContact, 1).size(), 1u);
}

// A status packet answering the removal reaches the packet's own answer
// handling: the record is reported once, with the status's result, and the
// list is left to the next contact list.
TEST_F(VelkinContactOperationsTest, RemoveAnsweredByAStatusPacketIsReportedOnce) {
  ASSERT_TRUE(Start({Answer::kStatusRefuse, Answer::kStatusOk}));
  EXPECT_TRUE(session_->RemoveContact(Op(u"bob@velkin.net")));
  EXPECT_EQ(WaitResult(1), kFailed);
  EXPECT_TRUE(session_->RemoveContact(Op(u"bob@velkin.net")));
  EXPECT_EQ(WaitResult(2), kOk);
  // Past the answer time-out: no second report from the expiry.
  PumpFor(500ms);
  EXPECT_EQ(dispatcher_.Count("request_result"), 2u);
  EXPECT_NE(session_->FindContact(u"bob@velkin.net"), nullptr);
}

// ---- move, rename, phones ----

TEST_F(VelkinContactOperationsTest, MoveFollowsTheAnswer) {
  ASSERT_TRUE(Start({Answer::kSilent, Answer::kOk}));
  auto dest = [](GUI::CValueContainer& c) {
    c.SetValue(u"operation_contact_destgroup", platform::box(platform::String(u"Work")));
  };
  EXPECT_TRUE(session_->MoveContact(Op(u"bob@velkin.net", dest)));
  EXPECT_EQ(WaitResult(1), kFailed);
  EXPECT_NE(session_->FindGroup(u"Friends")->GetContacts()->FindContact(u"bob@velkin.net"), nullptr);
  EXPECT_TRUE(session_->MoveContact(Op(u"bob@velkin.net", dest)));
  EXPECT_EQ(WaitResult(2), kOk);
  EXPECT_NE(session_->FindGroup(u"Work")->GetContacts()->FindContact(u"bob@velkin.net"), nullptr);
  EXPECT_EQ(session_->FindGroup(u"Friends")->GetContacts()->FindContact(u"bob@velkin.net"), nullptr);
  // id 20, flags 0x24 as stored, group 1, login, nickname, phone text.
  const auto sent = Sent(DwexCode::kModifyContact, 2);
  EXPECT_EQ(Hex(sent[0].body),
            H(std::string("14000000 24000000 01000000") + kBobLps + kBobNick + "04000000 2b313131"));
  // A missing group or contact sends nothing and fails the request.
  EXPECT_FALSE(session_->MoveContact(Op(u"bob@velkin.net", [](GUI::CValueContainer& c) {
    c.SetValue(u"operation_contact_destgroup", platform::box(platform::String(u"None")));
  })));
  EXPECT_EQ(WaitResult(3), kFailed);
  EXPECT_EQ(server_->Count(DwexCode::kModifyContact), 2);
}

TEST_F(VelkinContactOperationsTest, RenameChangesTheNicknameOnlyOnSuccess) {
  ASSERT_TRUE(Start({Answer::kRefuse, Answer::kOk}));
  auto name = [](GUI::CValueContainer& c) {
    c.SetValue(u"operation_contact_friendlyname", platform::box(platform::String(u"Rob")));
  };
  EXPECT_TRUE(session_->SetContactAttribute(Op(u"bob@velkin.net", name)));
  EXPECT_EQ(WaitResult(1), kFailed);
  EXPECT_EQ(session_->FindContact(u"bob@velkin.net")->GetNick(), XOBRA_CString(u"Bob"));
  EXPECT_TRUE(session_->SetContactAttribute(Op(u"bob@velkin.net", name)));
  EXPECT_EQ(WaitResult(2), kOk);
  EXPECT_EQ(session_->FindContact(u"bob@velkin.net")->GetNick(), XOBRA_CString(u"Rob"));
  const auto sent = Sent(DwexCode::kModifyContact, 2);
  EXPECT_EQ(Hex(sent[0].body),
            H(std::string("14000000 24000000 00000000") + kBobLps + "06000000 52006f006200 04000000 2b313131"));
}

TEST_F(VelkinContactOperationsTest, EmptyNameChangesThePhonesInKindOrder) {
  ASSERT_TRUE(Start({Answer::kOk}));
  auto phones = [](GUI::CValueContainer& c) {
    auto list = platform::make<GUI::CObjectsCustomList>();
    const std::pair<const char16_t*, const char16_t*> items[] = {{u"contact_phone_home", u"12-34"},
                                                                 {u"contact_phone_work", u""},
                                                                 {u"contact_phone_sms", u"+7 (900) 123-45-67"},
                                                                 {u"contact_phone_other", u""}};
    for (const auto& [kind, number] : items) {
      auto pair = platform::make<GUI::CValueContainerPair>();
      pair->Key(platform::String(kind));
      pair->Value(platform::box(platform::String(number)));
      list->Add(pair);
    }
    c.SetValue(u"contact_phonelist", list);
  };
  EXPECT_TRUE(session_->SetContactAttribute(Op(u"bob@velkin.net", phones)));
  EXPECT_EQ(WaitResult(1), kOk);
  const auto sent = Sent(DwexCode::kModifyContact, 1);
  // The sms digits, ",", the home digits, with the current nickname.
  EXPECT_EQ(Hex(sent[0].body), H(std::string("14000000 24000000 00000000") + kBobLps + kBobNick +
                                 "10000000 37393030313233343536372c31323334"));
  // The stored phone text waits for the next contact list.
  EXPECT_EQ(session_->FindContact(u"bob@velkin.net")->GetPhonesText(), XOBRA_CString(u"+111"));
  // A damaged phone list is refused without sending.
  EXPECT_FALSE(session_->SetContactAttribute(Op(u"bob@velkin.net", [](GUI::CValueContainer& c) {
    auto list = platform::make<GUI::CObjectsCustomList>();
    list->Add(platform::box(platform::String(u"not a pair")));
    c.SetValue(u"contact_phonelist", list);
  })));
  EXPECT_EQ(WaitResult(2), kFailed);
  EXPECT_EQ(server_->Count(DwexCode::kModifyContact), 1);
}

// ---- permissions ----

TEST_F(VelkinContactOperationsTest, PermissionChangesSendTheirListFlags) {
  ASSERT_TRUE(Start({Answer::kOk, Answer::kOk, Answer::kOk, Answer::kOk, Answer::kOk, Answer::kRefuse}));
  const struct {
    const char16_t* type;
    const char16_t* target;
    const char* flags;
  } cases[] = {
      {u"operation_contact_add_ignore", u"bob@velkin.net", "34000000"},
      {u"operation_contact_remove_ignore", u"eve@velkin.net", "00000000"},
      {u"operation_contact_add_invisible", u"bob@velkin.net", "24000000"},
      {u"operation_contact_remove_invisible", u"bob@velkin.net", "20000000"},
      {u"operation_contact_add_visible", u"bob@velkin.net", "28000000"},
      {u"operation_contact_remove_visible", u"bob@velkin.net", "24000000"},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    const char16_t* type = c.type;
    EXPECT_TRUE(session_->ChangeContactPermissions(Op(c.target, [type](GUI::CValueContainer& v) {
      v.SetValue(u"operation_contact_permition_type", platform::box(platform::String(type)));
    })));
    ++n;
    EXPECT_EQ(WaitResult(n), n == 6 ? kFailed : kOk);
  }
  const auto sent = Sent(DwexCode::kModifyContact, 6);
  ASSERT_EQ(sent.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(Hex(sent[i].body.substr(4, 4)), cases[i].flags) << i;
  // Type 9 (remove visible): bob as stored, flags without 0x8.
  EXPECT_EQ(Hex(sent[5].body), H(std::string("14000000 24000000 00000000") + kBobLps + kBobNick + "04000000 2b313131"));
  // Contacts keep their flags until the next list.
  EXPECT_EQ(session_->FindContact(u"bob@velkin.net")->GetServerFlags(), 0x24u);
  // An unknown type sends nothing and is reported failed.
  EXPECT_TRUE(session_->ChangeContactPermissions(Op(u"bob@velkin.net", [](GUI::CValueContainer& v) {
    v.SetValue(u"operation_contact_permition_type", platform::box(platform::String(u"operation_contact_other")));
  })));
  EXPECT_EQ(WaitResult(7), kFailed);
  EXPECT_EQ(server_->Count(DwexCode::kModifyContact), 6);
}

// ---- groups ----

TEST_F(VelkinContactOperationsTest, AddGroupUsesTheNextIndexAndRefusesTakenNamesAndIndexesPastAByte) {
  // Groups with ids 0, 1 and 5.
  const std::string list = ContactListBody({{0, "A"}, {0, "B"}, {0, "C"}, {0, "D"}, {0, "E"}, {0, "F"}}, {});
  ASSERT_TRUE(Start({Answer::kOk}, list));
  auto& tree = session_->GetContactList();
  for (const char16_t* g : {u"C", u"D", u"E"}) tree.RemoveGroup(g);
  ASSERT_EQ(tree.FindGroup(u"F")->GetServerId(), 5);
  EXPECT_TRUE(session_->GroupOperation(GroupOp(u"operation_group_add", nullptr, u"New")));
  EXPECT_EQ(WaitResult(1), kOk);
  const auto added = tree.FindGroup(u"New");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetServerId(), 6);
  EXPECT_EQ(added->GetService(), 1);
  // u32 (6 << 24) | 2; u32 0; empty LPS; LPS-W name; empty LPS; the base64
  // authorization block of two empty texts; u32 0.
  const auto sent = Sent(DwexCode::kAddContact, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Hex(sent[0].body), H("02000006 00000000 00000000 06000000 4e006500 7700 00000000"
                                 "10000000 41674141414141414141414141414141 00000000"));

  // A name that is already a group key sends nothing.
  EXPECT_FALSE(session_->GroupOperation(GroupOp(u"operation_group_add", nullptr, u"A")));
  EXPECT_EQ(WaitResult(2), kFailed);
  // An index past 255 is refused.
  added->SetServerId(255);
  EXPECT_FALSE(session_->GroupOperation(GroupOp(u"operation_group_add", nullptr, u"Big")));
  EXPECT_EQ(WaitResult(3), kFailed);
  EXPECT_EQ(tree.FindGroup(u"Big"), nullptr);
  EXPECT_EQ(server_->Count(DwexCode::kAddContact), 1);
}

TEST_F(VelkinContactOperationsTest, FirstGroupGetsIndexOneAndAFailedAddChangesNothing) {
  ASSERT_TRUE(Start({Answer::kRefuse}));
  // Only the group-chat group (id 0) is left.
  session_->GetContactList().RemoveGroup(u"Friends");
  session_->GetContactList().RemoveGroup(u"Work");
  EXPECT_TRUE(session_->GroupOperation(GroupOp(u"operation_group_add", nullptr, u"G")));
  EXPECT_EQ(WaitResult(1), kFailed);
  EXPECT_EQ(session_->FindGroup(u"G"), nullptr);
  const auto sent = Sent(DwexCode::kAddContact, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Hex(sent[0].body.substr(0, 4)), "02000001");
}

TEST_F(VelkinContactOperationsTest, RenameAndRemoveGroups) {
  ASSERT_TRUE(Start({Answer::kOk, Answer::kOk, Answer::kOk, Answer::kOk}));
  // A group made by the client is renamed with flags 0.
  ASSERT_TRUE(session_->GroupOperation(GroupOp(u"operation_group_add", nullptr, u"Mine")));
  EXPECT_EQ(WaitResult(1), kOk);
  EXPECT_TRUE(session_->GroupOperation(GroupOp(u"operation_group_rename", u"Mine", u"Ours")));
  EXPECT_EQ(WaitResult(2), kOk);
  EXPECT_EQ(session_->FindGroup(u"Mine"), nullptr);
  ASSERT_NE(session_->FindGroup(u"Ours"), nullptr);
  EXPECT_EQ(session_->FindGroup(u"Ours")->GetNick(), XOBRA_CString(u"Ours"));
  auto sent = Sent(DwexCode::kModifyContact, 1);
  ASSERT_EQ(sent.size(), 1u);
  // u32 id 2; u32 flags 0; u32 0; empty LPS; LPS-W new name; empty LPS.
  EXPECT_EQ(Hex(sent[0].body), H("02000000 00000000 00000000 00000000 08000000 4f0075007200730000000000"));

  // Removing "Work" (id 1): u32 id; u32 0x3; u32 0; empty LPS; LPS-W name; empty LPS.
  EXPECT_TRUE(session_->GroupOperation(GroupOp(u"operation_group_remove", nullptr, u"Work")));
  EXPECT_EQ(WaitResult(3), kOk);
  EXPECT_EQ(session_->FindGroup(u"Work"), nullptr);
  sent = Sent(DwexCode::kModifyContact, 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Hex(sent[1].body), H("01000000 03000000 00000000 00000000 08000000 57006f0072006b00 00000000"));
  // Unknown groups send nothing.
  EXPECT_FALSE(session_->GroupOperation(GroupOp(u"operation_group_remove", nullptr, u"Nope")));
  EXPECT_EQ(WaitResult(4), kFailed);
  EXPECT_FALSE(session_->GroupOperation(GroupOp(u"operation_group_rename", u"Nope", u"X")));
  EXPECT_EQ(WaitResult(5), kFailed);
}

// ---- adding contacts and authorization ----

TEST_F(VelkinContactOperationsTest, AddContactJoinsTheListOnlyWhenTheServerAgrees) {
  ASSERT_TRUE(Start({Answer::kRefuse, Answer::kOk}));
  EXPECT_TRUE(session_->AddContact(u"zoe@velkin.net", u"Work", u"hi", u"Zoe"));
  ASSERT_TRUE(server_->WaitForCount(DwexCode::kAddContact, 1, 3000ms));
  PumpFor(200ms);
  EXPECT_EQ(session_->FindContact(u"zoe@velkin.net"), nullptr);
  EXPECT_EQ(dispatcher_.Count("operation"), 0u);

  EXPECT_TRUE(session_->AddContact(u"zoe@velkin.net", u"Work", u"hi", u"Zoe"));
  ASSERT_TRUE(WaitReports("operation", 1));
  const auto zoe = session_->FindGroup(u"Work")->GetContacts()->FindContact(u"zoe@velkin.net");
  ASSERT_NE(zoe, nullptr);
  EXPECT_EQ(zoe->GetServerId(), 0x1234);
  EXPECT_EQ(zoe->GetNick(), XOBRA_CString(u"Zoe"));
  EXPECT_EQ(Int(dispatcher_.Of("operation")[0], u"operation"), 100);

  // u32 0; u32 group 1; LPS-8 login; LPS-W name; empty phones; the base64
  // block {2, sender nickname (the login), "hi"}; u32 0.
  const auto sent = PacketsOf(DwexCode::kAddContact);
  ASSERT_EQ(sent.size(), 2u);
  const std::string block = Body().U32(2).LpsW("alice@velkin.net").LpsW("hi");
  const std::string base64 = XOBRA_Base64EncodeToString(block.data(), block.size());
  EXPECT_EQ(Hex(sent[0].body), H("00000000 01000000 0e000000 7a6f654076656c6b696e2e6e6574 06000000 5a006f006500"
                                 "00000000") +
                                   Hex(Body().Lps(base64)) + "00000000");
  // An unknown group sends nothing.
  EXPECT_FALSE(session_->AddContact(u"x@velkin.net", u"None", u"", u""));
}

TEST_F(VelkinContactOperationsTest, AddingATemporaryContactMakesItARealOne) {
  ASSERT_TRUE(Start({Answer::kOk}));
  session_->AddNotInListContact(u"sam@velkin.net", u"Sam");
  ASSERT_TRUE(session_->FindContact(u"sam@velkin.net")->IsTemporary());
  EXPECT_TRUE(session_->AddContact(u"sam@velkin.net", u"Friends", u"", u"Sam"));
  ASSERT_TRUE(WaitReports("operation", 3));
  const auto sam = session_->FindGroup(u"Friends")->GetContacts()->FindContact(u"sam@velkin.net");
  ASSERT_NE(sam, nullptr);
  EXPECT_FALSE(sam->IsTemporary());
  EXPECT_EQ(session_->FindGroup(kTemporary)->GetContacts()->FindContact(u"sam@velkin.net"), nullptr);
}

TEST_F(VelkinContactOperationsTest, AuthorizationRequestAndReplies) {
  ASSERT_TRUE(Start({}));
  EXPECT_TRUE(session_->ReplyAuthorization(u"bob@velkin.net", false));
  EXPECT_TRUE(session_->ReplyAuthorization(u"bob@velkin.net", true));
  EXPECT_TRUE(session_->RequestAuthorization(u"bob@velkin.net", u"ok?"));
  ASSERT_TRUE(server_->WaitForCount(DwexCode::kMessage, 1, 3000ms));
  const auto grants = PacketsOf(DwexCode::kAuthorize);
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(Hex(grants[0].body), H(kBobLps));
  // u32 0xC; LPS-8 target; the base64 block {2, nickname, text}; u32 0.
  const std::string block = Body().U32(2).LpsW("alice@velkin.net").LpsW("ok?");
  const std::string base64 = XOBRA_Base64EncodeToString(block.data(), block.size());
  EXPECT_EQ(Hex(PacketsOf(DwexCode::kMessage)[0].body),
            H(std::string("0c000000") + kBobLps) + Hex(Body().Lps(base64)) + "00000000");
  EXPECT_EQ(dispatcher_.Count("request_result"), 0u);
  EXPECT_EQ(session_->GetPendingRequests()->Size(), 0u);
}

// ---- spam ----

TEST_F(VelkinContactOperationsTest, SpamReportReportsWhatTheServerAnswered) {
  ASSERT_TRUE(Start({Answer::kOk, Answer::kRefuse, Answer::kSilent}));
  auto report = [] {
    auto c = platform::make<GUI::CValueContainer>();
    c->SetValue(u"contact_login", platform::box(platform::String(u"bob@velkin.net")));
    c->SetValue(u"spam_report_message_text", platform::box(platform::String(u"buy")));
    auto data = std::make_shared<XOBRA_CSpamReportData>(platform::Guid::NewGuid());
    data->ReadControl(c);
    return data;
  };
  EXPECT_TRUE(session_->SendSpamReport(report()));
  // Nothing is reported before the answer.
  EXPECT_EQ(dispatcher_.Count("request_result"), 0u);
  EXPECT_EQ(WaitResult(1), kOk);
  EXPECT_TRUE(session_->SendSpamReport(report()));
  EXPECT_EQ(WaitResult(2), kFailed);
  EXPECT_TRUE(session_->SendSpamReport(report()));
  EXPECT_EQ(WaitResult(3), kFailed);
  // u32 0x10000; LPS-8 login; LPS-W text; empty rich text.
  const auto sent = Sent(DwexCode::kMessage, 3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Hex(sent[0].body), H(std::string("00000100") + kBobLps + "06000000 620075007900 00000000"));
}

// ---- answers without their request ----

TEST_F(VelkinContactOperationsTest, FactoryMakesTheContactAnswers) {
  for (std::uint32_t code : {DwexCode::kAddContactAck, DwexCode::kModifyContactAck, DwexCode::kAuthorizeAck}) {
    auto header = std::make_shared<dwex_packet_header_t>();
    header->msg = code;
    EXPECT_NE(XOBRA_CVelkinIM::CreatePacket(header), nullptr) << code;
  }
}

}  // namespace

}  // namespace velkin_contact_operations_test
