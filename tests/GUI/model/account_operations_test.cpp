// The account's optimistic operations: what each sends, the model state and
// the events on start, success and refusal, and the cases that send
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/contact_operation_requests.h"
#include "GUI/app/notification_manager.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "platform/core/box.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using platform::Ref;
using platform::String;
using platform::ui::popups::MessageDialog;
using Container = Ref<CValueContainer>;
using model_test::TextAt;

// A product-network account that records the suggestion lists it is given.
class SuggestionRecordingIM : public CVelkinIM {
 public:
  explicit SuggestionRecordingIM(Ref<CLoginData> login) : CVelkinIM(std::move(login)) {}
  // Stores the container and does not call the base class, so the account's own handling of the
  // list does not run and a test sees just what was delivered.
  void OnSuggestList(const Container& c) override { suggest_lists.push_back(c); }
  std::vector<Container> suggest_lists;
};

// Giving the rig the recording account lets tests read its suggestion lists directly. The journal
// keeps contact list updates as text, for example "update 6 ann group home".
class AccountOperationsTest : public model_test::AccountOperationsRig<SuggestionRecordingIM> {
 protected:
  AccountOperationsTest() {
    hub_->ContactListUpdate.add([this](const Ref<platform::Object>&, const Ref<CContactListUpdateArgs>& a) {
      std::string line = "update " + std::to_string(a->UpdateType());
      if (a->Contact()) line += " " + a->Contact()->Login().ToUtf8();
      // A missing group is written out, so an event that should have carried one cannot pass for a
      // line that merely ends early.
      line += a->Group() ? " group " + a->Group()->Login().ToUtf8() : " no group";
      journal_.push_back(line);
    });
  }
};

// Each row breaks a single condition of an otherwise possible move. The journal is not cleared
// between rows, so an event from any of them would make the later checks fail too.
TEST_F(AccountOperationsTest, MovesThatSendNothing) {
  // Despite its name, this variable holds the contact ann, who is in the group home.
  auto home = Contact(u"ann", u"home");
  Group(u"work");
  auto temporary = Contact(u"tmp", u"home");
  temporary->IsTemporary(true);
  auto loose = account_->CreateContact();  // in no group
  loose->Login(u"loose");
  // The special group has to exist in the tree. Otherwise the last row would only repeat the
  // unknown group case instead of testing a group that is found but not allowed.
  auto special = Group(kTemporaryGroupId);
  (void)special;
  struct Case {
    const char* name;
    Ref<CContact> contact;
    const char16_t* destination;
  };
  const Case cases[] = {
      {"no contact", nullptr, u"work"},
      {"temporary contact", temporary, u"work"},
      {"contact in no group", loose, u"work"},
      {"unknown group", home, u"nowhere"},
      {"the same group", home, u"home"},
      {"a group that is not native", home, kTemporaryGroupId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account_->MoveContact(c.destination, c.contact);
    EXPECT_TRUE(Flush().empty());
    EXPECT_TRUE(journal_.empty());
  }
  EXPECT_EQ(home->Group()->Login(), u"home");
}

TEST_F(AccountOperationsTest, MoveIsOptimisticAndARefusalMovesBack) {
  auto ann = Contact(u"ann", u"home");
  auto home = Group(u"home");
  auto work = Group(u"work");
  // The second round starts where the first ended: ann moves from home to work and stays, then
  // goes from work to home and is sent back to work.
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "accepted");
    journal_.clear();
    auto from = ann->Group();
    auto to = from == home ? work : home;
    account_->MoveContact(to->Login(), ann);
    EXPECT_EQ(ann->Group(), from);  // nothing before the request goes out
    auto sent = Flush();
    ASSERT_EQ(sent.size(), 1u);
    auto data = DataOf(sent[0]);
    EXPECT_EQ(TextAt(sent[0], kGuiRequestType), u"gui_request_type_move_contact");
    EXPECT_EQ(TextAt(data, u"operation_contact_srcgroup"), from->Login());
    EXPECT_EQ(TextAt(data, u"operation_contact_destgroup"), to->Login());
    EXPECT_EQ(ann->Group(), to);
    // The event names the group she left, although her own group is already the new one. A
    // listener thus gets the old place from the event and the new one from the contact.
    EXPECT_EQ(journal_, std::vector<std::string>{"update 6 ann group " + from->Login().ToUtf8()});
    Answer(sent[0], refused);
    if (refused) {
      EXPECT_EQ(ann->Group(), from);
      // Moving back is reported as a move of its own, so the group left is now the refused
      // destination. In the refused round the lines are "update 6 ann group work" and then "update
      // 6 ann group home".
      EXPECT_EQ(journal_.back(), "update 6 ann group " + to->Login().ToUtf8());
      EXPECT_EQ(journal_.size(), 2u);
    } else {
      EXPECT_EQ(ann->Group(), to);
      EXPECT_EQ(journal_.size(), 1u);
    }
    // The contact's own group and the tree's index are two records of the same fact, and must
    // agree after success and refusal alike.
    EXPECT_EQ(account_->GetContacts()->FindGroupOfContact(ann), ann->Group());
  }
}

