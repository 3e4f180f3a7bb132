// The open-chats group end to end, for what reaches it through the GUI
// dispatcher: the rebuild when a session's contact list arrives (Type 11,
// from the stored text), the kind-5 activation of a chat whose unread
// messages a removal request clears, and the kind-13 activation of a mail
// toast's launch, which opens the mailbox and no chat. The group follows
// the real dispatcher's hub; the sessions are the rig's test sessions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/activation_info.h"
#include "GUI/app/notification_manager.h"
#include "GUI/login/root_logins.h"
#include "GUI/model/active_chat_group.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "GUI/settings/settings.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/gui/scoped_string_table.h"
#include "tests/support/recording_media_element.h"

namespace {

using platform::Ref;
using platform::String;
using velkin_test::GuiEndToEnd;
using Names = std::vector<std::string>;

class OpenChatsEndToEndTest : public ::testing::Test {
 protected:
  ~OpenChatsEndToEndTest() override {
    if (group_) group_->Dispose();
  }

  // Logs ann in on the product network; her session lists carl and dora in
  // "Friends" but does not report the list yet. The hub is followed, and
  // the open-chats group made as the contact list's view makes it.
  void SignIn() {
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin");
    account_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    ASSERT_TRUE(account_);
    session_ = rig_.Session(u"ann", u"velkin");
    ASSERT_TRUE(session_);
    rig_.OnRoot([this] {
      session_->AddFriend(u"carl");
      session_->AddFriend(u"dora");
    });

    auto hub = rig_.Gui().GetNotificationManager();
    hub->ActiveChatGroup.add([this](const Ref<platform::Object>&, const Ref<GUI::CActiveChatGroupEventArgs>& a) {
      events_.push_back("counts " + std::to_string(a->ChatCount()) + "/" + std::to_string(a->UnreadCount()) +
                        (a->IsActivation() ? " activated" : ""));
    });
    hub->ContactListUpdate.add([this](const Ref<platform::Object>&, const Ref<GUI::CContactListUpdateArgs>& a) {
      std::string line = "update " + std::to_string(a->UpdateType());
      if (a->Contact()) line += " " + a->Contact()->Login().ToUtf8();
      if (a->Group()) line += a->Group().get() == group_.get() ? " group open chats" : " group " + a->Group()->Login().ToUtf8();
      events_.push_back(line);
    });
    hub->ContactChatActivation.add([this](const Ref<platform::Object>&, const Ref<GUI::CContactChatActivationArgs>& a) {
      events_.push_back("activation " + std::to_string(a->Reason) + " " +
                        (a->Contact() ? a->Contact()->Login().ToUtf8() : std::string("none")));
    });
    hub->RemoveContact.add([this](const Ref<platform::Object>&, const Ref<GUI::CRemoveContactArgs>& a) {
      events_.push_back("removed " + a->Contact()->Login().ToUtf8());
    });
    // After the journal's handlers, so each cause is written before the
    // group's answer to it.
    group_ = platform::make<GUI::CActiveChatGroup>();
  }

  std::vector<std::string> OpenChats() const {
    std::vector<std::string> out;
    for (const auto& c : group_->OpenChats()) out.push_back(c->Login().ToUtf8());
    return out;
  }
  Ref<GUI::CContact> Contact(const char16_t* login) { return account_->GetContacts()->FindContact(login); }

  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedRecordingMedia media_;
  // Before the rig: the hub handlers use these until the rig is gone.
  Names events_;
  Ref<GUI::CActiveChatGroup> group_;
  GuiEndToEnd rig_;
  Ref<GUI::CBaseIM> account_;
  std::shared_ptr<container_test::TestSession> session_;
};

TEST_F(OpenChatsEndToEndTest, TheSessionsListRebuildsTheGroupFromTheStoredText) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  const std::string t = std::to_string(platform::Clock::NowTicks());
  // Stored by an earlier run: dora, then carl; a chat of an account that is
  // not signed in stays out.
  rig_.Gui().GetSettings()->ActiveChatSettings(String::FromUtf8(
      "<r><i l=\"bob\" p=\"tazu\"><c l=\"7\" t=\"" + t + "\"/></i><i l=\"ann\" p=\"velkin\"><c l=\"dora\" t=\"" + t +
      "\"/><c l=\"carl\" t=\"" + t + "\"/></i></r>"));
  rig_.Settle();
  EXPECT_TRUE(OpenChats().empty());  // the account has no list yet

