// The account's optimistic contact operations: removal, permissions, spam
// report and group removal; what each sends, the model state and the hub
// events in order on start, success and refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/contact_operation_requests.h"
#include "GUI/app/notification_manager.h"
#include "GUI/calls/call.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/core/guid.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"
#include "tests/support/gui/history_records.h"

namespace {

using namespace GUI;
using platform::Ref;
using platform::String;
using platform::ui::popups::MessageDialog;
using Container = Ref<CValueContainer>;
using model_test::TextAt;

// Hub events are journaled as short text lines in arrival order, so one vector comparison checks
// which events came, how many and in what sequence. A surplus event fails a test just as a missing
// one does. The looped tests clear the journal at the start of each round, so the expected lines
// cover that round alone.
class AccountOperationsMoreTest : public model_test::AccountOperationsRig<CVelkinIM> {
 protected:
  AccountOperationsMoreTest() {
    hub_->ContactListUpdate.add([this](const Ref<platform::Object>&, const Ref<CContactListUpdateArgs>& a) {
      // The update type is written as its raw number. In these tests 0 comes when a contact's row
      // goes and 1 when it comes back; for a group the pair is 3 and 2.
      std::string line = "update " + std::to_string(a->UpdateType());
      // Contact and group are added only when the event carries them. An expected "update 0 ann"
      // therefore also checks that no group came with the event.
      if (a->Contact()) line += " " + a->Contact()->Login().ToUtf8();
      if (a->Group()) line += " group " + a->Group()->Login().ToUtf8();
      journal_.push_back(line);
    });
    hub_->RemoveContact.add([this](const Ref<platform::Object>&, const Ref<CRemoveContactArgs>& a) {
      journal_.push_back("removed " + a->Contact()->Login().ToUtf8());
    });
    // Worded apart from the plain removal because the two mean different stages: accepted deletion
    // ends in "removed", while ignoring gives "remove confirmed" whether the server accepts or
    // refuses.
    hub_->RemoveContactConfirmed.add([this](const Ref<platform::Object>&, const Ref<CRemoveContactArgs>& a) {
      journal_.push_back("remove confirmed " + a->Contact()->Login().ToUtf8());
    });
    hub_->ContactChatActivation.add([this](const Ref<platform::Object>&, const Ref<CContactChatActivationArgs>& a) {
      // Only the open-chats take-back; the unread count and calls raise
      // their own activations.
      if (a->Reason == 3) journal_.push_back("activation 3 " + a->Contact()->Login().ToUtf8());
    });
  }
};

TEST_F(AccountOperationsMoreTest, RemoveEndsCallsFirstAndARefusalRestoresTheRow) {
  auto ann = Contact(u"ann", u"home");
  // Refusal has to run first: it leaves ann in the tree for the second round, whereas acceptance
  // takes her out for good.
  for (bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused" : "accepted");
    journal_.clear();
    gui_->Calls().requests.clear();
    // A count other than zero makes both steps visible: 4 drops to 0 when the request goes, and a
    // refusal must bring back exactly 4.
    ann->UnreadMessageCount(4);
    auto call = platform::make<CCall>(platform::Guid::NewGuid(), 3);
    call->Contact(platform::WeakRef<CContact>(ann));
    gui_->Calls().AddCall(call);

    account_->RemoveContact(ann);
    // The call ends at once; the row changes only when the request goes.
    ASSERT_EQ(gui_->Calls().requests.size(), 1u);
    EXPECT_EQ(gui_->Calls().requests[0].what, "hangup");
    EXPECT_FALSE(ann->IsAwaitForDeleting());
    EXPECT_EQ(ann->UnreadMessageCount(), 4);

    // The optimistic step runs here and not in RemoveContact: just before this the row was
    // unflagged with 4 unread, just after it is flagged with 0.
    auto sent = Flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(TextAt(sent[0], kGuiRequestType), u"gui_request_type_remove_contact");
    EXPECT_TRUE(ann->IsAwaitForDeleting());
    EXPECT_EQ(ann->UnreadMessageCount(), 0);
    EXPECT_EQ(journal_, std::vector<std::string>{"update 0 ann"});

    Answer(sent[0], refused);
    if (refused) {
      EXPECT_FALSE(ann->IsAwaitForDeleting());
      EXPECT_EQ(ann->UnreadMessageCount(), 4);  // given back, not lost
      // Comparing with ann herself checks that the same object is still in the tree, not a new
      // contact with her login.
      EXPECT_EQ(account_->GetContacts()->FindContact(u"ann"), ann);
      EXPECT_EQ(journal_, (std::vector<std::string>{"update 0 ann", "update 1 ann"}));
    } else {
      EXPECT_EQ(account_->GetContacts()->FindContact(u"ann"), nullptr);
      EXPECT_EQ(journal_, (std::vector<std::string>{"update 0 ann", "removed ann"}));
    }
    // Takes this round's call out, so that the next removal meets only its own call and the
    // expected single hang-up still holds.
    gui_->Calls().RemoveCall(call);
  }
}

// The flags change when the request goes, not at the call. A refusal must put back both values as
// they were before, including a flag the operation had cleared.
TEST_F(AccountOperationsMoreTest, VisibilityKindsSetFlagsAndARefusalRestoresTheSnapshot) {
  struct Case {
    std::int32_t kind;
    bool invisible, visible_always;          // before
    bool sent_invisible, sent_visible_always;  // once started (and after success)
  };
  // Rows 3 to 6 start from a state the operation must alter. Kind 3 begins visible-always and ends
  // invisible, so both flags flip; kind 4 clears only the invisible flag and must leave the other
  // on. The row for 7 starts with both on, so clearing either would show.
  const Case cases[] = {
      {3, false, true, true, false},
      {4, true, true, false, true},
      {5, true, false, false, true},
      {6, false, true, false, false},
      {7, true, true, true, true},  // outside 1 to 6: sent, changes nothing
  };
  auto bob = Contact(u"bob", u"home");
  for (const auto& c : cases) {
    for (bool refused : {false, true}) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + (refused ? " refused" : " accepted"));
      journal_.clear();
      // Both flags are set again for every run, because an accepted run leaves them changed on the
      // shared contact.
      bob->IsInvisible(c.invisible);
      bob->IsVisibleAlways(c.visible_always);
      account_->SetContactPermission(bob, c.kind);
      EXPECT_EQ(bob->IsInvisible(), c.invisible);
      auto sent = Flush();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(TextAt(sent[0], kGuiRequestType), u"gui_request_type_change_contact_permitions");
      EXPECT_EQ(bob->IsInvisible(), c.sent_invisible);
      EXPECT_EQ(bob->IsVisibleAlways(), c.sent_visible_always);
      Answer(sent[0], refused);
      // For kind 5 the invisible flag goes true, false on sending, then true again if refused; if
      // accepted it stays false.
      EXPECT_EQ(bob->IsInvisible(), refused ? c.invisible : c.sent_invisible);
      EXPECT_EQ(bob->IsVisibleAlways(), refused ? c.visible_always : c.sent_visible_always);
      EXPECT_FALSE(bob->IsIgnored());
      // Visibility changes raise no journaled event on start, success or refusal, unlike ignoring
      // and its reverse.
      EXPECT_TRUE(journal_.empty());
    }
  }
}

