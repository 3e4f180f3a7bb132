// Group chats of the Velkin session against the loopback server: creating a
// chat, adding and removing members (success, refusal, no answer), listing
// members, incoming member lists and system messages, and a message from a
// chat not in the list (added on the server's word, and shown also when the
// server refuses). Packets the session sends are compared with bytes
// written out by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher/requests/multichat_requests.h"
#include "core/model/messages/im_multichat_system_message.h"
#include "core/model/messages/im_text_message.h"
#include "tests/core/velkin/velkin_session_harness.h"

namespace velkin_multichat_test {
namespace {

using namespace velkin_test;

// The scripts hold their incoming packets until this code arrives, which lets a test start them
// when its session is ready.
constexpr std::uint32_t kTrigger = 0x7E21;
// Differs from kTrigger so that the final round trip does not make a script write its packets
// again.
constexpr std::uint32_t kRoundTrip = 0x7E22;
// The group in which the tests expect listed chats and those the server agreed to add. A chat the
// server refuses goes to kTemporary instead.
constexpr const char16_t* kChats = u"{EE998B21-4CF5-4DF4-8644-0859B43FBE43}";
constexpr const char16_t* kTemporary = u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}";

// A member list: the packed block of LPS-8 logins.
std::string Members(const std::vector<std::string>& logins) {
  // The count and the logins are packed first, because the block as a whole gets a length in
  // front. One login of 14 characters gives 4 + 4 + 14 = 22 bytes, which is the 16000000 seen in
  // the removal packet below.
  Body content;
  content.U32(static_cast<std::uint32_t>(logins.size()));
  for (const std::string& login : logins) content.Lps(login);
  return Body().Lps(content);
}

// An incoming group-chat message from `chat` with its part.
std::string ChatMessage(std::uint32_t id, const std::string& chat, const std::string& text, const std::string& part) {
  // The sender field holds the chat, not the person who wrote. The part begins with a u32 type and
  // the title, and what follows depends on the type; for a text, type 0, it is the author's login.
  return Body().U32(id).U32(0x400000).Lps(chat).LpsW(text).Lps(part);
}

// Starts each test with one person and one chat already in the list, and builds the containers
// from which the request classes read their fields.
class VelkinMultichatTest : public VelkinSessionHarness {
 protected:
  // bob in "Friends", the chat "room@chat.velkin.net" (flag 0x80).
  static std::string BaseList() {
    std::vector<ListContact> contacts(2);
    contacts[0].login = "bob@velkin.net";
    contacts[1].login = "room@chat.velkin.net";
    contacts[1].flags = 0x80;
    return ContactListBody({{0, "Friends"}}, contacts);
  }
  // The chat login and the name are set only when given, so a request to create has no login and
  // one to add or remove has no name. The members and the owner mark are always set.
  platform::Ref<GUI::CValueContainer> Request(const std::vector<std::u16string>& members, const char16_t* chat = nullptr,
                                              const char16_t* name = nullptr, bool owner = false) {
    auto c = platform::make<GUI::CValueContainer>();
    auto list = platform::make<GUI::CObjectsCustomList>();
    for (const auto& m : members) list->Add(platform::box(platform::String(m.c_str())));
    c->SetValue(u"multichat_contacts", list);
    if (chat) c->SetValue(u"multichat_login", platform::box(platform::String(chat)));
    if (name) c->SetValue(u"multichat_name", platform::box(platform::String(name)));
    c->SetValue(u"multichat_owner", platform::box(owner));
    return c;
  }
};

TEST_F(VelkinMultichatTest, CreateAChatWithKnownAndUnknownMembers) {
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg == DwexCode::kAddContact) {
      // The chat's login comes from the server: status 0, an id, then the login, which the request
      // could not know.
      c.Write(DwexCode::kAddContactAck, p.header.seq, Body().U32(0).U32(77).Lps("new@chat.velkin.net"));
    }
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  auto request = std::make_shared<XOBRA_CMultichatRequestCreate>(platform::Guid::NewGuid());
  request->ReadControl(Request({u"bob@velkin.net", u"eve@velkin.net"}, nullptr, u"Hi", true));
  EXPECT_TRUE(session_->CreateMultichat(request));
  ASSERT_TRUE(WaitReports("request_result", 1));