  rig_.ReportContactList(session_);
  rig_.Settle();
  EXPECT_EQ(events_, (Names{"counts 1/0 activated", "counts 2/0 activated", "counts 2/0", "update 11 group open chats"}));
  EXPECT_EQ(OpenChats(), (std::vector<std::string>{"carl", "dora"}));  // reverse document order
  EXPECT_TRUE(Contact(u"carl")->IsInActiveChatGroup());
  EXPECT_EQ(Contact(u"carl")->Group()->Login(), u"Friends");

  // The next list rebuilds again from the same text: the same two chats.
  events_.clear();
  rig_.ReportContactList(session_);
  rig_.Settle();
  EXPECT_EQ(events_, (Names{"counts 1/0 activated", "counts 2/0 activated", "counts 2/0", "update 11 group open chats"}));
  EXPECT_EQ(OpenChats(), (std::vector<std::string>{"carl", "dora"}));
}

TEST_F(OpenChatsEndToEndTest, ARemovalClearingTheUnreadMessagesRaisesKind5ThenClosesTheChat) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  rig_.ReportContactList(session_);
  rig_.Settle();
  // carl writes: his chat opens.
  auto message = platform::make<GUI::CValueContainer>();
  rig_.OnRoot([&] {
    session_->WriteLoginData(message);
    message->SetValue(u"contact_login", platform::box(String(u"carl")));
    message->SetValue(u"simple_text", platform::box(String(u"hi")));
    rig_.Root()->OnIncomingMessage(message);
  });
  rig_.Settle();
  ASSERT_EQ(OpenChats(), std::vector<std::string>{"carl"});
  Contact(u"carl")->UnreadMessageCount(3);

  session_->AnswerWith("RemoveContact", {});
  events_.clear();
  account_->RemoveContact(Contact(u"carl"));
  rig_.Settle();
  EXPECT_EQ(events_, (Names{"activation 5 carl", "counts 1/0", "update 0 carl", "removed carl", "counts 0/0",
                            "update 0 carl group open chats"}));
  EXPECT_TRUE(OpenChats().empty());
  EXPECT_EQ(rig_.Gui().GetSettings()->ActiveChatSettings(), u"");
}

TEST_F(OpenChatsEndToEndTest, AMailLaunchRaisesKind13WhichOpensTheMailboxAndNoChat) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  // The application was launched from a mail toast before the list came.
  auto pending = platform::make<GUI::CActivationInfo>();
  pending->imLogin = u"ann";
  pending->imProtocol = u"velkin";
  pending->aimId = u"news@velkin.net";
  pending->type = u"email";
  pending->mailid = u"m42";
  rig_.Gui().SetPendingActivation(pending);

  rig_.ReportContactList(session_);
  rig_.Settle();
  EXPECT_FALSE(rig_.Gui().GetPendingActivation());
  EXPECT_EQ(events_, (Names{"counts 0/0", "update 11 group open chats", "activation 13 news@velkin.net"}));
  EXPECT_TRUE(OpenChats().empty());
  // The account asked the core for the signed link of that mail.
  auto link = session_->Record<XOBRA_CUrlOperationData>("RequestSignedUrl");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->GetTargetKind(), XOBRA_CUrlOperationData::kMailboxReadMessageMobile);
  EXPECT_EQ(container_test::Narrow(link->GetMailId()), "m42");
}

}  // namespace