TEST_F(AccountOperationsTest, AddGroupIsOptimisticAndARefusalTakesItAway) {
  Group(u"home");
  account_->AddGroup(u"home");  // exists: nothing
  EXPECT_TRUE(Flush().empty());

  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "accepted");
    journal_.clear();
    // Each round needs its own name: the group accepted in the first round stays in the tree, and
    // adding an existing group sends nothing.
    const char16_t* name = refused ? u"bad" : u"good";
    account_->AddGroup(name);
    auto sent = Flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(TextAt(DataOf(sent[0]), u"operation_group_type"), u"operation_group_add");
    // The group is already in the tree before any answer. It is kept here so that the check after
    // success can tell that the answer did not replace it with another object.
    auto group = account_->GetContacts()->FindGroup(name);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->Nick(), String(name));
    EXPECT_EQ(group->IM(), account_);
    EXPECT_EQ(journal_, std::vector<std::string>{"update 2 group " + String(name).ToUtf8()});
    Answer(sent[0], refused);
    if (refused) {
      EXPECT_EQ(account_->GetContacts()->FindGroup(name), nullptr);
      // Taking the group away again is announced as an ordinary group removal, type 3 after the
      // type 2 of the start.
      EXPECT_EQ(journal_.back(), "update 3 group bad");
    } else {
      EXPECT_EQ(account_->GetContacts()->FindGroup(name), group);
      EXPECT_EQ(journal_.size(), 1u);
    }
  }
}

// No contact or group is made through the rig first, since the account must begin without a tree.
// The request is left unanswered, so the tree and the group cannot depend on the server's reply.
TEST_F(AccountOperationsTest, AddGroupBeforeTheFirstContactListMakesOne) {
  EXPECT_FALSE(account_->HasContactsTree());
  account_->AddGroup(u"first");
  Flush();
  ASSERT_TRUE(account_->HasContactsTree());
  EXPECT_TRUE(account_->GetContacts()->FindGroup(u"first"));
}

