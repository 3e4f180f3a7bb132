// The contact list end to end: a Velkin and a Tazu account signed in
// through the session factories of the real core, their sessions' contact
// lists reported to the real GUI dispatcher, and the list built from what
// arrived, in groups and as whole lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/contactlist/contacts_list.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "GUI/model/status.h"
#include "GUI/settings/settings.h"
#include "GUI/main/active_pages.h"
#include "core/dispatcher/logins/tazu_login.h"
#include "core/model/cl_contact.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/gui_end_to_end.h"

namespace contacts_list_end_to_end_test {
namespace {

using platform::Ref;
using Texts = std::vector<std::string>;

class ContactsListEndToEndTest : public ::testing::Test {
 protected:
  ~ContactsListEndToEndTest() override {
    if (list_) list_->Clear();
    list_ = nullptr;
    rig_.Settle();
  }

  // On the session's own thread: a group of that key with online contacts.
  void AddGroup(const std::shared_ptr<container_test::TestSession>& session, const char16_t* key,
                std::vector<const char16_t*> logins) {
    rig_.OnRoot([&] {
      auto group = session->FindGroup(XOBRA_CString(key));
      if (!group) {
        group = std::make_shared<XOBRA_CCLGroup>();
        group->SetLogin(XOBRA_CString(key));
        group->SetNick(XOBRA_CString(key));
        session->AddGroupToTree(group);
      }
      for (const char16_t* login : logins) {
        auto contact = session->CreateContact(session->CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
        contact->SetLogin(XOBRA_CString(login));
        session->AddContactToTree(contact, group);
      }
    });
  }

  // ann on Velkin and bob on Tazu, each with a temporary group, ann with
  // "Friends" and "Old" and bob with "Work"; both lists reported.
  void SignInBoth() {
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin");
    // The core signs the active login in; the second account's session is
    // made by the Tazu session factory in the same way, and the core reports
    // both sessions to the GUI.
    rig_.AddTazuAccount(u"123");
    auto ann = rig_.Session(u"ann", u"velkin");
    auto bob = rig_.Session(u"123", u"tazu");
    ASSERT_TRUE(ann);
    ASSERT_TRUE(bob);
    AddGroup(ann, u"Friends", {u"carl", u"dora"});
    AddGroup(ann, u"Old", {u"olga"});
    AddGroup(ann, GUI::kTemporaryGroupId, {u"tim"});
    AddGroup(bob, u"Work", {u"walt"});
    AddGroup(bob, GUI::kTemporaryGroupId, {u"tess"});
    list_ = platform::make<GUI::ContactsList>();
    rig_.ReportContactList(ann);
    rig_.ReportContactList(bob);
    rig_.Settle();
    ann_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    bob_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"123", u"tazu");
    ASSERT_TRUE(ann_);
    ASSERT_TRUE(bob_);
  }

  Texts Shown() const {
    Texts out;
    for (const auto& item : *list_->ShownRows()) {
      if (auto c = platform::as<GUI::CContactDataItem>(item)) {
        out.push_back(c->Contact()->Login().ToUtf8());
      } else {
        auto header = platform::as<GUI::CGroupDataItem>(item);
        out.push_back("[" + header->Group()->Nick().ToUtf8() + " " + header->VisibleSize().ToUtf8() + "]");
      }
    }
    return out;
  }

