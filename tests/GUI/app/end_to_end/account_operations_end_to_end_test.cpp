// The account's optimistic operations end to end: the account model sends
// its requests through the real GUI dispatcher to the real root dispatcher,
// whose IM container hands the records to a test session of the account;
// the session answers success or an error the way the network sessions do
// (the record's result, then ReportRequestResult on the root thread), and
// the answer comes back to the request on the UI thread. One row per
// operation and answer: what reached the session, the hub's events in
// order, the model state afterwards and the failure dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/chat/history_messages_list.h"
#include "tests/support/gui/history_records.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/login/root_logins.h"
#include "GUI/model/active_chat_group.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "platform/core/box.h"
#include "platform/xaml/popups.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/gui/scoped_string_table.h"
#include "tests/support/recording_media_element.h"

namespace {

using platform::Ref;
using platform::String;
using velkin_test::GuiEndToEnd;
using Container = Ref<GUI::CValueContainer>;
using Names = std::vector<std::string>;
using Answer = container_test::TestSession::Answer;
namespace popups = platform::ui::popups;

// The rows spell this code out in their expected answers, as in "answer:MoveContact:7", so
// changing it means changing those texts too.
constexpr std::int32_t kRefused = 7;  // any error code the session may answer with
constexpr const char16_t* kChat = u"room@chat.velkin.net";

// Declared ahead because the two types need each other: the callbacks of a row take the fixture,
// and the fixture is parameterised with the row.
class AccountOperationsEndToEndTest;

// One operation and one answer.
struct Row {
  // Becomes the last part of the test's name, so it must be unique within its table and consist of
  // letters, digits and underscores.
  const char* name;
  // The session operations that are answered, each with `answer`.
  std::vector<std::string> operations;
  // The same answer serves all listed operations. `setup` may still replace it for a row that
  // needs more than a code.
  Answer answer;
  // Runs before the journal starts (open chats, history ...).
  std::function<void(AccountOperationsEndToEndTest&)> setup;
  // The account operation(s).
  std::function<void(AccountOperationsEndToEndTest&)> act;
  // The session's operations and answers, in order.
  Names core;
  // The hub's events, in order.
  Names events;
  // The model afterwards (and what the session's records hold).
  std::function<void(AccountOperationsEndToEndTest&)> check;
  // The failure dialog's text; empty: none.
  std::string dialog;
};

// GoogleTest finds this function by its name when it prints a parameter. Without it a failing row
// would be shown as a dump of its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The members are public because the callbacks of the rows are plain lambdas outside the class and
// reach them through a reference.
class AccountOperationsEndToEndTest : public ::testing::TestWithParam<Row> {
 public:
  AccountOperationsEndToEndTest() {
    // The texts are joined in different ways. "{contact_name}" is replaced together with its
    // leading space: "Could not ignore{contact_name}" becomes "Could not ignore carl (carl)." A
    // refused group removal ends with the contact's end text: "Could not remove group work from
    // the list."
    strings_.Write("en-US", {{"CloseErrorMessageButtonText", "Close"},
                             {"remove_contact_failed_begin", "Could not remove"},
                             {"remove_contact_failed_end", "from the list."},
                             {"move_contact_failed_begin", "Could not move"},
                             {"move_contact_failed_end", "to the other group."},
                             {"add_group_failed_begin", "Could not add group"},
                             {"remove_group_failed_begin", "Could not remove group"},
                             {"add_to_ignore_contact_failed", "Could not ignore{contact_name}"},
                             {"remove_ignore_contact_failed", "Could not stop ignoring{contact_name}"},
                             {"change_contact_visibility_failed", "Could not change the visibility of{contact_name}"},
                             {"CreateMultichatFailedMessage", "Could not create the chat"},
                             {"AddContactsMultichatFailedMessage", "Could not add members to"}});
    strings_.CopyThePackage();  // the chat windows load their views
  }
  // The body of a destructor runs before the members are destroyed, so the open-chats group is
  // taken off the hub while the rig still exists. Dialogs are closed as well, so that none reaches
  // the next row.
  ~AccountOperationsEndToEndTest() override {
    while (popups::MessageDialog::Showing()) popups::MessageDialog::Dismiss();
    // Null in the rows that never opened a chat.
    if (open_chats_) open_chats_->Dispose();
  }