  const auto sent = PacketsOf(DwexCode::kAddContact);
  // The last LPS has 64 bytes, hence 40000000. The member block takes 4 bytes of length and 40 of
  // content (a count and two logins of 4 + 14 bytes), and the creator's login of 16 characters
  // takes 20 with its length.
  ASSERT_EQ(sent.size(), 1u);
  // u32 0x80; u32 0; empty LPS; LPS-W "Hi"; empty LPS; u32 0; u32 0; LPS {
  // member block {count 2, "bob@velkin.net", "eve@velkin.net"}, LPS-8 creator }.
  EXPECT_EQ(Hex(sent[0].body),
            H("80000000 00000000 00000000 04000000 48006900 00000000 00000000 00000000"
              "40000000"
              "28000000 02000000"
              "0e000000 626f624076656c6b696e2e6e6574"
              "0e000000 6576654076656c6b696e2e6e6574"
              "10000000 616c6963654076656c6b696e2e6e6574"));

  EXPECT_EQ(request->GetErrorCode(), 0);
  const auto result = dispatcher_.Of("request_result")[0];
  EXPECT_EQ(Str(result, u"multichat_login"), u"new@chat.velkin.net");
  EXPECT_EQ(Str(result, u"contact_avatar"), u"http://photos.test/chat/new/_dwexavatarsmall");
  auto& main = session_->GetContactList();
  // The chat has to be in the list once the result is reported, without waiting for a new contact
  // list from the server.
  const auto chat = main.FindGroup(kChats)->GetContacts()->FindContact(u"new@chat.velkin.net");
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(chat->IsMultichat());
  // The answer carries no title, so the nickname can only come from the request.
  EXPECT_EQ(chat->GetNick(), XOBRA_CString(u"Hi"));
  EXPECT_EQ(chat->GetStatus()->GetCode(), XOBRA_CIMUserStatus::kOnline);
  const auto members = chat->GetMultichatMembers();
  ASSERT_NE(members, nullptr);
  // The members are the two from the request, as the answer names none. The creator's login is in
  // the packet but is not counted here.
  EXPECT_EQ(members->GetContactCount(), 2u);
  // bob is the tree's contact; eve an item outside the tree.
  EXPECT_EQ(members->GetContacts()->FindContact(u"bob@velkin.net"), main.FindContactByLogin(u"bob@velkin.net"));
  // A member who is not a contact is kept in the chat's own list, so that creating a chat does not
  // add strangers to the user's contacts.
  EXPECT_NE(members->GetContacts()->FindContact(u"eve@velkin.net"), nullptr);
  EXPECT_EQ(main.FindContactByLogin(u"eve@velkin.net"), nullptr);
}

// The chat's title chooses the outcome: R is refused, E is answered with an empty login and S gets
// no answer. All three must end in the same error.
TEST_F(VelkinMultichatTest, CreateRefusedOrUnansweredFails) {
  options_.answerTimeoutTicks = 3000000;
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != DwexCode::kAddContact) return;
    // The title travels as UTF-16, so its letter is still one byte in the body. The logins are in
    // lower case and cannot be taken for it.
    if (p.body.find('R') != std::string::npos) c.Write(DwexCode::kAddContactAck, p.header.seq, Body().U32(3));
    // A success without a chat login made nothing usable.
    if (p.body.find('E') != std::string::npos) c.Write(DwexCode::kAddContactAck, p.header.seq, Body().U32(0).U32(1).Lps(""));
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  for (const char16_t* name : {u"R", u"E", u"S"}) {
    // Each pass waits for one more result than before it, so an earlier failure cannot be taken
    // for the current one.
    const std::size_t before = dispatcher_.Count("request_result");
    auto request = std::make_shared<XOBRA_CMultichatRequestCreate>(platform::Guid::NewGuid());
    request->ReadControl(Request({u"bob@velkin.net"}, nullptr, name));
    session_->CreateMultichat(request);
    ASSERT_TRUE(WaitReports("request_result", before + 1, 3000ms));
    EXPECT_EQ(request->GetErrorCode(), -1);
    EXPECT_EQ(Str(dispatcher_.Of("request_result").back(), u"operation_contact_error_type"),
              u"operation_contact_error_generic");
  }
  // Only the chat from BaseList is left: a failed creation must not leave a half-made chat in the
  // group.
  EXPECT_EQ(session_->GetContactList().FindGroup(kChats)->GetContactCount(), 1u);
}