TEST_F(AccountOperationsTest, SuggestionsWithAndWithoutTheirList) {
  auto suggest_group = platform::make<CGroup>(kSuggestGroupId);
  // The group must be in the suggestion tree beforehand, because the update expected after each
  // successful answer names it.
  account_->GetSuggestContacts()->AddGroup(suggest_group);
  for (bool with_list : {true, false}) {
    SCOPED_TRACE(with_list ? "with contacts_suggest" : "without");
    journal_.clear();
    account_->suggest_lists.clear();
    account_->RequestSuggestions();
    auto sent = Flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(TextAt(sent[0], kGuiRequestType), u"gui_request_type_get_suggestions");
    EXPECT_EQ(platform::unbox<std::int32_t>(DataOf(sent[0])->GetValue(u"contacts_suggest_number")), 21);
    auto answer = platform::make<CValueContainer>();
    auto inner = platform::make<CValueContainer>();
    // The list lies two levels down: the answer holds "contacts_suggest", which holds one
    // container under the suggestion group's id. Only that innermost container is handed to the
    // account.
    if (with_list) {
      auto suggestions = platform::make<CValueContainer>();
      suggestions->SetValue(kSuggestGroupId, inner);
      answer->SetValue(u"contacts_suggest", suggestions);
    }
    Answer(sent[0], false, answer);
    if (with_list) {
      EXPECT_EQ(account_->suggest_lists, std::vector<Container>{inner});
    } else {
      EXPECT_TRUE(account_->suggest_lists.empty());
    }
    // The group update comes after every successful answer, even one without a list, so a listener
    // learns that the request has ended.
    EXPECT_EQ(journal_, std::vector<std::string>{"update 2 group " + String(kSuggestGroupId).ToUtf8()});
  }
  // A refusal changes nothing.
  journal_.clear();
  account_->RequestSuggestions();
  Answer(Flush()[0], true);
  EXPECT_TRUE(journal_.empty());
  // A refused request for suggestions stays silent: no event and no message box.
  EXPECT_FALSE(MessageDialog::Showing());
}

TEST_F(AccountOperationsTest, GroupChatRequestsCarryTheDraftAndTheLogins) {
  auto ann = Contact(u"ann", u"home");
  auto bob = Contact(u"bob", u"home");
  auto draft = account_->CreateContact();
  draft->Nick(u"Weekend");
  draft->MultichatOwner(true);
  // Bob is added before ann on purpose of the check below: the request must keep the order of
  // adding, which sorting by login would reverse.
  draft->MultichatContacts()->AddContact(bob);
  draft->MultichatContacts()->AddContact(ann);
  account_->CreateMultichat(draft);
  auto chat = account_->CreateContact();
  chat->Login(u"chat@conference");
  account_->AddMultichatContacts(chat, {u"cid", u"dan"});
  // An empty list still sends a request, unlike the moves above that are dropped.
  account_->RemoveMultichatContacts(chat, {});
  auto sent = Flush();
  ASSERT_EQ(sent.size(), 3u);
  // Reads the logins in list order with the list's own First and Next cursor. A missing list gives
  // an empty result, so the check on the third request accepts either no list or an empty one.
  const auto logins = [](const Container& data) {
    std::vector<std::string> out;
    auto list = platform::as<CObjectsCustomList>(data->GetValue(u"multichat_contacts"));
    for (auto item = list ? list->First() : nullptr; item; item = list->Next()) {
      out.push_back(platform::unbox<String>(item).ToUtf8());
    }
    return out;
  };
  EXPECT_EQ(TextAt(sent[0], kGuiRequestType), u"gui_request_type_multichat_create");
  EXPECT_EQ(logins(DataOf(sent[0])), (std::vector<std::string>{"bob", "ann"}));
  EXPECT_EQ(TextAt(DataOf(sent[0]), u"multichat_name"), u"Weekend");
  EXPECT_TRUE(platform::unbox<bool>(DataOf(sent[0])->GetValue(u"multichat_owner")));
  EXPECT_EQ(TextAt(sent[1], kGuiRequestType), u"gui_request_type_multichat_add_contacts");
  EXPECT_EQ(logins(DataOf(sent[1])), (std::vector<std::string>{"cid", "dan"}));
  EXPECT_EQ(TextAt(DataOf(sent[1]), u"multichat_login"), u"chat@conference");
  EXPECT_EQ(TextAt(sent[2], kGuiRequestType), u"gui_request_type_multichat_remove_contacts");
  EXPECT_EQ(logins(DataOf(sent[2])), std::vector<std::string>{});
  // Every request must carry the login data of the account it belongs to, whatever its type.
  for (const auto& s : sent) {
    EXPECT_EQ(TextAt(platform::as<CValueContainer>(DataOf(s)->GetValue(u"im_login_data")), u"login"), u"me@velkin.net");
  }
}

}  // namespace