TEST_F(AccountOperationsMoreTest, IgnoreMovesIntoTheIgnoreTreeAndARefusalBringsBack) {
  struct Case {
    const char* name;
    bool refused;
    bool among_open_chats;
    std::vector<std::string> events;
  };
  // The first two events are the same in all three cases, since they belong to the start. What a
  // refusal adds depends on the open-chat flag: one more event without it, two with it, the row's
  // return coming before the activation.
  const Case cases[] = {
      {"accepted", false, true, {"update 0 cid", "remove confirmed cid"}},
      {"refused, not an open chat", true, false, {"update 0 cid", "remove confirmed cid", "update 1 cid"}},
      {"refused, an open chat",
       true,
       true,
       {"update 0 cid", "remove confirmed cid", "update 1 cid", "activation 3 cid"}},
  };
  auto cid = Contact(u"cid", u"home");
  // Kept before the first operation, because ignoring may change the contact's group and the
  // refused cases must end in this one.
  auto home = cid->Group();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journal_.clear();
    cid->UnreadMessageCount(2);
    cid->IsInActiveChatGroup(c.among_open_chats);
    account_->SetContactPermission(cid, 1);
    auto sent = Flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(cid->IsIgnored());
    EXPECT_EQ(cid->UnreadMessageCount(), 0);
    // While ignored, the contact is found in both trees, so a lookup in the main tree alone does
    // not tell whether it is ignored.
    EXPECT_EQ(account_->GetIgnoreContacts()->FindContact(u"cid"), cid);
    EXPECT_EQ(account_->GetContacts()->FindContact(u"cid"), cid);  // the main tree still indexes it
    Answer(sent[0], c.refused);
    EXPECT_EQ(journal_, c.events);
    if (c.refused) {
      EXPECT_FALSE(cid->IsIgnored());
      EXPECT_EQ(cid->Group(), home);
      EXPECT_EQ(cid->UnreadMessageCount(), 2);
      EXPECT_EQ(account_->GetIgnoreContacts()->FindContact(u"cid"), nullptr);
    } else {
      EXPECT_TRUE(cid->IsIgnored());
      EXPECT_EQ(account_->GetIgnoreContacts()->FindContact(u"cid"), cid);
      // An accepted ignore leaves cid in the ignore tree. It is taken out by hand so that the next
      // case starts with it outside.
      account_->GetIgnoreContacts()->RemoveContact(cid);
    }
  }
}