// Sends six requests to one chat and checks that its member list changes only after the server has
// agreed. The answers depend on the order of the requests, so each one waits for its result before
// the next is sent.
TEST_F(VelkinMultichatTest, AddAndRemoveMembersFollowTheAnswer) {
  options_.answerTimeoutTicks = 3000000;
  VelkinServerScript script;
  // The server's thread outlives the test body (it serves until tear-down),
  // so the count it keeps is shared, not a local of the test.
  auto answered = std::make_shared<std::atomic<int>>(0);
  script.onPacket = [answered](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != DwexCode::kMessage) return;
    // add ok, remove ok, add refused, remove refused, then silence.
    const int n = (*answered)++;
    if (n < 2) c.Write(DwexCode::kMessageStatus, p.header.seq, Body().U32(0));
    if (n == 2 || n == 3) c.Write(DwexCode::kMessageStatus, p.header.seq, Body().U32(1));
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  // The same contact object is kept for the whole test, so the changes have to be made to it and
  // not to a replacement.
  const auto chat = session_->GetContactList().FindContactByLogin(u"room@chat.velkin.net");
  ASSERT_NE(chat, nullptr);

  auto add = std::make_shared<XOBRA_CMultichatRequestAddContacts>(platform::Guid::NewGuid());
  add->ReadControl(Request({u"bob@velkin.net", u"eve@velkin.net"}, u"room@chat.velkin.net"));
  session_->AddMultichatContacts(add);
  ASSERT_TRUE(WaitReports("request_result", 1));
  EXPECT_EQ(add->GetErrorCode(), 0);
  ASSERT_NE(chat->GetMultichatMembers(), nullptr);
  EXPECT_EQ(chat->GetMultichatMembers()->GetContactCount(), 2u);
  EXPECT_EQ(Str(dispatcher_.Of("request_result")[0], u"multichat_login"), u"room@chat.velkin.net");

  // Adding and removing share one request class; the session method that takes the request decides
  // which it is.
  auto remove = std::make_shared<XOBRA_CMultichatRequestAddContacts>(platform::Guid::NewGuid());
  remove->ReadControl(Request({u"eve@velkin.net"}, u"room@chat.velkin.net"));
  session_->RemoveMultichatContacts(remove);
  ASSERT_TRUE(WaitReports("request_result", 2));
  EXPECT_EQ(remove->GetErrorCode(), 0);
  // The removal named only eve, so bob has to stay.
  EXPECT_EQ(chat->GetMultichatMembers()->GetContactCount(), 1u);
  EXPECT_EQ(chat->GetMultichatMembers()->GetContacts()->FindContact(u"eve@velkin.net"), nullptr);

  // Refused and unanswered requests change nothing.
  for (int i = 0; i < 4; ++i) {
    auto r = std::make_shared<XOBRA_CMultichatRequestAddContacts>(platform::Guid::NewGuid());
    // Zed is not a member and bob is. An addition applied by mistake would raise the count to 2
    // and a removal would lower it to 0, so the single check after the loop catches either.
    r->ReadControl(Request({u"zed@velkin.net", u"bob@velkin.net"}, u"room@chat.velkin.net"));
    // Even passes add and odd ones remove. With the server's counter at 2 when the loop starts,
    // passes 0 and 1 are refused and passes 2 and 3 are left to time out.
    if (i % 2 == 0) {
      session_->AddMultichatContacts(r);
    } else {
      session_->RemoveMultichatContacts(r);
    }
    // Two results came before the loop, so pass 0 waits for the third and pass 3 for the sixth.
    ASSERT_TRUE(WaitReports("request_result", 3 + static_cast<std::size_t>(i), 3000ms));
    EXPECT_EQ(r->GetErrorCode(), -1);
  }
  EXPECT_EQ(chat->GetMultichatMembers()->GetContactCount(), 1u);

  const auto sent = PacketsOf(DwexCode::kMessage);
  ASSERT_EQ(sent.size(), 6u);
  // The length 14000000 is 20, the number of characters in the chat's login. In the packets below,
  // 30000000 is 48: the type, the block's length and 40 bytes of members.
  const std::string room = "14000000 726f6f6d4063686174 2e76656c6b696e2e6e6574";
  // u32 0x80; LPS-8 chat; empty LPS; empty LPS; LPS {u32 3, members}.
  EXPECT_EQ(Hex(sent[0].body), H("80000000" + room + "00000000 00000000 30000000 03000000 28000000 02000000"
                                 "0e000000 626f624076656c6b696e2e6e6574 0e000000 6576654076656c6b696e2e6e6574"));
  // Removing is type 8.
  EXPECT_EQ(Hex(sent[1].body), H("80000000" + room + "00000000 00000000 1e000000 08000000 16000000 01000000"
                                 "0e000000 6576654076656c6b696e2e6e6574"));
}

