// The account's notices end to end: a test session's notices go through the
// real root dispatcher and the real GUI dispatcher to the account model,
// whose events reach the hub on the UI thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/calls/recent_call_data_item.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/login/login_data.h"
#include "GUI/login/root_logins.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "GUI/model/status.h"
#include "platform/core/box.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/gui/scoped_string_table.h"
#include "tests/support/recording_media_element.h"
#include "tests/support/gui/history_records.h"

namespace {

using platform::Ref;
using platform::String;
using velkin_test::GuiEndToEnd;
using Container = Ref<GUI::CValueContainer>;
using Names = std::vector<std::string>;

// Containers hold objects, so a literal has to become a String and then be boxed before it can be
// stored.
Ref<platform::Object> S(const char16_t* text) { return platform::box(String(text)); }

class AccountNoticesEndToEndTest : public ::testing::Test {
 protected:
  // The sound file must exist in the package folder before a message comes in. The tests count the
  // sources logged by the recording media, so a few letters are enough as content.
  AccountNoticesEndToEndTest() {
    strings_.Write("en-US", {{"add_contact_default_text", "Please add me"}});
    const auto sounds = strings_.Root() / "Resources" / "Sounds" / "velkin";
    // Needed first: an output stream does not create missing folders, and opening the file would
    // fail without a word.
    std::filesystem::create_directories(sounds);
    std::ofstream(sounds / "message.wav") << "RIFF";
  }

  // Logs ann in on the product network and lists carl (and the group chat
  // "room") in her account's contact list.
  void SignIn() {
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin");
    account_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    // A failed assertion only leaves this method. The tests therefore wrap the call in
    // ASSERT_NO_FATAL_FAILURE, which also stops the test and keeps it from using a null account.
    ASSERT_TRUE(account_);
    session_ = rig_.Session(u"ann", u"velkin");
    ASSERT_TRUE(session_);
    // The contacts are put straight into the account's model. A login that is not in this list,
    // such as mallory or erin, counts as unknown to the account.
    for (const char16_t* login : {u"carl", u"dora", u"room"}) {
      auto contact = account_->CreateContact();
      contact->Login(login);
      account_->GetContacts()->SetContact(u"Friends", contact);
    }
    account_->GetContacts()->FindContact(u"room")->IsMultichat(true);
    // The handlers are added after the contacts were filed, so `events_` starts with what the test
    // itself causes.
    auto hub = rig_.Gui().GetNotificationManager();
    hub->IncommingMessage.add([this](const Ref<platform::Object>& sender, const Ref<GUI::CIncommingMessageEventArgs>& a) {
      // The last part records who raised the event: a message must come from the account object,
      // as in "message:carl:hello:account".
      events_.push_back(std::string("message:") + a->Contact()->Login().ToUtf8() + ":" + a->SimpleText().ToUtf8() +
                        (sender.get() == account_.get() ? ":account" : ":other"));
    });
    hub->ContactChatActivation.add([this](const Ref<platform::Object>&, const Ref<GUI::CContactChatActivationArgs>& a) {
      events_.push_back("activation:" + a->Contact()->Login().ToUtf8() + ":" + std::to_string(a->Reason));
    });
    hub->IncommingTyping.add([this](const Ref<platform::Object>&, const Ref<GUI::CIncommingTypingEventArgs>& a) {
      events_.push_back(std::string("typing:") + (a->IsTyping() ? "on" : "off"));
    });
    hub->IncommingMessageMultichatSystem.add(
        [this](const Ref<platform::Object>&, const Ref<GUI::CIncommingMessageMultichatSystemArgs>& a) {
          events_.push_back("system:" + std::to_string(a->MessageType()));
        });
  }

  // A notice of the session: its login data plus `values`.
  Container Notice(std::initializer_list<std::pair<const char16_t*, Ref<platform::Object>>> values) {
    auto c = platform::make<GUI::CValueContainer>();
    // The session is touched on the root thread only. The login data is what leads the GUI side to
    // the right account, so every notice starts with it.
    rig_.OnRoot([&] { session_->WriteLoginData(c); });
    for (const auto& [key, value] : values) c->SetValue(key, value);
    return c;
  }

  // Hands `notice` to the root dispatcher on its thread, as a session does,
  // and lets both sides run.
  void FromCore(const std::function<void(CRootDispatcher&)>& raise) {
    // OnRoot has run the lambda by the time it returns, so capturing by reference is fine. The
    // events reach the hub later on the UI thread, which is why Settle has to follow before
    // anything is compared.
    rig_.OnRoot([&] { raise(*rig_.Root()); });
    rig_.Settle();
  }

  // The strings and the media recorder are declared before the rig. Members are destroyed in
  // reverse order, so both are still there while the rig shuts down.
  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedRecordingMedia media_;
  GuiEndToEnd rig_;
  Ref<GUI::CBaseIM> account_;
  std::shared_ptr<container_test::TestSession> session_;
  Names events_;
};

// One message from a listed contact gives the message event first, then an activation with reason
// 1, and one sound.
TEST_F(AccountNoticesEndToEndTest, MessageFromAContactRaisesMessageActivationAndOneSound) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  auto known = Notice({{u"contact_login", S(u"carl")}, {u"simple_text", S(u"hello")}, {u"rtf", S(u"{\\rtf1 hello}")}});
  FromCore([&](CRootDispatcher& root) { root.OnIncomingMessage(known); });
  EXPECT_EQ(events_, (Names{"message:carl:hello:account", "activation:carl:1"}));
  EXPECT_EQ(media_.Log().With("source").size(), 1u);