  // Logs ann in on the product network; her session lists carl, dora and
  // eve in "home", an empty "work" and the group chat kChat; the list
  // reaches the account through the dispatcher.
  void SignIn() {
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin");
    account_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    ASSERT_TRUE(account_);
    session_ = rig_.Session(u"ann", u"velkin");
    ASSERT_TRUE(session_);
    // The session's contact tree belongs to the root thread, so it is built there as a whole
    // before the list is reported to the GUI side.
    rig_.OnRoot([this] {
      const auto group = [this](const char16_t* key, std::int32_t id) {
        return velkin_test::AddVelkinGroup(*session_, key, id);
      };
      // Every contact and group of the rows comes from here: carl's home group is the source of
      // the moves, "work" their target, and "phones" a target that must be refused.
      auto home = group(u"home", 1);
      group(u"work", 2);
      auto chats = group(GUI::kMultichatGroupId, 3);
      // A group of another service: not native, nothing moves into it.
      group(u"phones", 4)->SetService(8);
      for (const char16_t* login : {u"carl", u"dora", u"eve"}) {
        auto c = session_->CreateContact(session_->CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
        c->SetLogin(XOBRA_CString(login));
        session_->AddContactToTree(c, home);
      }
      auto chat = session_->CreateContact(session_->CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
      chat->SetLogin(XOBRA_CString(kChat));
      // The chat's nick is what its dialogs show: Could not add members to "Weekend".
      chat->SetNick(XOBRA_CString(u"Weekend"));
      chat->SetMultichat(true);
      session_->AddContactToTree(chat, chats);
    });
    // The GUI side builds its own contacts from this report. Settle is needed before they can be
    // looked up, and the two assertions below show that the list has arrived.
    rig_.ReportContactList(session_);
    rig_.Settle();
    ASSERT_TRUE(Contact(u"carl"));
    ASSERT_TRUE(Contact(kChat));

    // Hooked after the contact list has come in; otherwise the updates of the list itself would be
    // mixed into the rows' events.
    auto hub = rig_.Gui().GetNotificationManager();
    hub->ContactListUpdate.add([this](const Ref<platform::Object>&, const Ref<GUI::CContactListUpdateArgs>& a) {
      // The contact and the group are added only when present. "update 6 carl group home" has
      // both, "update 3 group work" only a group, and a bare "update 2" neither.
      std::string line = "update " + std::to_string(a->UpdateType());
      if (a->Contact()) line += " " + a->Contact()->Login().ToUtf8();
      if (a->Group()) line += " group " + GroupName(a->Group());
      events_.push_back(line);
    });
    hub->RemoveContact.add([this](const Ref<platform::Object>&, const Ref<GUI::CRemoveContactArgs>& a) {
      events_.push_back("removed " + a->Contact()->Login().ToUtf8());
    });
    // A separate event from "removed": ignoring a contact raises this one, while an accepted
    // removal raises the other.
    hub->RemoveContactConfirmed.add([this](const Ref<platform::Object>&, const Ref<GUI::CRemoveContactArgs>& a) {
      events_.push_back("remove confirmed " + a->Contact()->Login().ToUtf8());
    });
    hub->ContactChatActivation.add([this](const Ref<platform::Object>&, const Ref<GUI::CContactChatActivationArgs>& a) {
      events_.push_back("activation " + std::to_string(a->Reason) + " " + a->Contact()->Login().ToUtf8());
    });
    // Follows a single property of a single contact, the members of the group chat. A row that
    // changes members there sees one line for each notification.
    Contact(kChat)->PropertyChanged.add(
        [this](const Ref<platform::Object>&, const Ref<platform::xaml::data::PropertyChangedEventArgs>& a) {
          if (a->PropertyName() == u"MultichatContacts") events_.push_back("members changed");
        });
  }

  // The operations of the session and its answers logged since `from`.
  Names CoreSince(std::size_t from, const std::vector<std::string>& operations) {
    // Keeps the log's order, which is what the rows compare. Everything else the session logged is
    // left out, so unrelated traffic does not disturb a row.
    Names out;
    for (const auto& what : rig_.SessionLog(session_, from)) {
      for (const auto& op : operations) {
        // The second test means "starts with". The colon after the name makes the match exact:
        // "answer:RemoveContact:0" belongs to RemoveContact, but an operation whose name is merely
        // longer does not.
        if (what == op || what.rfind("answer:" + op + ":", 0) == 0) out.push_back(what);
      }
    }
    return out;
  }

  // Hands `notice` (the session's login data plus what `fill` adds) to the
  // root dispatcher on its thread, as a session does.
  void FromCore(const std::function<void(const Container&)>& fill,
                const std::function<void(CRootDispatcher&, const Container&)>& raise) {
    auto notice = platform::make<GUI::CValueContainer>();
    // The login data, the row's values and the call itself run in one go on the root thread.
    // `fill` may therefore use the session, as SuggestionsRecord requires.
    rig_.OnRoot([&] {
      session_->WriteLoginData(notice);
      fill(notice);
      raise(*rig_.Root(), notice);
    });
    rig_.Settle();
  }

  // The open-chats group of the contact list, following the dispatcher's
  // hub; `login` gets its chat through a message from the core.
  void OpenChatWith(const char16_t* login) {
    // Made once, and before the message is sent: the group has to be listening already when the
    // activation caused by the message comes.
    if (!open_chats_) open_chats_ = platform::make<GUI::CActiveChatGroup>();
    FromCore(
        [&](const Container& c) {
          c->SetValue(u"contact_login", platform::box(String(login)));
          c->SetValue(u"simple_text", platform::box(String(u"hi")));
        },
        [](CRootDispatcher& root, const Container& c) { root.OnIncomingMessage(c); });
    // The rows that use this depend on the chat really being open, so a failure stops the row in
    // its setup.
    ASSERT_TRUE(Contact(login)->IsInActiveChatGroup());
  }

  // The contact's last incoming message, from the core's history answer.
  void HistoryWith(const char16_t* login, const char16_t* text, std::int64_t time) {
    FromCore(
        [&](const Container& c) {
          c->SetValue(u"contact_login", platform::box(String(login)));
          // Text and time come from the caller because the spam report has to repeat both: the
          // text trimmed, the time unchanged.
          auto record = velkin_test::HistoryRecord({.message_id = 7, .simple_text = text, .time = time});
          auto list = platform::make<GUI::CObjectsCustomList>();
          list->Add(record);
          c->SetValue(u"history_messages_list", list);
        },
        [](CRootDispatcher& root, const Container& c) { root.OnContactHistoryLoaded(c); });
  }

  // A suggestions group of the session's network holding `login`,
  // written as the sessions write it for the GUI (root thread).
  Container SuggestionsRecord(const char16_t* login) {
    // Login and nick are both the id of the suggestions group, and the service is the session's
    // own network, so that the GUI recognises the group for what it is.
    auto group = std::make_shared<XOBRA_CCLGroup>();
    group->SetLogin(XOBRA_CString(GUI::kSuggestGroupId));
    group->SetNick(XOBRA_CString(GUI::kSuggestGroupId));
    group->SetService(XOBRA_CCLContact::kServiceVelkin);
    auto c = session_->CreateContact(session_->CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
    c->SetLogin(XOBRA_CString(login));
    group->AddContact(c);
    auto record = platform::make<GUI::CValueContainer>();
    group->WriteToContainerWithInfo(record);
    return record;
  }

  // Null when the login is not in the main list. The rows use that to show that a contact is gone
  // or was never filed.
  Ref<GUI::CContact> Contact(const char16_t* login) { return account_->GetContacts()->FindContact(login); }
  Ref<GUI::CGroup> Group(const char16_t* login) { return account_->GetContacts()->FindGroup(login); }
  std::string GroupName(const Ref<GUI::CGroup>& g) {
    // Compared by object, before any login is looked at, so that the open-chats group can be told
    // apart in the expected lines.
    if (open_chats_ && g.get() == open_chats_.get()) return "open chats";
    if (g->Login() == GUI::kMultichatGroupId) return "group chats";
    if (g->Login() == GUI::kSuggestGroupId) return "suggestions";
    return g->Login().ToUtf8();
  }
  // An empty text stands for "no dialog", the same meaning an empty `dialog` has in a row.
  static std::string Dialog() {
    auto d = popups::MessageDialog::Showing();
    return d ? d->Content().ToUtf8() : std::string();
  }
  // The caller names the record type, which has to be the one the operation uses, such as
  // XOBRA_CSpamReportData for "SendSpamReport".
  template <class Record>
  std::shared_ptr<Record> Sent(const char* operation) {
    return session_->Record<Record>(operation);
  }

  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedRecordingMedia media_;
  // Before the rig: the hub handlers write here until the rig is gone.
  Names events_;
  // Created by OpenChatWith when first needed and disposed in the destructor, while the rig below
  // is still alive.
  Ref<GUI::CActiveChatGroup> open_chats_;
  GuiEndToEnd rig_;
  Ref<GUI::CBaseIM> account_;
  std::shared_ptr<container_test::TestSession> session_;
};

TEST_P(AccountOperationsEndToEndTest, OperationAndAnswer) {
  const Row& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(SignIn());
  // The answers are set before `setup` runs, so a row can replace them there. The suggestion rows
  // do this to attach a contact list.
  for (const auto& op : row.operations) session_->AnswerWith(op, row.answer);
  if (row.setup) {
    ASSERT_NO_FATAL_FAILURE(row.setup(*this));
  }
  // Drops what `setup` caused. The mark taken next does the same for the session's log, so a row
  // lists the effects of `act` alone.
  events_.clear();
  const std::size_t mark = rig_.Log().Events().size();
  row.act(*this);
  // The request crosses to the root thread and its answer comes back to the UI thread. Before this
  // returns, the journal would be incomplete.
  rig_.Settle();
  EXPECT_EQ(CoreSince(mark, row.operations), row.core);
  EXPECT_EQ(events_, row.events);
  // Optional, like `setup`: a row may pass nullptr, which leaves the function empty.
  if (row.check) row.check(*this);
  EXPECT_EQ(Dialog(), row.dialog);
}

// A server that answers late: until the answer the row shows the contact
// awaiting deletion with no unread messages; the refusal then clears the
// flag and gives the count back.
TEST_F(AccountOperationsEndToEndTest, UntilTheAnswerTheRowAwaitsDeletion) {
  // No answer is set for RemoveContact here, so the session keeps the request. That makes the
  // state between sending and answering visible, which the table rows pass through unseen.
  ASSERT_NO_FATAL_FAILURE(SignIn());
  auto carl = Contact(u"carl");
  // Any number but 0 works: it has to be seen going to 0 at once and coming back after the
  // refusal.
  carl->UnreadMessageCount(4);
  events_.clear();
  account_->RemoveContact(carl);
  rig_.Settle();
  EXPECT_TRUE(carl->IsAwaitForDeleting());
  EXPECT_EQ(carl->UnreadMessageCount(), 0);
  // The contact is only marked, not removed. It leaves the list when the removal is accepted.
  EXPECT_EQ(Contact(u"carl"), carl);
  EXPECT_EQ(events_, (Names{"activation 5 carl", "update 0 carl"}));
  EXPECT_EQ(Dialog(), "");

  bool answered = false;
  // Returns whether a kept request was there to answer. If not, the checks after it would describe
  // a refusal that never happened, hence the assertion.
  rig_.OnRoot([&] { answered = session_->AnswerKept("RemoveContact", Answer{kRefused, {}, {}, {}}); });
  ASSERT_TRUE(answered);
  rig_.Settle();
  EXPECT_FALSE(carl->IsAwaitForDeleting());
  EXPECT_EQ(carl->UnreadMessageCount(), 4);
  // The refusal adds one line, the "update 1" that brings the contact back. The activation is not
  // repeated.
  EXPECT_EQ(events_, (Names{"activation 5 carl", "update 0 carl", "update 1 carl"}));
  EXPECT_EQ(Dialog(), "Could not remove carl (carl) from the list.");
}

using T = AccountOperationsEndToEndTest;

// An answer that is nothing but a result code, with none of the callbacks that change the record
// or the container.
Answer Code(std::int32_t code) { return Answer{code, {}, {}, {}}; }

std::string Text(const XOBRA_CString& s) { return container_test::Narrow(s); }

// ---- remove, move ----

const Row kRemoveAndMove[] = {
    {"RemoveAccepted", {"RemoveContact"}, Code(0),
     [](T& t) { t.Contact(u"carl")->UnreadMessageCount(4); },
     [](T& t) { t.account_->RemoveContact(t.Contact(u"carl")); },
     {"RemoveContact", "answer:RemoveContact:0"},
     {"activation 5 carl", "update 0 carl", "removed carl"},
     [](T& t) {
       // Acceptance is what takes the contact out of the list; the session itself was told no more
       // than the login.
       EXPECT_FALSE(t.Contact(u"carl"));
       EXPECT_EQ(Text(t.Sent<XOBRA_CContactOperationData>("RemoveContact")->GetLogin()), "carl");
     },
     ""},
    {"RemoveRefused", {"RemoveContact"}, Code(kRefused),
     [](T& t) { t.Contact(u"carl")->UnreadMessageCount(4); },
     [](T& t) { t.account_->RemoveContact(t.Contact(u"carl")); },
     {"RemoveContact", "answer:RemoveContact:7"},
     {"activation 5 carl", "update 0 carl", "update 1 carl"},
     [](T& t) {
       auto carl = t.Contact(u"carl");
       // An assertion inside a lambda leaves only that lambda, which is enough here to avoid using
       // a null contact.
       ASSERT_TRUE(carl);
       EXPECT_FALSE(carl->IsAwaitForDeleting());
       EXPECT_EQ(carl->UnreadMessageCount(), 4);  // given back
       EXPECT_EQ(carl->Group()->Login(), u"home");
     },
     "Could not remove carl (carl) from the list."},
    {"MovesThatSendNothing", {"MoveContact"}, Code(0), nullptr,
     [](T& t) {
       // A contact marked temporary is not moved although it sits in a real group, so this one is
       // filed in "home" to rule out the missing group as the reason.
       auto temporary = t.account_->CreateContact();
       temporary->Login(u"tmp");
       temporary->IsTemporary(true);
       t.account_->GetContacts()->SetContact(u"home", temporary);
       auto loose = t.account_->CreateContact();  // in no group
       loose->Login(u"loose");
       // Each of the six calls meets a different obstacle: no contact, a temporary one, one
       // without a group, an unknown target, the group it is already in, and a group of another
       // service. The expected lists are empty, so none of them sends or announces anything.
       t.account_->MoveContact(u"work", nullptr);
       t.account_->MoveContact(u"work", temporary);
       t.account_->MoveContact(u"work", loose);
       t.account_->MoveContact(u"nowhere", t.Contact(u"carl"));
       t.account_->MoveContact(u"home", t.Contact(u"carl"));
       t.account_->MoveContact(u"phones", t.Contact(u"carl"));  // not native
     },
     {},
     {},
     [](T& t) { EXPECT_EQ(t.Contact(u"carl")->Group()->Login(), u"home"); },
     ""},
    {"MoveAccepted", {"MoveContact"}, Code(0), nullptr,
     [](T& t) { t.account_->MoveContact(u"work", t.Contact(u"carl")); },
     {"MoveContact", "answer:MoveContact:0"},
     {"update 6 carl group home"},
     [](T& t) {
       // Asked in two ways, because the contact's own group and the tree's index are separate and
       // have to agree after a move.
       EXPECT_EQ(t.Contact(u"carl")->Group()->Login(), u"work");
       EXPECT_EQ(t.account_->GetContacts()->FindGroupOfContact(t.Contact(u"carl"))->Login(), u"work");
       auto sent = t.Sent<XOBRA_CContactOperationData>("MoveContact");
       EXPECT_EQ(Text(sent->GetLogin()), "carl");
       // The request names the group the contact came from, although the contact already sits in
       // the new one when the answer arrives.
       EXPECT_EQ(Text(sent->GetSourceGroup()), "home");
       EXPECT_EQ(Text(sent->GetDestinationGroup()), "work");
     },
     ""},
    {"MoveRefusedMovesBack", {"MoveContact"}, Code(kRefused), nullptr,
     [](T& t) { t.account_->MoveContact(u"work", t.Contact(u"carl")); },
     {"MoveContact", "answer:MoveContact:7"},
     {"update 6 carl group home", "update 6 carl group work"},
     [](T& t) {
       // The way back is announced like the way there. Each event names the group being left:
       // "home" for the move, then "work" for its reversal.
       EXPECT_EQ(t.Contact(u"carl")->Group()->Login(), u"home");
       EXPECT_EQ(t.account_->GetContacts()->FindGroupOfContact(t.Contact(u"carl"))->Login(), u"home");
     },
     "Could not move carl (carl) to the other group."},
};
// The last argument names the tests after their rows, for example
// RemoveAndMove/AccountOperationsEndToEndTest.OperationAndAnswer/MoveAccepted, so a single row can
// be picked with a filter.
INSTANTIATE_TEST_SUITE_P(RemoveAndMove, AccountOperationsEndToEndTest, ::testing::ValuesIn(kRemoveAndMove),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- permissions ----

// Kinds 3 to 6: the flags before, once sent (and after success).
struct Flags {
  // The two flags move together for some kinds: becoming invisible ends "always visible", and the
  // other way round, as the rows for kinds 3 and 5 show.
  bool invisible, visible_always;
};

// Builds the accepted and the refused row of a kind from the same values. Its callbacks capture
// copies, because the arguments are gone by the time the row runs.
Row VisibilityRow(const char* name, std::int32_t kind, Flags before, Flags sent, bool refused) {
  const std::string core_kind = std::to_string(kind + 3);
  return Row{name,
             {"ChangeContactPermissions"},
             Code(refused ? kRefused : 0),
             [before](T& t) {
               // Sets the state to start from. For kinds 3, 4 and 5 it is chosen so that the
               // operation has something to change in both or one of the flags.
               t.Contact(u"dora")->IsInvisible(before.invisible);
               t.Contact(u"dora")->IsVisibleAlways(before.visible_always);
             },
             [kind, before](T& t) {
               // The check after this call holds that the flag changes when the request goes out,
               // not when the operation is asked for.
               t.account_->SetContactPermission(t.Contact(u"dora"), kind);
               // Nothing changes before the request leaves.
               EXPECT_EQ(t.Contact(u"dora")->IsInvisible(), before.invisible);
             },
             {"ChangeContactPermissions", std::string("answer:ChangeContactPermissions:") + (refused ? "7" : "0")},
             {},
             [kind, before, sent, refused](T& t) {
               auto dora = t.Contact(u"dora");
               // A refusal restores the old pair as a whole. InvisibleRefused starts with {false,
               // true}, passes {true, false} on sending and must end with {false, true} again.
               const Flags now = refused ? before : sent;
               EXPECT_EQ(dora->IsInvisible(), now.invisible);
               EXPECT_EQ(dora->IsVisibleAlways(), now.visible_always);
               EXPECT_FALSE(dora->IsIgnored());
               auto record = t.Sent<XOBRA_CContactOperationData>("ChangeContactPermissions");
               // Kind 3 arrives as 6 and kind 6 as 9.
               EXPECT_EQ(record->GetPermissionKind(), kind + 3);  // the core's numbering of the kinds
               EXPECT_EQ(Text(record->GetLogin()), "dora");
             },
             refused ? "Could not change the visibility of dora (dora)." : ""};
}

const Row kPermissions[] = {
    {"IgnoreAccepted", {"ChangeContactPermissions"}, Code(0),
     [](T& t) { t.Contact(u"carl")->UnreadMessageCount(2); },
     [](T& t) { t.account_->SetContactPermission(t.Contact(u"carl"), 1); },
     {"ChangeContactPermissions", "answer:ChangeContactPermissions:0"},
     {"activation 5 carl", "update 0 carl", "remove confirmed carl"},
     [](T& t) {
       auto carl = t.Contact(u"carl");  // the main tree still indexes it
       ASSERT_TRUE(carl);
       EXPECT_TRUE(carl->IsIgnored());
       EXPECT_EQ(carl->UnreadMessageCount(), 0);
       // The ignore list holds the same object as the main tree, not a copy, so the flag and the
       // unread count are shared by both.
       EXPECT_EQ(t.account_->GetIgnoreContacts()->FindContact(u"carl"), carl);
     },
     ""},
    {"IgnoreRefusedNotAnOpenChat", {"ChangeContactPermissions"}, Code(kRefused),
     [](T& t) { t.Contact(u"carl")->UnreadMessageCount(2); },
     [](T& t) { t.account_->SetContactPermission(t.Contact(u"carl"), 1); },
     {"ChangeContactPermissions", "answer:ChangeContactPermissions:7"},
     {"activation 5 carl", "update 0 carl", "remove confirmed carl", "update 1 carl"},
     [](T& t) {
       auto carl = t.Contact(u"carl");
       // Everything the operation did early is undone: the flag, the entry in the ignore list and
       // the unread count, which goes 2, 0, 2. The group was never left.
       EXPECT_FALSE(carl->IsIgnored());
       EXPECT_EQ(carl->UnreadMessageCount(), 2);
       EXPECT_EQ(carl->Group()->Login(), u"home");
       EXPECT_FALSE(t.account_->GetIgnoreContacts()->FindContact(u"carl"));
     },
     "Could not ignore carl (carl)."},
    // The open-chats group closes the chat on the removal and takes it back
    // on the kind-3 activation of the refusal.
    {"IgnoreRefusedAnOpenChat", {"ChangeContactPermissions"}, Code(kRefused),
     [](T& t) { t.OpenChatWith(u"carl"); },
     [](T& t) { t.account_->SetContactPermission(t.Contact(u"carl"), 1); },
     {"ChangeContactPermissions", "answer:ChangeContactPermissions:7"},
     // With its chat window shown, the open chat is read (kind 5) when it
     // opens and again when it comes back, and its group is updated too.
     {"activation 5 carl", "update 0 carl", "remove confirmed carl", "update 0 carl group open chats",
      "update 0 carl group {EA247499-8593-4716-8479-1D06D231A050}", "update 1 carl", "activation 3 carl",
      "update 1 carl group open chats", "update 1 carl group {EA247499-8593-4716-8479-1D06D231A050}",
      "activation 5 carl"},
     [](T& t) {
       auto carl = t.Contact(u"carl");
       EXPECT_FALSE(carl->IsIgnored());
       EXPECT_TRUE(carl->IsInActiveChatGroup());
       EXPECT_EQ(carl->Group()->Login(), u"home");
       // Asserted before the index below. One entry also shows that the chat came back once and
       // not twice.
       ASSERT_EQ(t.open_chats_->OpenChats().size(), 1u);
       EXPECT_EQ(t.open_chats_->OpenChats()[0], carl);
     },
     "Could not ignore carl (carl)."},
    {"UnignoreAccepted", {"ChangeContactPermissions"}, Code(0),
     [](T& t) {
       auto carl = t.Contact(u"carl");
       // Makes the state of an ignored contact by hand: the flag and the entry in the ignore list
       // belong together, and the contact stays in "home" besides.
       carl->IsIgnored(true);
       t.account_->GetIgnoreContacts()->SetContact(GUI::kIgnoreGroupId, carl);
     },
     [](T& t) { t.account_->SetContactPermission(t.Contact(u"carl"), 2); },
     {"ChangeContactPermissions", "answer:ChangeContactPermissions:0"},
     {"update 1 carl"},
     [](T& t) {
       auto carl = t.Contact(u"carl");
       EXPECT_FALSE(carl->IsIgnored());
       EXPECT_FALSE(t.account_->GetIgnoreContacts()->FindContact(u"carl"));
       // Nothing had to be moved for this, since ignoring does not take a contact out of its group
       // in the main tree.
       EXPECT_EQ(carl->Group()->Login(), u"home");
     },
     ""},
    {"UnignoreRefusedIgnoresAgain", {"ChangeContactPermissions"}, Code(kRefused),
     [](T& t) {
       auto carl = t.Contact(u"carl");
       carl->IsIgnored(true);
       t.account_->GetIgnoreContacts()->SetContact(GUI::kIgnoreGroupId, carl);
     },
     [](T& t) { t.account_->SetContactPermission(t.Contact(u"carl"), 2); },
     {"ChangeContactPermissions", "answer:ChangeContactPermissions:7"},
     {"update 1 carl", "update 0 carl"},
     [](T& t) {
       // The refusal puts back both halves of the ignored state, the flag and the list entry, and
       // announces it with "update 0" after the earlier "update 1".
       auto carl = t.Contact(u"carl");
       EXPECT_TRUE(carl->IsIgnored());
       EXPECT_EQ(t.account_->GetIgnoreContacts()->FindContact(u"carl"), carl);
     },
     "Could not stop ignoring carl (carl)."},
    VisibilityRow("InvisibleAccepted", 3, {false, true}, {true, false}, false),
    VisibilityRow("InvisibleRefused", 3, {false, true}, {true, false}, true),
    VisibilityRow("NotInvisibleAccepted", 4, {true, true}, {false, true}, false),
    VisibilityRow("NotInvisibleRefused", 4, {true, true}, {false, true}, true),
    VisibilityRow("VisibleAccepted", 5, {true, false}, {false, true}, false),
    VisibilityRow("VisibleRefused", 5, {true, false}, {false, true}, true),
    VisibilityRow("NotVisibleAccepted", 6, {false, true}, {false, false}, false),
    VisibilityRow("NotVisibleRefused", 6, {false, true}, {false, false}, true),
};
// Each table has its own prefix, so rows of different tables may share a name.
INSTANTIATE_TEST_SUITE_P(Permissions, AccountOperationsEndToEndTest, ::testing::ValuesIn(kPermissions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- spam ----

const Row kSpam[] = {
    {"SpamWithTheTrimmedLastIncomingText", {"RemoveContact", "SendSpamReport"}, Code(0),
     [](T& t) { t.HistoryWith(u"eve", u" \t\r\nbuy now \n\t ", 132000000000000000); },
     [](T& t) { t.account_->ReportSpam(t.Contact(u"eve")); },
     {"RemoveContact", "answer:RemoveContact:0", "SendSpamReport", "answer:SendSpamReport:0"},
     {"update 0 eve", "removed eve"},
     [](T& t) {
       // The report goes out after the removal was answered, when the contact has already left the
       // list. Its text and time therefore have to be known independently of that list.
       EXPECT_FALSE(t.Contact(u"eve"));
       auto report = t.Sent<XOBRA_CSpamReportData>("SendSpamReport");
       // Blanks, tabs and line ends are cut from both ends only; the space inside "buy now" stays.
       EXPECT_EQ(Text(report->GetMessageText()), "buy now");
       EXPECT_EQ(report->GetMessageTime(), 132000000000000000);
       EXPECT_EQ(Text(report->GetLogin()), "eve");
     },
     ""},
    {"SpamWithoutAnIncomingMessage", {"RemoveContact", "SendSpamReport"}, Code(0), nullptr,
     [](T& t) { t.account_->ReportSpam(t.Contact(u"eve")); },
     {"RemoveContact", "answer:RemoveContact:0", "SendSpamReport", "answer:SendSpamReport:0"},
     {"update 0 eve", "removed eve"},
     [](T& t) {
       auto report = t.Sent<XOBRA_CSpamReportData>("SendSpamReport");
       // With no incoming message the report is sent all the same, with an empty text and the time
       // 0.
       EXPECT_EQ(Text(report->GetMessageText()), "");
       EXPECT_EQ(report->GetMessageTime(), 0);
     },
     ""},
    {"SpamWithABlankText", {"RemoveContact", "SendSpamReport"}, Code(0),
     [](T& t) { t.HistoryWith(u"eve", u" \r\n\t", 131999999990000000); },
     [](T& t) { t.account_->ReportSpam(t.Contact(u"eve")); },
     {"RemoveContact", "answer:RemoveContact:0", "SendSpamReport", "answer:SendSpamReport:0"},
     {"update 0 eve", "removed eve"},
     [](T& t) {
       auto report = t.Sent<XOBRA_CSpamReportData>("SendSpamReport");
       EXPECT_EQ(Text(report->GetMessageText()), "");
       // The message's time survives even though trimming leaves nothing of its text. That tells
       // this case from the one without a message.
       EXPECT_EQ(report->GetMessageTime(), 131999999990000000);
     },
     ""},
};
INSTANTIATE_TEST_SUITE_P(Spam, AccountOperationsEndToEndTest, ::testing::ValuesIn(kSpam),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- groups and suggestions ----

const Row kGroupsAndSuggestions[] = {
    {"AddGroupAccepted", {"GroupOperation"}, Code(0), nullptr,
     [](T& t) {
       // The expected log holds a single GroupOperation, so this first call must not even reach
       // the session.
       t.account_->AddGroup(u"home");  // exists: nothing
       t.account_->AddGroup(u"pals");
     },
     {"GroupOperation", "answer:GroupOperation:0"},
     {"update 2 group pals"},
     [](T& t) {
       // The group was already added when the request was sent, which is the "update 2" line.
       // Acceptance raises no second event.
       auto pals = t.Group(u"pals");
       ASSERT_TRUE(pals);
       EXPECT_EQ(pals->Nick(), u"pals");
       EXPECT_EQ(pals->IM(), t.account_);
       auto record = t.Sent<XOBRA_CGroupOperationData>("GroupOperation");
       EXPECT_EQ(record->GetKind(), XOBRA_CGroupOperationData::kAdd);
       EXPECT_EQ(Text(record->GetDestinationGroup()), "pals");
     },
     ""},
    {"AddGroupRefused", {"GroupOperation"}, Code(kRefused), nullptr,
     [](T& t) { t.account_->AddGroup(u"pals"); },
     {"GroupOperation", "answer:GroupOperation:7"},
     {"update 2 group pals", "update 3 group pals"},
     [](T& t) { EXPECT_FALSE(t.Group(u"pals")); },
     "Could not add group pals."},
    {"RemoveGroupAccepted", {"GroupOperation"}, Code(0), nullptr,
     [](T& t) {
       // Has to be refused by looking for the group in the list; the single GroupOperation below
       // belongs to "home".
       t.account_->RemoveGroup(platform::make<GUI::CGroup>(String(u"stranger")));  // not listed: nothing
       t.account_->RemoveGroup(t.Group(u"home"));
     },
     {"GroupOperation", "answer:GroupOperation:0"},
     {"update 3 group home"},
     [](T& t) {
       EXPECT_FALSE(t.Group(u"home"));
       EXPECT_FALSE(t.Contact(u"carl"));  // the members went with it
       auto record = t.Sent<XOBRA_CGroupOperationData>("GroupOperation");
       EXPECT_EQ(record->GetKind(), XOBRA_CGroupOperationData::kRemove);
       EXPECT_EQ(Text(record->GetDestinationGroup()), "home");
     },
     ""},
    {"RemoveGroupRefused", {"GroupOperation"}, Code(kRefused), nullptr,
     [](T& t) { t.account_->RemoveGroup(t.Group(u"work")); },
     {"GroupOperation", "answer:GroupOperation:7"},
     {"update 3 group work", "update 2 group work"},
     [](T& t) {
       ASSERT_TRUE(t.Group(u"work"));
       // The group is announced as removed at once and as added again after the refusal. It must
       // not keep the mark of a pending removal.
       EXPECT_FALSE(t.Group(u"work")->IsAwaitForDeleting());
     },
     "Could not remove group work from the list."},
    // The answer carries the list under "contacts_suggest" (the answer is
    // chosen in `setup`: it writes the list on the root thread).
    {"SuggestionsInTheAnswer", {"GetSuggestions"}, Code(0),
     [](T& t) {
       Answer answer = Code(0);
       // The callback writes into the answer's container when the answer is made. It may keep a
       // reference to the fixture, which lives until the row has ended.
       answer.extra = [&t](const Container& container) {
         auto suggestions = platform::make<GUI::CValueContainer>();
         // In the answer the list is a container of groups, with the suggestions group stored
         // under its own id.
         suggestions->SetValue(GUI::kSuggestGroupId, t.SuggestionsRecord(u"fay"));
         container->SetValue(u"contacts_suggest", suggestions);
       };
       t.session_->AnswerWith("GetSuggestions", answer);
     },
     [](T& t) { t.account_->RequestSuggestions(); },
     {"GetSuggestions", "answer:GetSuggestions:0"},
     {"update 2 group suggestions"},
     [](T& t) {
       // The default of the request, which has come through both dispatchers unchanged.
       EXPECT_EQ(t.Sent<XOBRA_CSuggestOperationData>("GetSuggestions")->GetNumber(), 21);
       auto fay = t.account_->GetSuggestContacts()->FindContact(u"fay");
       ASSERT_TRUE(fay);
       // The contact is filed in the account's one suggestions group, and that same group is what
       // the event announces.
       EXPECT_EQ(fay->Group(), t.account_->GetSuggestGroup());
     },
     ""},
    // The answer without "contacts_suggest" (what the sessions' record
    // writes): the suggest group is announced as it is.
    {"SuggestionsAnswerWithoutTheList", {"GetSuggestions"}, Code(0), nullptr,
     [](T& t) { t.account_->RequestSuggestions(); },
     {"GetSuggestions", "answer:GetSuggestions:0"},
     {"update 2"},
     [](T& t) { EXPECT_FALSE(t.account_->GetSuggestContacts()->FindContact(u"fay")); },
     ""},
    // The second network's way: the list reaches the account through
    // OnContactListReceived just before the answer without it.
    {"SuggestionsListedBeforeTheAnswer", {"GetSuggestions"}, Code(0),
     [](T& t) {
       Answer answer = Code(0);
       // Runs ahead of the answer, so the list is already known when the plain answer comes. A
       // single "update 2" is expected from the two together.
       answer.before = [&t](container_test::TestSession& s) {
         auto notice = platform::make<GUI::CValueContainer>();
         s.WriteLoginData(notice);
         // In this notice the key holds the group's record directly, without the extra level by
         // group id that the answer has.
         notice->SetValue(u"contacts_suggest", t.SuggestionsRecord(u"fay"));
         s.GetRootDispatcher()->OnContactListReceived(&s, notice);
       };
       t.session_->AnswerWith("GetSuggestions", answer);
     },
     [](T& t) { t.account_->RequestSuggestions(); },
     {"GetSuggestions", "answer:GetSuggestions:0"},
     {"update 2 group suggestions"},
     [](T& t) {
       ASSERT_TRUE(t.account_->GetSuggestContacts()->FindContact(u"fay"));
       // The notice uses the same entry point as a full contact list, so it must be seen to leave
       // the other contacts alone.
       EXPECT_TRUE(t.Contact(u"carl"));  // the main list stays
     },
     ""},
    {"SuggestionsRefused", {"GetSuggestions"}, Code(kRefused), nullptr,
     [](T& t) { t.account_->RequestSuggestions(); },
     {"GetSuggestions", "answer:GetSuggestions:7"},
     {},
     nullptr,
     ""},
};
INSTANTIATE_TEST_SUITE_P(GroupsAndSuggestions, AccountOperationsEndToEndTest,
                         ::testing::ValuesIn(kGroupsAndSuggestions),
                         [](const auto& info) { return std::string(info.param.name); });

// Clearing a chat's history: the container asks the store and answers
// itself; success empties that chat's rows only, a chat never opened gets no
// window, and a store that could not delete leaves the rows.
TEST_F(AccountOperationsEndToEndTest, ClearingHistoryEmptiesOnlyThatOpenChat) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  // Asking for the message block creates the chat's window if there is none, so this helper also
  // opens the chat.
  const auto with_rows = [](const Ref<GUI::CContact>& contact, int rows) {
    auto list = platform::make<GUI::CHistoryMessagesList>();
    for (int i = 0; i < rows; ++i) {
      list->AddRecord(velkin_test::HistoryRecord({.message_id = i}), contact);
    }
    contact->ActiveControls()->MessageBlock()->AddHistoryItems(list);
  };
  // Goes through MessageBlock() as well and would create a window. That is why eve's chat is asked
  // with HasMessageBlock() below.
  const auto rows = [](const Ref<GUI::CContact>& contact) {
    return contact->ActiveControls()->MessageBlock()->History()->Rows()->Size();
  };
  auto carl = Contact(u"carl");
  auto dora = Contact(u"dora");
  auto eve = Contact(u"eve");
  with_rows(carl, 3);
  with_rows(dora, 2);

  // Not constant, because `deletes` reads it by reference: moving the mark later makes the same
  // helper count only the second part of the test.
  std::size_t mark = rig_.Log().Events().size();
  carl->ClearHistory();
  eve->ClearHistory();
  rig_.Settle();
  const auto deletes = [&] {
    Names out;
    const auto all = rig_.Log().Events();
    for (std::size_t i = mark; i < all.size(); ++i) {
      if (all[i].rfind("store:DeleteHistory:", 0) == 0) out.push_back(all[i]);
    }
    return out;
  };
  // Both calls reach the store, even for eve, whose chat has no window to empty.
  EXPECT_EQ(deletes().size(), 2u);
  EXPECT_EQ(rows(carl), 0u);
  EXPECT_EQ(rows(dora), 2u);
  EXPECT_FALSE(eve->ActiveControls()->HasMessageBlock());

  // Set after the first two deletions have finished, so that only dora's is affected.
  rig_.Store().failDeletes = true;
  mark = rig_.Log().Events().size();
  dora->ClearHistory();
  rig_.Settle();
  EXPECT_EQ(deletes().size(), 1u);
  // The rows are emptied on success only. The store still has the messages, so the window goes on
  // showing them.
  EXPECT_EQ(rows(dora), 2u);
  // The failed request has ended as well and is not left waiting, and the user is shown no dialog
  // about it.
  EXPECT_EQ(rig_.Gui().GetRequestList()->Size(), 0u);
  EXPECT_EQ(Dialog(), "");
}

// ---- group chats ----

std::vector<std::string> Members(const XOBRA_CMultichatMembers& members) {
  // Keeps the order of the record, so the rows can check that the members are sent in the order in
  // which they were added.
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(Text(m));
  return out;
}

std::vector<std::string> MembersOf(const Ref<GUI::CContact>& chat) {
  std::vector<std::string> out;
  auto list = chat->MultichatContacts();
  // The list itself holds the position of this walk, so a second walk must not be started inside
  // the loop.
  for (auto m = list->GetFirstContact(); m; m = list->GetNextContact()) out.push_back(m->Login().ToUtf8());
  // Sorted so that a row can name the members without depending on the order of the list: dora and
  // carl, added that way round, read as carl, dora.
  std::sort(out.begin(), out.end());
  return out;
}

void CreateWeekendChat(T& t) {
  // The draft is a contact without a login and in no group; it only carries the name, the
  // ownership and the members for the request.
  auto draft = t.account_->CreateContact();
  draft->Nick(u"Picnic");
  draft->MultichatOwner(true);
  draft->MultichatContacts()->AddContact(t.Contact(u"dora"));
  draft->MultichatContacts()->AddContact(t.Contact(u"carl"));
  t.account_->CreateMultichat(draft);
}

// The server names the new chat.
Answer ChatCreated(std::int32_t code) {
  return Answer{code,
                [](XOBRA_CBaseOperationData& record) {
                  // The cast is unchecked, so this answer may be given to CreateMultichat only.
                  // The login is filled in for a refusal too, and the refused row shows that it is
                  // then ignored.
                  static_cast<XOBRA_CMultichatRequestCreate&>(record).SetChatLogin(XOBRA_CString(u"new@chat"));
                },
                {},
                {}};
}

const Row kGroupChats[] = {
    {"CreateAccepted", {"CreateMultichat"}, ChatCreated(0), nullptr, CreateWeekendChat,
     {"CreateMultichat", "answer:CreateMultichat:0"},
     {"update 1 new@chat"},
     [](T& t) {
       auto record = t.Sent<XOBRA_CMultichatRequestCreate>("CreateMultichat");
       // In the order of adding, dora before carl, unlike the sorted list of the finished chat
       // below.
       EXPECT_EQ(Members(record->GetMembers()), (std::vector<std::string>{"dora", "carl"}));
       EXPECT_EQ(Text(record->GetName()), "Picnic");
       EXPECT_TRUE(record->IsOwner());
       auto chat = t.Contact(u"new@chat");
       ASSERT_TRUE(chat);
       EXPECT_TRUE(chat->IsMultichat());
       EXPECT_TRUE(chat->MultichatOwner());
       // The answer supplies nothing but the login. Name, ownership and members of the new contact
       // come from the draft.
       EXPECT_EQ(chat->Nick(), u"Picnic");
       EXPECT_EQ(chat->Group()->Login(), GUI::kMultichatGroupId);
       EXPECT_EQ(MembersOf(chat), (std::vector<std::string>{"carl", "dora"}));
     },
     ""},
    {"CreateRefused", {"CreateMultichat"}, ChatCreated(kRefused), nullptr, CreateWeekendChat,
     {"CreateMultichat", "answer:CreateMultichat:7"},
     {},
     [](T& t) { EXPECT_FALSE(t.Contact(u"new@chat")); },
     "Could not create the chat \"Picnic\"."},
    // A success that names no chat: a failure, nothing filed.
    {"CreateAnsweredWithoutALogin", {"CreateMultichat"}, Code(0), nullptr, CreateWeekendChat,
     {"CreateMultichat", "answer:CreateMultichat:0"},
     {},
     [](T& t) { EXPECT_EQ(t.Group(GUI::kMultichatGroupId)->GetContactCount(), 1); },
     "Could not create the chat \"Picnic\"."},
    // An account whose list has no group chats yet gets their group.
    {"CreateWithoutAGroupChatGroup", {"CreateMultichat"}, ChatCreated(0),
     [](T& t) {
       // Takes away the group that came with the contact list. The assertion makes sure that the
       // account really has no place for group chats when the answer arrives.
       auto tree = t.account_->GetContacts();
       tree->RemoveGroup(tree->FindGroup(GUI::kMultichatGroupId));
       ASSERT_FALSE(t.account_->GetSpecialGroup());
     },
     CreateWeekendChat,
     {"CreateMultichat", "answer:CreateMultichat:0"},
     {"update 1 new@chat"},
     [](T& t) {
       auto chat = t.Contact(u"new@chat");
       ASSERT_TRUE(chat);
       ASSERT_TRUE(t.account_->GetSpecialGroup());
       // The group has to be registered as the account's special group and not merely be added to
       // the tree.
       EXPECT_EQ(chat->Group(), t.account_->GetSpecialGroup());
       EXPECT_EQ(MembersOf(chat), (std::vector<std::string>{"carl", "dora"}));
     },
     ""},
    {"AddMembersAccepted", {"AddMultichatContacts"}, Code(0), nullptr,
     [](T& t) { t.account_->AddMultichatContacts(t.Contact(kChat), {u"carl", u"mallory"}); },
     {"AddMultichatContacts", "answer:AddMultichatContacts:0"},
     {"members changed", "members changed"},  // once per login
     [](T& t) {
       auto record = t.Sent<XOBRA_CMultichatRequestAddContacts>("AddMultichatContacts");
       EXPECT_EQ(Text(record->GetChatLogin()), container_test::Narrow(std::u16string_view(kChat)));
       // The logins are sent as given, mallory included, who is in no list. The filter applies
       // later, when the accepted logins are looked up for the chat.
       EXPECT_EQ(Members(record->GetMembers()), (std::vector<std::string>{"carl", "mallory"}));
       // Only a contact of the list joins.
       EXPECT_EQ(MembersOf(t.Contact(kChat)), std::vector<std::string>{"carl"});
     },
     ""},
    {"AddMembersRefused", {"AddMultichatContacts"}, Code(kRefused), nullptr,
     [](T& t) { t.account_->AddMultichatContacts(t.Contact(kChat), {u"carl"}); },
     {"AddMultichatContacts", "answer:AddMultichatContacts:7"},
     {},
     [](T& t) { EXPECT_TRUE(MembersOf(t.Contact(kChat)).empty()); },
     "Could not add members to \"Weekend\"."},
    {"RemoveMembersAccepted", {"RemoveMultichatContacts"}, Code(0),
     [](T& t) {
       // The members are put in directly, without a request. Any change they announce is dropped
       // when the events are cleared after `setup`.
       t.Contact(kChat)->MultichatContacts()->AddContact(t.Contact(u"carl"));
       t.Contact(kChat)->MultichatContacts()->AddContact(t.Contact(u"dora"));
     },
     [](T& t) { t.account_->RemoveMultichatContacts(t.Contact(kChat), {u"carl"}); },
     {"RemoveMultichatContacts", "answer:RemoveMultichatContacts:0"},
     {"members changed"},
     [](T& t) {
       // Removing uses the same record type as adding; the name of the operation tells them apart.
       auto record = t.Sent<XOBRA_CMultichatRequestAddContacts>("RemoveMultichatContacts");
       EXPECT_EQ(Members(record->GetMembers()), std::vector<std::string>{"carl"});
       EXPECT_EQ(MembersOf(t.Contact(kChat)), std::vector<std::string>{"dora"});
     },
     ""},
    // Leaving the chat: no logins; a refusal shows nothing.
    {"LeaveRefused", {"RemoveMultichatContacts"}, Code(kRefused),
     [](T& t) { t.Contact(kChat)->MultichatContacts()->AddContact(t.Contact(u"carl")); },
     [](T& t) { t.account_->RemoveMultichatContacts(t.Contact(kChat), {}); },
     {"RemoveMultichatContacts", "answer:RemoveMultichatContacts:7"},
     {},
     [](T& t) {
       // An empty member list is how leaving is expressed, so it must reach the session as an
       // empty list and not be dropped as a request with nothing to do.
       EXPECT_TRUE(t.Sent<XOBRA_CMultichatRequestAddContacts>("RemoveMultichatContacts")->GetMembers().empty());
       // After the refusal the chat still has its members, and neither an event nor a dialog tells
       // of the attempt.
       EXPECT_EQ(MembersOf(t.Contact(kChat)), std::vector<std::string>{"carl"});
     },
     ""},
};
INSTANTIATE_TEST_SUITE_P(GroupChats, AccountOperationsEndToEndTest, ::testing::ValuesIn(kGroupChats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