// The request counts as done once its packet is sent. The member list itself comes later, as an
// ordinary incoming message, and is covered by the next test.
TEST_F(VelkinMultichatTest, ListingMembersNeedsTheSessionOnline) {
  VelkinServerScript script;
  ASSERT_TRUE(StartWithList(script, BaseList()));
  auto request = std::make_shared<XOBRA_CMultichatRequestContacts>(platform::Guid::NewGuid());
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(u"operation_contact_target", platform::box(platform::String(u"room@chat.velkin.net")));
  request->ReadControl(c);
  EXPECT_TRUE(session_->GetMultichatContacts(request));
  EXPECT_EQ(request->GetErrorCode(), 0);
  ASSERT_TRUE(server_->WaitForCount(DwexCode::kMessage, 1, 3000ms));
  const std::string room = "14000000 726f6f6d4063686174 2e76656c6b696e2e6e6574";
  // The part is 4 bytes long and holds only type 1, with no member block after it.
  EXPECT_EQ(Hex(PacketsOf(DwexCode::kMessage)[0].body), H("80000000" + room + "00000000 00000000 04000000 01000000"));
  // Nothing is left pending, because no answer is tied to this request.
  EXPECT_EQ(session_->GetPendingRequests()->Size(), 0u);

  // Offline: failed at once, nothing sent.
  session_->Disconnect();
  // A new request reads the same container again, so being offline is the only difference between
  // the two.
  auto offline = std::make_shared<XOBRA_CMultichatRequestContacts>(platform::Guid::NewGuid());
  offline->ReadControl(c);
  session_->GetMultichatContacts(offline);
  EXPECT_EQ(offline->GetErrorCode(), -1);
  // One result for each request, the successful one included.
  EXPECT_EQ(dispatcher_.Count("request_result"), 2u);
}