TEST_F(AccountOperationsMoreTest, UnignoreReturnsToTheMainTreeAndARefusalIgnoresAgain) {
  auto dan = Contact(u"dan", u"home");
  auto home = dan->Group();
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "accepted");
    journal_.clear();
    // The ignored state has two halves, the flag and the place in the ignore tree. Both are set by
    // hand here, as no ignore request went before.
    dan->IsIgnored(true);
    account_->GetIgnoreContacts()->SetContact(kIgnoreGroupId, dan);
    account_->SetContactPermission(dan, 2);
    auto sent = Flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(dan->IsIgnored());
    EXPECT_EQ(account_->GetIgnoreContacts()->FindContact(u"dan"), nullptr);
    EXPECT_EQ(dan->Group(), home);
    Answer(sent[0], refused);
    if (refused) {
      EXPECT_TRUE(dan->IsIgnored());
      EXPECT_EQ(account_->GetIgnoreContacts()->FindContact(u"dan"), dan);
      // The mirror of ignoring: the row returns on start with 1 and goes again on refusal with 0.
      EXPECT_EQ(journal_, (std::vector<std::string>{"update 1 dan", "update 0 dan"}));
      account_->GetIgnoreContacts()->RemoveContact(dan);
    } else {
      EXPECT_EQ(journal_, std::vector<std::string>{"update 1 dan"});
    }
  }
}