  events_.clear();
  // mallory is not in the contact list, so the notice is dropped: no event, and the number of
  // sounds stays at the one from carl's message.
  auto stranger = Notice({{u"contact_login", S(u"mallory")}, {u"simple_text", S(u"spam")}});
  FromCore([&](CRootDispatcher& root) { root.OnIncomingMessage(stranger); });
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(media_.Log().With("source").size(), 1u);
}

// Three notices give two events: started is "on", finished is "off", and any other status raises
// nothing, not a second "off".
TEST_F(AccountNoticesEndToEndTest, TypingStartedFinishedAndOther) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  for (const char16_t* status : {u"typing_status_started", u"typing_status_finished", u"typing_status_other"}) {
    auto notice = Notice({{u"contact_login", S(u"carl")}, {u"typing_status", S(status)}});
    FromCore([&](CRootDispatcher& root) { root.OnTyping(session_.get(), notice); });
  }
  EXPECT_EQ(events_, (Names{"typing:on", "typing:off"}));
}

TEST_F(AccountNoticesEndToEndTest, RecentCallsKeepTheLastRowOfEachContact) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  auto list = platform::make<GUI::CObjectsCustomList>();
  // carl comes twice and dora once, so three records have to end up as two rows, with carl's
  // first.
  for (const char16_t* login : {u"carl", u"dora", u"carl"}) {
    auto record = velkin_test::CallHistoryRecord(1, {.contact_login = login});
    list->Add(record);
  }
  auto notice = Notice({{u"recent_calls", list}});
  FromCore([&](CRootDispatcher& root) { root.OnRecentCalls(notice); });
  auto rows = account_->RecentCalls();
  ASSERT_TRUE(rows);
  // Asserted, because both rows are read by index below.
  ASSERT_EQ(rows->Size(), 2u);
  EXPECT_EQ(platform::as<GUI::CRecentCallDataItem>(rows->GetAt(0))->Contact()->Login(), u"carl");
  EXPECT_EQ(platform::as<GUI::CRecentCallDataItem>(rows->GetAt(1))->Contact()->Login(), u"dora");
}

// The list notice names ann, carl and erin but yields two members: ann is the account's own login
// and is left out. The later notice takes erin away, which leaves one.
TEST_F(AccountNoticesEndToEndTest, GroupChatMembersAndARemoval) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  auto contacts = platform::make<GUI::CValueContainer>();
  int n = 0;
  for (const char16_t* login : {u"ann", u"carl", u"erin"}) {
    auto record = platform::make<GUI::CValueContainer>();
    record->SetValue(u"login", S(login));
    auto entry = platform::make<GUI::CValueContainer>();
    entry->SetValue(u"contact", record);
    // The keys m0, m1 and m2 only have to differ, so that one entry does not replace another. Each
    // holds its login two levels down, under "contact" and then "login".
    contacts->SetValue(String::FromUtf8("m" + std::to_string(n++)), entry);
  }
  auto members = platform::make<GUI::CValueContainer>();
  members->SetValue(u"contacts", contacts);
  auto list_notice = Notice({{u"contact_login", S(u"room")}, {u"multichat_contacts", members}});
  FromCore([&](CRootDispatcher& root) { root.OnMultichatContacts(list_notice); });
  auto room = account_->GetContacts()->FindContact(u"room");
  auto group = room->MultichatContacts();
  EXPECT_EQ(group->GetContactCount(), 2);
  // A member who is also in the contact list must be that same object, so a change to carl shows
  // in the list and in the chat alike.
  EXPECT_EQ(group->FindContact(u"carl"), account_->GetContacts()->FindContact(u"carl"));
  ASSERT_TRUE(group->FindContact(u"erin"));
  // erin is in no list, so a contact was made for her; with no known presence its status id is 0.
  EXPECT_EQ(group->FindContact(u"erin")->Status()->Id(), 0);

  // The removal notice uses another shape: a plain list of boxed logins instead of nested
  // containers. It also names the chat under "multichat_login", not "contact_login".
  auto gone = platform::make<GUI::CObjectsCustomList>();
  gone->Add(S(u"erin"));
  auto system = Notice({{u"multichat_login", S(u"room")},
                        {u"multichat_system_message_type", platform::box<std::int32_t>(8)},
                        {u"multichat_contacts", gone}});
  FromCore([&](CRootDispatcher& root) { root.OnMultichatSystemMessage(system); });
  // `group` was fetched before the removal, so this also shows that the chat's member list is
  // changed in place and not replaced.
  EXPECT_EQ(group->GetContactCount(), 1);
  // The member list notice raised none of the watched events. The system message appears with its
  // type.
  EXPECT_EQ(events_, Names{"system:8"});
}

}  // namespace