TEST_F(VelkinMultichatTest, IncomingMemberListsAndSystemMessages) {
  VelkinServerScript script;
  // Writes six messages in a row to show which types change the chat, which are shown as system
  // messages and which are passed over.
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != kTrigger) return;
    // A member list of a known chat (bob twice), then of an unknown one.
    c.Write(DwexCode::kMessageAck, 1,
            ChatMessage(1, "room@chat.velkin.net", "",
                        Body().U32(2).LpsW("Room").Raw(Members({"bob@velkin.net", "eve@velkin.net", "bob@velkin.net"}))));
    c.Write(DwexCode::kMessageAck, 2,
            ChatMessage(2, "other@chat.velkin.net", "", Body().U32(2).LpsW("O").Raw(Members({"bob@velkin.net"}))));
    // Destroyed (6), members added (3), a join (4: nothing), a list request (1: nothing).
    c.Write(DwexCode::kMessageAck, 3, ChatMessage(3, "room@chat.velkin.net", "", Body().U32(6).LpsW("Room")));
    // Type 3 names the person who acted before the block of added members, so the author and the
    // members must not be mixed up.
    c.Write(DwexCode::kMessageAck, 4,
            ChatMessage(4, "room@chat.velkin.net", "",
                        Body().U32(3).LpsW("Room").Lps("bob@velkin.net").Raw(Members({"zed@velkin.net"}))));
    c.Write(DwexCode::kMessageAck, 5,
            ChatMessage(5, "room@chat.velkin.net", "", Body().U32(4).LpsW("Room").Lps("zed@velkin.net")));
    c.Write(DwexCode::kMessageAck, 6, ChatMessage(6, "room@chat.velkin.net", "", Body().U32(1).LpsW("Room")));
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  Trigger(kTrigger);
  // Every one of the six gets a receipt, even those that show nothing, so six receipts mean that
  // all were handled.
  ASSERT_TRUE(WaitServer(DwexCode::kRecv, 6, 5000ms));
  RoundTrip(kRoundTrip);

  const auto lists = dispatcher_.Of("multichat_contacts");
  // The list for the chat that is not among the contacts is dropped without a report.
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(Str(lists[0], u"contact_login"), u"room@chat.velkin.net");
  EXPECT_NE(Sub(lists[0], u"im_login_data"), nullptr);
  // Bob was sent twice and must appear once.
  EXPECT_EQ(Keys(Sub(lists[0], u"multichat_contacts")), (std::vector<std::u16string>{u"bob@velkin.net", u"eve@velkin.net"}));
  const auto chat = session_->GetContactList().FindContactByLogin(u"room@chat.velkin.net");
  // Still two after all six messages: the system message about zed being added is shown, but does
  // not change the member list.
  EXPECT_EQ(chat->GetMultichatMembers()->GetContactCount(), 2u);
  EXPECT_EQ(session_->GetContactList().FindContactByLogin(u"eve@velkin.net"), nullptr);

  std::vector<std::shared_ptr<XOBRA_CIMMultichatSystemMessage>> system;
  for (const auto& m : dispatcher_.messages) {
    if (auto s = std::dynamic_pointer_cast<XOBRA_CIMMultichatSystemMessage>(m)) system.push_back(s);
  }
  ASSERT_EQ(system.size(), 2u);
  EXPECT_EQ(system[0]->GetType(), 6u);
  // The message of type 6 carries only the title, so its author and members stay empty instead of
  // being filled with the chat itself.
  EXPECT_EQ(system[0]->GetActionAuthor(), XOBRA_CString());
  EXPECT_TRUE(system[0]->GetMembers().empty());
  EXPECT_EQ(system[0]->GetChatLogin(), XOBRA_CString(u"room@chat.velkin.net"));
  EXPECT_EQ(system[1]->GetType(), 3u);
  EXPECT_EQ(system[1]->GetActionAuthor(), XOBRA_CString(u"bob@velkin.net"));
  ASSERT_EQ(system[1]->GetMembers().size(), 1u);
  EXPECT_EQ(dispatcher_.Count("multichat_system"), 2u);
  // Member lists, joins and list requests must not end up among the messages, so only the two
  // system messages are there.
  EXPECT_EQ(dispatcher_.messages.size(), 2u);
}

// The report has to keep two logins apart: contact_login is the chat the text belongs to, and
// message_from is the member who wrote it.
TEST_F(VelkinMultichatTest, TextFromAKnownChatNamesItsAuthor) {
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != kTrigger) return;
    c.Write(DwexCode::kMessageAck, 1,
            ChatMessage(1, "room@chat.velkin.net", "hey", Body().U32(0).LpsW("Room").Lps("bob@velkin.net")));
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  Trigger(kTrigger);
  ASSERT_TRUE(WaitReports("incoming_message", 1));
  const auto message = dispatcher_.Of("incoming_message")[0];
  EXPECT_EQ(Str(message, u"contact_login"), u"room@chat.velkin.net");
  EXPECT_EQ(Str(message, u"message_from"), u"bob@velkin.net");
  EXPECT_EQ(Str(message, u"simple_text"), u"hey");
}

// The text has to wait while the session asks the server to add the chat, and is delivered after
// the answer.
TEST_F(VelkinMultichatTest, MessageFromAnUnlistedChatIsAddedThenShown) {
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg == kTrigger) {
      c.Write(DwexCode::kMessageAck, 1,
              ChatMessage(1, "new@chat.velkin.net", "first", Body().U32(0).LpsW("New").Lps("bob@velkin.net")));
    }
    if (p.header.msg == DwexCode::kAddContact) {
      // The login "x" in the answer must not be used. The chat is found below under the login its
      // message came from.
      c.Write(DwexCode::kAddContactAck, p.header.seq, Body().U32(0).U32(9).Lps("x"));
    }
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  Trigger(kTrigger);
  ASSERT_TRUE(WaitReports("incoming_message", 1));
  const auto adds = PacketsOf(DwexCode::kAddContact);
  ASSERT_EQ(adds.size(), 1u);
  // u32 0x80; u32 0; LPS-8 chat; LPS-W title; empty LPS; u32 0; u32 0.
  EXPECT_EQ(Hex(adds[0].body), H("80000000 00000000 13000000 6e65774063686174 2e76656c6b696e2e6e6574"
                                 "06000000 4e006500 7700 00000000 00000000 00000000"));
  const auto chat = session_->GetContactList().FindGroup(kChats)->GetContacts()->FindContact(u"new@chat.velkin.net");
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(chat->IsMultichat());
  // The title from the message's part becomes the nickname, as the answer holds none.
  EXPECT_EQ(chat->GetNick(), XOBRA_CString(u"New"));
  const auto ops = dispatcher_.Of("operation");
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(Int(ops.back(), u"operation"), 100);
  // An accepted chat goes to the chats group, not to the temporary one as an unknown person would.
  EXPECT_EQ(Str(Sub(ops.back(), u"operation_data"), u"contact_group"), kChats);
  EXPECT_EQ(Str(dispatcher_.Of("incoming_message")[0], u"simple_text"), u"first");
}