TEST_F(AccountOperationsMoreTest, SpamRemovesThenReportsTheTrimmedLastIncomingText) {
  const auto app = model_test::ChatWindowViews(strings_);
  struct Case {
    const char* name;
    const char16_t* text;  // null: no incoming message
    const char16_t* reported;
    std::int64_t time;
  };
  // The blank row and the row without a message both report an empty text, but differ in time: a
  // message of only white space still sends its own time, while no message sends 0.
  const Case cases[] = {
      {"trimmed", u" \t\r\nbuy now \n\t ", u"buy now", 132000000000000000},
      {"blank", u" \r\n\t", u"", 131999999990000000},
      {"no incoming message", nullptr, u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journal_.clear();
    // Made anew each round, since the accepted removal took the last eve out of the tree. It comes
    // after the journal is cleared, so creating a contact must raise no journaled event.
    auto eve = Contact(u"eve", u"home");
    if (c.text) {
      auto record = velkin_test::HistoryRecord({.message_id = 7, .simple_text = c.text, .time = c.time});
      auto list = platform::make<CObjectsCustomList>();
      list->Add(record);
      auto answer = platform::make<CValueContainer>();
      answer->SetValue(u"history_messages_list", list);
      // The message reaches the contact as a loaded history answer with one record, and must be
      // there before the report is made.
      eve->OnHistoryLoaded(answer);
    }
    account_->ReportSpam(eve);
    auto sent = Flush();
    // One call gives two requests, and their order is part of the check: removal first, then the
    // report.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(TextAt(sent[0], kGuiRequestType), u"gui_request_type_remove_contact");
    EXPECT_EQ(TextAt(sent[1], kGuiRequestType), u"gui_request_type_spam_report");
    auto data = DataOf(sent[1]);
    // An empty text may travel as an empty string or as no value.
    EXPECT_EQ(platform::try_unbox<String>(data->GetValue(u"spam_report_message_text")).value_or(String()).ToUtf8(),
              String(c.reported).ToUtf8());
    // Unlike the text, the time has no fallback value here, so even a 0 must really be in the
    // request.
    EXPECT_EQ(platform::try_unbox<std::int64_t>(data->GetValue(u"spam_report_message_time")), c.time);
    EXPECT_TRUE(eve->IsAwaitForDeleting());
    Answer(sent[0], false);
    Answer(sent[1], false);
    // Both lines come from the removal; the accepted report adds none of its own.
    EXPECT_EQ(journal_, (std::vector<std::string>{"update 0 eve", "removed eve"}));
  }
}

TEST_F(AccountOperationsMoreTest, RemoveGroupIsOptimisticAndARefusalBringsItBack) {
  // Neither a null group nor one outside the contact list may queue a request; the single empty
  // Flush below covers both calls.
  account_->RemoveGroup(nullptr);
  auto stranger = platform::make<CGroup>(u"stranger");
  account_->RemoveGroup(stranger);  // not in the contact list
  EXPECT_TRUE(Flush().empty());

  auto fay = Contact(u"fay", u"work");
  auto work = Group(u"work");
  // Refused first, because the accepted round deletes the group that both rounds use.
  for (bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused" : "accepted");
    journal_.clear();
    account_->RemoveGroup(work);
    EXPECT_TRUE(journal_.empty());
    auto sent = Flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(TextAt(DataOf(sent[0]), u"operation_group_type"), u"operation_group_remove");
    EXPECT_EQ(TextAt(DataOf(sent[0]), u"operation_group_destgroup"), u"work");
    EXPECT_TRUE(work->IsAwaitForDeleting());
    EXPECT_EQ(journal_, std::vector<std::string>{"update 3 group work"});
    Answer(sent[0], refused);
    if (refused) {
      EXPECT_FALSE(work->IsAwaitForDeleting());
      EXPECT_EQ(account_->GetContacts()->FindGroup(u"work"), work);
      EXPECT_EQ(journal_, (std::vector<std::string>{"update 3 group work", "update 2 group work"}));
    } else {
      EXPECT_EQ(account_->GetContacts()->FindGroup(u"work"), nullptr);
      // Contacts go with their group: fay was never removed herself, yet she is no longer found.
      EXPECT_EQ(account_->GetContacts()->FindContact(u"fay"), nullptr);
      // Success raises nothing new, as the row already went with the event on start.
      EXPECT_EQ(journal_.size(), 1u);
    }
  }
}

}  // namespace