  velkin_test::GuiEndToEnd rig_;
  platform::xaml::testing::XamlTestDriver driver_;
  Ref<GUI::ContactsList> list_;
  Ref<GUI::CBaseIM> ann_, bob_;
};

TEST_F(ContactsListEndToEndTest, SessionsListsReachTheViewInGroupedOrder) {
  SignInBoth();
  ASSERT_TRUE(list_->ShownRows());
  // The list was rebuilt when the lists arrived; the groups are the
  // accounts' own, in container order, each temporary group under its own
  // header.
  rig_.Gui().GetSettings()->ShowInGroups(true);
  // A group being deleted goes; the suggestions come last.
  ann_->GetContacts()->FindGroup(u"Old")->IsAwaitForDeleting(true);
  auto suggest = platform::make<GUI::CGroup>(GUI::kSuggestGroupId);
  suggest->Nick(u"Suggested");
  suggest->IM(ann_);
  ann_->GetContacts()->AddGroup(suggest);
  auto sam = ann_->CreateContact();
  sam->Login(u"sam");
  sam->Status(ann_->CreateStatus(GUI::kStatusOnline, 1));
  ann_->GetContacts()->SetContact(GUI::kSuggestGroupId, sam);
  list_->Rebuild();
  const Texts shown = Shown();
  auto at = [&](const std::string& text) {
    return static_cast<std::size_t>(std::find(shown.begin(), shown.end(), text) - shown.begin());
  };
  EXPECT_EQ(at("[Old (0/1)]"), shown.size());
  EXPECT_EQ(at("olga"), shown.size());
  ASSERT_LT(at("[Friends (2/2)]"), shown.size());
  ASSERT_LT(at("[Work (1/1)]"), shown.size());
  ASSERT_LT(at("[Suggested (1/1)]"), shown.size());
  // ann's sections, suggestions last, then bob's.
  EXPECT_LT(at("[Friends (2/2)]"), at("[Suggested (1/1)]"));
  EXPECT_LT(at("[Suggested (1/1)]"), at("[Work (1/1)]"));
  EXPECT_EQ(at("sam"), at("[Suggested (1/1)]") + 1);
  EXPECT_EQ(at("walt"), at("[Work (1/1)]") + 1);
  // Both temporary groups show, each under its own header.
  std::size_t temporary = 0;
  for (const auto& item : *list_->ShownRows()) {
    auto header = platform::as<GUI::CGroupDataItem>(item);
    if (header && header->Group()->Login() == GUI::kTemporaryGroupId) ++temporary;
  }
  EXPECT_EQ(temporary, 2u);
  EXPECT_LT(at("tim"), at("[Work (1/1)]"));
  EXPECT_GT(at("tess"), at("[Suggested (1/1)]"));
}

TEST_F(ContactsListEndToEndTest, WholeListModeShowsEachAccountWithItsOwnCounts) {
  SignInBoth();
  rig_.Gui().GetSettings()->ShowInGroups(false);
  // The main screen raises this after the setting changed.
  rig_.Gui().GetNotificationManager()->ContactListUpdate.invoke(rig_.Gui().GetNotificationManager(), nullptr);
  rig_.Settle();
  const Texts shown = Shown();
  ASSERT_EQ(shown.size(), 8u) << ::testing::PrintToString(shown);
  EXPECT_EQ(shown[0], "[All contacts (4/4)]");
  EXPECT_EQ(shown[5], "[All contacts (2/2)]");
  Texts ann(shown.begin() + 1, shown.begin() + 5);
  Texts bob(shown.begin() + 6, shown.end());
  std::sort(ann.begin(), ann.end());
  std::sort(bob.begin(), bob.end());
  EXPECT_EQ(ann, (Texts{"carl", "dora", "olga", "tim"}));
  EXPECT_EQ(bob, (Texts{"tess", "walt"}));
}


// A row dropped on another group's header asks the session to move the
// contact; the account moves it at once (code 6: the row in its new
// section) and back when the session refuses.
TEST_F(ContactsListEndToEndTest, ARowDroppedOnAnotherGroupsHeaderMovesTheContact) {
  SignInBoth();
  rig_.Gui().GetSettings()->ShowInGroups(true);
  driver_.SetWindowSize(400, 900);
  rig_.Gui().GetActivePages()->GetRootFrame()->Content(list_);
  list_->Rebuild();
  rig_.Settle();
  auto session = rig_.Session(u"ann", u"velkin");
  auto carl = ann_->GetContacts()->FindContact(u"carl");
  auto old = ann_->GetContacts()->FindGroup(u"Old");
  ASSERT_TRUE(carl && old);
  // The test session's groups carry no network; a Velkin list's groups are
  // Velkin's, which is what lets a contact move into them.
  old->Service(XOBRA_CCLContact::kServiceVelkin);
  ann_->GetContacts()->FindGroup(u"Friends")->Service(XOBRA_CCLContact::kServiceVelkin);
  auto header_of = [&](const Ref<GUI::CGroup>& group) {
    return platform::as<GUI::CGroupDataItem>(list_->ShownRows()->Find(GUI::CGroupDataItem::GetGroupKey(group)));
  };
  auto group_of_carl = [&]() -> std::string {
    const Texts shown = Shown();
    auto at = std::find(shown.begin(), shown.end(), "carl");
    if (at == shown.end()) return "";
    for (auto it = std::make_reverse_iterator(at); it != shown.rend(); ++it) {
      if (!it->empty() && (*it)[0] == '[') return *it;
    }
    return "";
  };
  ASSERT_EQ(group_of_carl(), "[Friends (2/2)]");
  struct Case {
    const char* name;
    std::int32_t code;
    const char16_t* target;
    const char* group;
  };
  // Into "Old", accepted; then into "Friends", refused: back in "Old".
  for (const Case c : {Case{"accepted", 0, u"Old", "[Old (2/2)]"}, Case{"refused", 7, u"Friends", "[Old (2/2)]"}}) {
    SCOPED_TRACE(c.name);
    session->AnswerWith("MoveContact", {c.code, {}, {}, {}});
    auto row = platform::as<GUI::CContactDataItem>(list_->ShownRows()->Find(GUI::CContactDataItem::GetContactKey(carl)));
    ASSERT_TRUE(row && row->ViewItem());
    auto start = driver_.DragItem(list_->mpContactsListControl, row->ViewItem());
    ASSERT_TRUE(start && !start->Cancel());
    auto target = header_of(ann_->GetContacts()->FindGroup(c.target));
    ASSERT_TRUE(target && target->ViewItem());
    driver_.DropOn(list_->mpContactsListControl, target->ViewItem(), start);
    EXPECT_FALSE(list_->IsDragInProgress());
    rig_.Settle();
    ASSERT_TRUE(session->Record<XOBRA_CContactOperationData>("MoveContact"));
    EXPECT_EQ(group_of_carl(), c.group);
  }
}

}  // namespace
}  // namespace contacts_list_end_to_end_test