TEST_F(VelkinMultichatTest, MessageFromAChatTheServerWillNotAddIsStillShown) {
  VelkinServerScript script;
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg == kTrigger) {
      c.Write(DwexCode::kMessageAck, 1,
              ChatMessage(1, "gone@chat.velkin.net", "kept", Body().U32(0).LpsW("Gone").Lps("bob@velkin.net")));
    }
    // A refusal is the status alone, with no id or login after it.
    if (p.header.msg == DwexCode::kAddContact) c.Write(DwexCode::kAddContactAck, p.header.seq, Body().U32(2));
  };
  ASSERT_TRUE(StartWithList(script, BaseList()));
  Trigger(kTrigger);
  ASSERT_TRUE(WaitReports("incoming_message", 1));
  EXPECT_EQ(Str(dispatcher_.Of("incoming_message")[0], u"simple_text"), u"kept");
  const auto chat = session_->GetContactList().FindContactByLogin(u"gone@chat.velkin.net");
  ASSERT_NE(chat, nullptr);
  // The refused chat is kept as a temporary contact and is still marked as a chat, so the text has
  // somewhere to be shown.
  EXPECT_TRUE(chat->IsTemporary());
  EXPECT_TRUE(chat->IsMultichat());
  EXPECT_NE(session_->FindGroup(kTemporary)->GetContacts()->FindContact(u"gone@chat.velkin.net"), nullptr);
  // The receipt went out once: the server may read it after the session
  // reported the message, so wait for it, then let anything after it arrive.
  ASSERT_TRUE(WaitServer(DwexCode::kRecv, 1, 5000ms));
  RoundTrip(kRoundTrip);
  // The message passes through two steps, waiting and then being shown, and must be confirmed in
  // only one of them.
  EXPECT_EQ(PacketsOf(DwexCode::kRecv).size(), 1u);
}

TEST_F(VelkinMultichatTest, MessageWaitingForItsChatSurvivesALostConnection) {
  VelkinServerScript first;
  // The contact list is added to the script by hand, because this test sets its own script for
  // each connection instead of using StartWithList.
  first.afterLoginAck.push_back(VelkinFrame(DwexCode::kContactList2, 1, BaseList()));
  first.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg == kTrigger) {
      c.Write(DwexCode::kMessageAck, 1,
              ChatMessage(1, "lost@chat.velkin.net", "still here", Body().U32(0).LpsW("Lost").Lps("bob@velkin.net")));
    }
    // The connection ends before the chat is added.
    if (p.header.msg == DwexCode::kAddContact) c.Close();
  };
  // Only connection 0 gets this script. The later ones have the default, which never sends the
  // message again, so the text seen below can only be the one the session held on to.
  server_->SetScript([first](int connection) { return connection == 0 ? first : VelkinServerScript(); });
  MakeSession();
  Connect();
  // The trigger waits for the contact list, so the chat is looked up in a list that has already
  // been loaded.
  ASSERT_TRUE(WaitReports("contact_list", 1));
  Trigger(kTrigger);
  // Delivered when the new connection drops the old one's requests.
  ASSERT_TRUE(WaitReports("incoming_message", 1, 20000ms));
  EXPECT_EQ(Str(dispatcher_.Of("incoming_message")[0], u"simple_text"), u"still here");
  // The chat also has to be in the list after the reconnection, although the server never answered
  // the request to add it.
  EXPECT_NE(session_->GetContactList().FindContactByLogin(u"lost@chat.velkin.net"), nullptr);
}

}  // namespace

}  // namespace velkin_multichat_test
