// The group-chat requests: their keys (written out by hand), how a create,
// add or remove answer changes the account model, their failures, dialogs,
// cancels and time-outs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/contact_operation_requests.h"
#include "GUI/app/multichat_requests.h"
#include "GUI/contact/big_avatar_args.h"
#include "GUI/contactlist/contacts_list.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "GUI/search/small_avatar_args.h"
#include "platform/core/box.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/GUI/model/model_test_times.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using platform::Ref;
using platform::String;
using platform::ui::popups::MessageDialog;
using Container = Ref<CValueContainer>;
using model_test::MakeAnswer;
using model_test::TextAt;
using Logins = std::vector<String>;

using model_test::kSecond;

// Runs the group-chat requests against a test GUI with a live account, its contact tree and the
// main screen's contact list. A test sends a request, answers it by id with or without an error,
// and then looks at the places where the result shows: the tree and the chat's member list, the
// update notifications, the events and the message dialog. Requests do not keep their account or
// chat alive, so a test must hold both for as long as they are needed, and several drop them on
// purpose. Member lists are compared through a helper that gives a marker when there is no list,
// which keeps an absent list apart from an empty one.
std::vector<std::string> ListOf(const Container& data) {
  std::vector<std::string> out;
  auto list = platform::as<CObjectsCustomList>(data->GetValue(u"multichat_contacts"));
  if (!list) return {"<no list>"};
  for (auto item = list->First(); item; item = list->Next()) out.push_back(platform::unbox<String>(item).ToUtf8());
  return out;
}

class MultichatRequestsTest : public model_test::GuiRequestRig {
 protected:
  MultichatRequestsTest() {
    // The dialog texts and the group name are fixed here, so the tests can compare whole
    // sentences. The requests add the quoted chat name and the full stop themselves.
    strings_.Write("en-US", {{"CreateMultichatFailedMessage", "Could not create the chat"},
                             {"AddContactsMultichatFailedMessage", "Could not add people to"},
                             {"CloseErrorMessageButtonText", "Close"},
                             {"ContactList_GroupMultichats", "Group chats"}});
    // Keeps each update, so a test can check how many were sent and that a failed request sent
    // none.
    hub_->ContactListUpdate.add([this](const Ref<platform::Object>&, const Ref<CContactListUpdateArgs>& a) {
      updates_.push_back(a);
    });
    // Held by the fixture, because the handler that ShowList connects keeps only a weak reference
    // to the list.
    list_ = ShowList();
  }

  // A contact of the account's list in group "friends".
  Ref<CContact> Friend(const char16_t* login) {
    auto tree = account_->GetContacts();
    // The group is made on the first call and shared afterwards, so several friends end up in the
    // same "friends" group.
    if (!tree->FindGroup(u"friends")) {
      auto g = platform::make<CGroup>(u"friends");
      g->IM(account_);
      tree->AddGroup(g);
    }
    auto c = account_->CreateContact();
    c->Login(login);
    // Real contacts are online, which tells them apart from the placeholders with status 0 that a
    // create request makes for unknown logins.
    c->Status(account_->CreateStatus(kStatusOnline, 1));
    tree->SetContact(u"friends", c);
    return c;
  }
  // The main screen's contact list, its views packaged beside the test's
  // texts; a contact that enters the list gets its row at once (as the
  // list's section update places it).
  Ref<ContactsList> ShowList() {
    const auto views = strings_.Root() / "Controls" / "ContactList";
    std::filesystem::create_directories(views);
    for (const char* view : {"ContactsList.xaml", "ActiveChatTopBlockControl.xaml"}) {
      // Overwriting keeps the copy from failing if the file is already in the target folder.
      std::filesystem::copy_file(std::filesystem::path(VELKIN_SOURCE_DIR) / "GUI/views/Controls/ContactList" / view,
                                 views / view, std::filesystem::copy_options::overwrite_existing);
    }
    // Made after the view files are in place and kept in a member, so it is still there while the
    // list is in use.
    app_ = platform::make<App>(nullptr);
    auto list = gui_->GetMainControl()->GetContactsList();
    list->Rebuild();
    // The hub stores the handler for as long as it likes. Capturing the list strongly would keep
    // it alive through the hub, so the handler resolves a weak reference and does nothing once the
    // list is gone.
    platform::WeakRef<ContactsList> weak(list);
    hub_->ContactListUpdate.add([weak](const Ref<platform::Object>&, const Ref<CContactListUpdateArgs>& a) {
      auto l = weak.Resolve();
      // Updates that name no contact have no row to add.
      if (!l || !a || !a->Contact()) return;
      auto row = platform::make<CContactDataItem>();
      row->Contact(a->Contact());
      l->ShownRows()->Append(row);
    });
    return list;
  }
  // The contact of the list's selected row, or null.
  static Ref<CContact> Selected(const Ref<ContactsList>& list) {
    auto row = platform::as<CContactDataItem>(list->mpContactsListControl->SelectedTemplatedItem());
    // Gives null both when nothing is selected and when the selected item is not a contact row.
    return row ? row->Contact() : nullptr;
  }

  // Puts the group for chats into the account beforehand. The test for an account without one
  // leaves this out and expects the request to make the group.
  Ref<CGroup> AddChatsGroup() {
    auto g = platform::make<CGroup>(kMultichatGroupId);
    g->IM(account_);
    account_->GetContacts()->AddGroup(g);
    return g;
  }
  // Builds a chat that is in no group and has no account yet; callers set IM themselves. Since the
  // contact tree does not hold it, the returned reference may be the only one, and dropping it
  // makes the chat disappear.
  Ref<CContact> Chat(const char16_t* login, const Logins& members) {
    auto chat = account_->CreateContact();
    chat->Login(login);
    chat->Nick(u"Weekend");
    chat->IsMultichat(true);
    // Members are looked up by login in the account, so each has to be created with Friend first.
    for (const auto& m : members) chat->MultichatContacts()->AddContact(account_->GetContacts()->FindContact(m));
    return chat;
  }

  // gui_ comes from the base class, so it exists before this initialiser runs, and the hub is
  // ready when the constructor connects its handlers.
  Ref<CGUINotificationManager> hub_ = gui_->GetNotificationManager();
  Ref<App> app_;
  Ref<ContactsList> list_;
  std::vector<Ref<CContactListUpdateArgs>> updates_;
  Ref<CBaseIM> account_ = model_test::VelkinAccount(u"me@velkin.net");
};

TEST_F(MultichatRequestsTest, EachRequestWritesItsKeys) {
  auto chat = Chat(u"chat-1@conference", {});
  chat->IM(account_);
  struct Case {
    const char* name;
    Ref<CGUIBaseRequest> request;
    const char16_t* type;
    std::vector<std::pair<const char16_t*, const char16_t*>> strings;
    std::vector<std::string> list;  // "multichat_contacts", when present
    // The exact number of keys in the data, the account's login included. Create, for example, has
    // 4: the name, the owner flag, the contacts and the login. An unexpected extra key fails the
    // count.
    std::uint32_t keys;
  };
  auto members = platform::make<MultichatContactsRequest>();
  members->Multichat(chat);
  auto create = platform::make<MultichatCreateRequest>();
  create->Name(u"Weekend");
  create->Owner(true);
  create->Contacts({u"a", u"b"});
  create->IM(account_);
  auto add = platform::make<MultichatAddContactRequest>();
  add->IM(account_);
  add->Multichat(chat);
  add->Contacts({u"c"});
  // No contacts are set on purpose: the container must still carry a list, only an empty one.
  auto remove = platform::make<MultichatRemoveContactsRequest>();
  remove->IM(account_);
  remove->Multichat(chat);
  const std::vector<Case> cases = {
      {"members", members, u"gui_request_type_multichat_contacts", {{u"operation_contact_target", u"chat-1@conference"}}, {}, 2},
      {"create", create, u"gui_request_type_multichat_create", {{u"multichat_name", u"Weekend"}}, {"a", "b"}, 4},
      {"add", add, u"gui_request_type_multichat_add_contacts", {{u"multichat_login", u"chat-1@conference"}}, {"c"}, 3},
      {"remove (none: leave)", remove, u"gui_request_type_multichat_remove_contacts",
       {{u"multichat_login", u"chat-1@conference"}}, {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int started = 0;
    c.request->Started.add([&](const Ref<platform::Object>&, const Ref<platform::Object>& arg) {
      // Started carries no argument for any of the four requests.
      EXPECT_EQ(arg, nullptr);
      ++started;
    });
    auto sent = Send(c.request);
    ASSERT_TRUE(sent);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(platform::unbox<platform::Guid>(sent->GetValue(kGuiRequestId)), c.request->Id());
    EXPECT_EQ(TextAt(sent, kGuiRequestType), String(c.type));
    auto data = platform::as<CValueContainer>(sent->GetValue(kGuiRequestData));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetCount(), c.keys);
    for (const auto& [key, value] : c.strings) EXPECT_EQ(TextAt(data, key), String(value));
    // The members request has just 2 keys, its target and the login, and so no contact list. The
    // larger ones must have one, and for the leave case ListOf has to return nothing rather than
    // "<no list>".
    if (c.keys > 2) {
      EXPECT_EQ(ListOf(data), c.list);
    }
    auto login = platform::as<CValueContainer>(data->GetValue(u"im_login_data"));
    ASSERT_TRUE(login);
    EXPECT_EQ(TextAt(login, u"login"), u"me@velkin.net");
    EXPECT_EQ(TextAt(login, u"protocol"), u"velkin");
  }
  // Index 1 is the create request, since the cases are sent in table order. The owner flag is
  // checked apart because the table compares only strings.
  auto data = platform::as<CValueContainer>(gui_->root.Of("OnGuiRequest")[1]->GetValue(kGuiRequestData));
  EXPECT_EQ(platform::unbox<bool>(data->GetValue(u"multichat_owner")), true);
}

TEST_F(MultichatRequestsTest, CreateBuildsTheChatWithMembersAndPlaceholders) {
  auto chats = AddChatsGroup();
  auto ann = Friend(u"ann");
  auto create = platform::make<MultichatCreateRequest>();
  create->Name(u"Weekend");
  create->Owner(true);
  // One login the account knows and one it does not, to exercise both ways a member is found.
  create->Contacts({u"ann", u"stranger"});
  create->IM(account_);
  int events = 0;
  create->Succeeded.add([&](auto&&...) { ++events; });
  create->Failed.add([&](auto&&...) { ++events; });
  Send(create);
  auto answer = MakeAnswer(create->Id(), false);
  answer->SetValue(u"multichat_login", platform::box(String(u"chat-7@conference")));
  answer->SetValue(u"contact_avatar", platform::box(String(u"http://example.invalid/a.png")));
  answer->SetValue(u"contact_avatar_big", platform::box(String(u"http://example.invalid/b.png")));
  Answer(answer);

  // A successful create raises neither event; its result shows only in the model, the update and
  // the selection.
  EXPECT_EQ(events, 0);
  auto chat = account_->GetContacts()->FindContact(u"chat-7@conference");
  ASSERT_TRUE(chat);
  // The group and the account's whole tree give back the same object, not two copies.
  EXPECT_EQ(chats->FindContact(u"chat-7@conference"), chat);
  EXPECT_EQ(chat->Group(), chats);
  EXPECT_EQ(chat->IM(), account_);
  EXPECT_TRUE(chat->IsMultichat());
  EXPECT_TRUE(chat->MultichatOwner());
  EXPECT_EQ(chat->Nick(), u"Weekend");
  EXPECT_EQ(chat->Status()->Id(), kStatusOnline);
  // The chat gets the packaged group picture although the answer brought avatar addresses of its
  // own.
  EXPECT_EQ(chat->AvatarUrl(), u"ms-appx:///Resources/ContactList/velkin/avatar_conf.png");
  EXPECT_EQ(chat->AvatarBigUrl(), u"ms-appx:///Resources/ContactList/velkin/avatar_conf_big.png");
  EXPECT_EQ(chat->SmallAvatarParams()->AvatarUrl(), chat->AvatarUrl());
  // The default picture equals the shown one, so the small avatar falls back to the same group
  // picture.
  EXPECT_EQ(chat->SmallAvatarParams()->DefaultAvatarUrl(), chat->AvatarUrl());
  EXPECT_EQ(chat->BigAvatarParams()->AvatarUrl(), chat->AvatarBigUrl());
  EXPECT_EQ(chat->BigAvatarParams()->BigAvatarUrl(), chat->AvatarBigUrl());
  // The answer's avatars stay on the request.
  EXPECT_EQ(create->ContactAvatar(), u"http://example.invalid/a.png");
  EXPECT_EQ(create->ContactAvatarBig(), u"http://example.invalid/b.png");

  auto members = chat->MultichatContacts();
  ASSERT_EQ(members->GetContactCount(), 2);
  // The member list refers to the account's own contact object, so ann's state is shared and not
  // copied.
  EXPECT_EQ(members->FindContact(u"ann"), ann);
  auto placeholder = members->FindContact(u"stranger");
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->Status()->Id(), 0);
  EXPECT_EQ(account_->GetContacts()->FindContact(u"stranger"), nullptr);  // not in the contact list
  EXPECT_EQ(ann->Group()->Login(), u"friends");                          // a member keeps its group

  ASSERT_EQ(updates_.size(), 1u);
  EXPECT_EQ(updates_[0]->UpdateType(), 1);
  EXPECT_EQ(updates_[0]->Contact(), chat);
  // The update must come before the selection: the fixture's handler adds the chat's row on that
  // update, and Selected can only report a row that exists.
  EXPECT_EQ(Selected(list_), chat);
}

TEST_F(MultichatRequestsTest, CreateWithoutMembersGivesAnEmptyMemberList) {
  AddChatsGroup();
  auto create = platform::make<MultichatCreateRequest>();
  create->IM(account_);
  auto sent = Send(create);
  // An empty vector, not the "<no list>" marker: the key is written even when nobody was chosen.
  EXPECT_EQ(ListOf(platform::as<CValueContainer>(sent->GetValue(kGuiRequestData))), std::vector<std::string>{});
  auto answer = MakeAnswer(create->Id(), false);
  // The login is the one thing the answer adds here; avatars and a chat name are missing and the
  // chat is still made.
  answer->SetValue(u"multichat_login", platform::box(String(u"c")));
  Answer(answer);
  auto chat = account_->GetContacts()->FindContact(u"c");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->MultichatContacts()->GetContactCount(), 0);
}

TEST_F(MultichatRequestsTest, CreateFailureAndTheCasesThatDoNothing) {
  // An error: Failed, the dialog, nothing made; the login is still read.
  AddChatsGroup();
  auto create = platform::make<MultichatCreateRequest>();
  create->Name(u"Weekend");
  create->IM(account_);
  std::vector<Ref<platform::Object>> failed;
  create->Failed.add([&](const Ref<platform::Object>&, const Ref<platform::Object>& a) { failed.push_back(a); });
  Send(create);
  auto answer = MakeAnswer(create->Id(), true);
  answer->SetValue(u"multichat_login", platform::box(String(u"chat-9")));
  answer->SetValue(u"contact_avatar", platform::box<std::int32_t>(5));  // not a string: empty
  Answer(answer);
  ASSERT_EQ(failed.size(), 1u);
  // The failure passes no argument, unlike the members request, which names its chat.
  EXPECT_EQ(failed[0], nullptr);
  // The answer's fields are read before the error is acted on, so the login is on the request even
  // though no chat was made from it.
  EXPECT_EQ(create->MultichatLogin(), u"chat-9");
  EXPECT_TRUE(create->ContactAvatar().IsEmpty());
  EXPECT_EQ(account_->GetContacts()->FindContact(u"chat-9"), nullptr);
  ASSERT_TRUE(MessageDialog::Showing());
  // The text is put together from the table entry, a space, the name in quotes and a full stop.
  EXPECT_EQ(MessageDialog::Showing()->Content(), u"Could not create the chat \"Weekend\".");
  EXPECT_EQ(MessageDialog::Showing()->Commands()->Size(), 1u);
  EXPECT_EQ(MessageDialog::Showing()->Commands()->GetAt(0)->Label(), u"Close");
  // Closes the dialog so that the next check of Showing sees only a dialog raised after this
  // point.
  MessageDialog::Dismiss();

  // A success without a login: a failure, with the dialog; nothing made.
  for (bool has_key : {false, true}) {
    auto nameless = platform::make<MultichatCreateRequest>();
    nameless->Name(u"Trip");
    nameless->IM(account_);
    int nameless_failed = 0;
    nameless->Failed.add([&](auto&&...) { ++nameless_failed; });
    Send(nameless);
    answer = MakeAnswer(nameless->Id(), false);
    // Covers both ways the login can be missing: the key left out, and the key present with an
    // empty string.
    if (has_key) answer->SetValue(u"multichat_login", platform::box(String()));
    Answer(answer);
    EXPECT_EQ(nameless_failed, 1);
    // Makes sure no chat with an empty login slipped into the tree.
    EXPECT_EQ(account_->GetContacts()->FindContact(u""), nullptr);
    ASSERT_TRUE(MessageDialog::Showing());
    EXPECT_EQ(MessageDialog::Showing()->Content(), u"Could not create the chat \"Trip\".");
    MessageDialog::Dismiss();
  }
  // One check for all the failures above: none of them announced a contact.
  EXPECT_TRUE(updates_.empty());

  // The account gone: nothing at all, also for an error.
  auto gone = platform::make<MultichatCreateRequest>();
  {
    // The only strong reference to this account; it ends with the block, and the request is left
    // without an account.
    auto temp = model_test::VelkinAccount(u"temp");
    gone->IM(temp);
  }
  int raised = 0;
  gone->Failed.add([&](auto&&...) { ++raised; });
  Send(gone);
  // Marked as an error, because an error would otherwise raise Failed and show the dialog. With
  // the account gone, both stay away.
  Answer(MakeAnswer(gone->Id(), true));
  EXPECT_EQ(raised, 0);
  EXPECT_TRUE(updates_.empty());
  EXPECT_FALSE(MessageDialog::Showing());
}

TEST_F(MultichatRequestsTest, AnAccountWithoutGroupChatsGetsTheirGroupForTheNewChat) {
  // A second account that never went through AddChatsGroup, so the request has to make the group
  // itself.
  auto other = model_test::TazuAccount();
  auto create = platform::make<MultichatCreateRequest>();
  create->Name(u"Weekend");
  create->IM(other);
  Send(create);
  auto answer = MakeAnswer(create->Id(), false);
  answer->SetValue(u"multichat_login", platform::box(String(u"chat-10")));
  Answer(answer);
  auto chats = other->GetSpecialGroup();
  ASSERT_TRUE(chats);
  EXPECT_EQ(chats->Login(), kMultichatGroupId);
  // The new group's visible name comes from the string table, while its login is the fixed
  // kMultichatGroupId.
  EXPECT_EQ(chats->Nick(), u"Group chats");
  EXPECT_EQ(chats->IM(), other);
  auto chat = other->GetContacts()->FindContact(u"chat-10");
  ASSERT_TRUE(chat);
  // The chat is placed in the group just made, and the count below shows it is the only one there.
  EXPECT_EQ(chat->Group(), chats);
  EXPECT_EQ(chats->GetContactCount(), 1);
  ASSERT_EQ(updates_.size(), 1u);
  EXPECT_EQ(updates_[0]->UpdateType(), 1);
  EXPECT_EQ(Selected(list_), chat);
}

// A request whose account or chat went before it was written: no Started, a
// container the core does not route, Failed only at the time-out.
TEST_F(MultichatRequestsTest, ATargetGoneBeforeWritingSendsNothingTheCoreRoutes) {
  auto live_chat = Chat(u"chat", {});
  live_chat->IM(account_);
  // The chat lives only inside the lambda, because Chat adds it to no group. What comes back is a
  // weak reference that already resolves to null.
  auto gone_chat = [this] {
    auto c = Chat(u"gone", {});
    c->IM(account_);
    return platform::WeakRef<CContact>(c);
  };
  // The reverse case: the chat itself stays alive, but the account it points to ends with the
  // block below.
  auto orphan_chat = account_->CreateContact();  // its account goes
  {
    auto temp = model_test::VelkinAccount(u"temp");
    orphan_chat->IM(temp);
  }
  // Each request is made when its case runs: its 60 s count from then.
  struct Case {
    const char* name;
    // A function rather than a finished request, because each case moves the clock on by 61
    // seconds and would use up the time of requests made earlier.
    std::function<Ref<CGUIBaseRequest>()> make;
    Ref<platform::Object> failed_with;  // the members request names its chat
  };
  const Case cases[] = {
      {"members, the chat gone",
       [&] {
         auto r = platform::make<MultichatContactsRequest>();
         r->Multichat(gone_chat().Resolve());
         return Ref<CGUIBaseRequest>(r);
       }},
      {"members, the chat's account gone",
       [&] {
         auto r = platform::make<MultichatContactsRequest>();
         r->Multichat(orphan_chat);
         return Ref<CGUIBaseRequest>(r);
       },
       orphan_chat},
      {"create, the account gone",
       [] {
         auto r = platform::make<MultichatCreateRequest>();
         // The account is a temporary that ends with this statement, so the request returned below
         // has already lost it.
         r->IM(model_test::VelkinAccount(u"temp"));
         return Ref<CGUIBaseRequest>(r);
       }},
      {"add, the chat gone",
       [&] {
         auto r = platform::make<MultichatAddContactRequest>();
         r->IM(account_);
         r->Multichat(gone_chat().Resolve());
         return Ref<CGUIBaseRequest>(r);
       }},
      {"remove, the account gone",
       [&] {
         auto r = platform::make<MultichatRemoveContactsRequest>();
         r->IM(model_test::VelkinAccount(u"temp"));
         r->Multichat(live_chat);
         return Ref<CGUIBaseRequest>(r);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = c.make();
    int started = 0;
    std::vector<Ref<platform::Object>> failed;
    request->Started.add([&](auto&&...) { ++started; });
    request->Failed.add([&](const Ref<platform::Object>&, const Ref<platform::Object>& a) { failed.push_back(a); });
    // Containers from earlier cases stay in the record, so the checks compare against this count
    // and not against a fixed number.
    const auto before = gui_->root.Of("OnGuiRequest").size();
    Send(request);
    auto posted = gui_->root.Of("OnGuiRequest");
    ASSERT_EQ(posted.size(), before + 1);
    // Something is posted, but without a type or data, and Started is not raised.
    EXPECT_EQ(posted.back()->GetValue(kGuiRequestType), nullptr);
    EXPECT_EQ(posted.back()->GetValue(kGuiRequestData), nullptr);
    EXPECT_EQ(started, 0);
    // Stops one second short of the limit; the 2 seconds further down bring the total to 61 and
    // cross it. Together the two steps pin the time-out between 59 and 61 seconds.
    driver_.AdvanceClockTicks(59 * kSecond);
    EXPECT_TRUE(failed.empty());
    driver_.AdvanceClockTicks(2 * kSecond);
    // Exactly one failure is expected. Its argument is null except for the members request whose
    // chat still exists.
    EXPECT_EQ(failed, std::vector<Ref<platform::Object>>{c.failed_with});
    EXPECT_TRUE(request->IsCancelled());
    // The time-out itself posts nothing more, neither a repeat nor a cancel.
    EXPECT_EQ(gui_->root.Of("OnGuiRequest").size(), before + 1);
  }
  EXPECT_FALSE(MessageDialog::Showing());
  EXPECT_EQ(live_chat->MultichatContacts()->GetContactCount(), 0);
}

TEST_F(MultichatRequestsTest, AddJoinsKnownContactsOnceAndNotifiesPerLogin) {
  Friend(u"ann");
  auto bob = Friend(u"bob");
  auto chat = Chat(u"chat", {u"ann"});
  chat->IM(account_);
  ChangeRecorder changes(*chat);
  auto add = platform::make<MultichatAddContactRequest>();
  add->IM(account_);
  add->Multichat(chat);
  // Three different outcomes: ann is already a member, "unknown" is not in the account, and bob is
  // new. Only bob changes the list, so the count goes from 1 to 2.
  add->Contacts({u"ann", u"unknown", u"bob"});
  int events = 0;
  add->Succeeded.add([&](auto&&...) { ++events; });
  Send(add);
  Answer(MakeAnswer(add->Id(), false));
  EXPECT_EQ(events, 0);
  EXPECT_EQ(chat->MultichatContacts()->GetContactCount(), 2);
  EXPECT_EQ(chat->MultichatContacts()->FindContact(u"bob"), bob);
  // One change per login asked for, 3 in all, even for the two that added nobody.
  EXPECT_EQ(changes.Names(), (std::vector<std::string>{"MultichatContacts", "MultichatContacts", "MultichatContacts"}));

  // An error: Failed and the dialog naming the chat.
  auto refused = platform::make<MultichatAddContactRequest>();
  refused->IM(account_);
  refused->Multichat(chat);
  std::vector<Ref<platform::Object>> failed;
  refused->Failed.add([&](const Ref<platform::Object>&, const Ref<platform::Object>& a) { failed.push_back(a); });
  Send(refused);
  Answer(MakeAnswer(refused->Id(), true));
  EXPECT_EQ(failed, std::vector<Ref<platform::Object>>{nullptr});
  ASSERT_TRUE(MessageDialog::Showing());
  // The name in the dialog is the chat's nick, which Chat sets to "Weekend".
  EXPECT_EQ(MessageDialog::Showing()->Content(), u"Could not add people to \"Weekend\".");
  MessageDialog::Dismiss();

  // An error after the chat is gone: Failed, no dialog.
  auto late = platform::make<MultichatAddContactRequest>();
  late->IM(account_);
  auto temp = Chat(u"temp", {});
  late->Multichat(temp);
  int late_failed = 0;
  late->Failed.add([&](auto&&...) { ++late_failed; });
  Send(late);
  // The chat goes after sending. Failed needs only the request, but the dialog needs the chat's
  // name and is therefore left out.
  temp = nullptr;
  Answer(MakeAnswer(late->Id(), true));
  EXPECT_EQ(late_failed, 1);
  EXPECT_FALSE(MessageDialog::Showing());
}

TEST_F(MultichatRequestsTest, RemoveNotifiesOnceAndAnErrorShowsNoDialog) {
  Friend(u"ann");
  Friend(u"bob");
  Friend(u"cid");
  auto chat = Chat(u"chat", {u"ann", u"bob", u"cid"});
  chat->IM(account_);
  ChangeRecorder changes(*chat);
  auto remove = platform::make<MultichatRemoveContactsRequest>();
  remove->IM(account_);
  remove->Multichat(chat);
  // "nobody" is not a member and is passed over without stopping the rest: from 3 members ann and
  // cid go, and bob remains.
  remove->Contacts({u"ann", u"cid", u"nobody"});
  Send(remove);
  Answer(MakeAnswer(remove->Id(), false));
  EXPECT_EQ(chat->MultichatContacts()->GetContactCount(), 1);
  EXPECT_TRUE(chat->MultichatContacts()->FindContact(u"bob"));
  // The whole removal is reported as a single change, in contrast to adding, which reports one per
  // login.
  EXPECT_EQ(changes.Names(), std::vector<std::string>{"MultichatContacts"});
  // Members keep the group they belong to.
  EXPECT_EQ(account_->GetContacts()->FindContact(u"ann")->Group()->Login(), u"friends");

  auto refused = platform::make<MultichatRemoveContactsRequest>();
  refused->IM(account_);
  refused->Multichat(chat);
  refused->Contacts({u"bob"});
  int failed = 0;
  refused->Failed.add([&](auto&&...) { ++failed; });
  Send(refused);
  Answer(MakeAnswer(refused->Id(), true));
  // The failure is raised as for the other requests, but no dialog follows, and bob is still in
  // the chat.
  EXPECT_EQ(failed, 1);
  EXPECT_FALSE(MessageDialog::Showing());
  EXPECT_EQ(chat->MultichatContacts()->GetContactCount(), 1);
}

TEST_F(MultichatRequestsTest, MembersRequestIgnoresItsAnswer) {
  auto chat = Chat(u"chat", {});
  chat->IM(account_);
  auto members = platform::make<MultichatContactsRequest>();
  members->Multichat(chat);
  int events = 0;
  members->Succeeded.add([&](auto&&...) { ++events; });
  members->Failed.add([&](auto&&...) { ++events; });
  Send(members);
  Answer(MakeAnswer(members->Id(), false));
  EXPECT_EQ(events, 0);
  // The answer was still matched and the request taken off the list, so the missing events do not
  // mean that it is still waiting.
  EXPECT_EQ(gui_->GetRequestList()->Size(), 0u);
}

TEST_F(MultichatRequestsTest, UnansweredRequestsFailAfterSixtySecondsAndAreNeverPostedAgain) {
  auto chat = Chat(u"chat", {});
  chat->IM(account_);
  auto members = platform::make<MultichatContactsRequest>();
  members->Multichat(chat);
  auto create = platform::make<MultichatCreateRequest>();
  create->IM(account_);
  auto add = platform::make<MultichatAddContactRequest>();
  add->IM(account_);
  add->Multichat(chat);
  auto remove = platform::make<MultichatRemoveContactsRequest>();
  remove->IM(account_);
  remove->Multichat(chat);
  std::vector<Ref<CGUIBaseRequest>> all = {members, create, add, remove};
  // Sized before the handlers are connected. They refer to it by index, so failed[i] belongs to
  // all[i].
  std::vector<std::vector<Ref<platform::Object>>> failed(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The index is captured by value, because the loop variable is gone by the time a handler
    // runs.
    all[i]->Failed.add([&failed, i](const Ref<platform::Object>&, const Ref<platform::Object>& a) {
      failed[i].push_back(a);
    });
    Send(all[i]);
  }
  // Taken after all four were sent, so any later growth would be a request posted again.
  const auto posted = gui_->root.Of("OnGuiRequest").size();
  driver_.AdvanceClockTicks(59 * kSecond);
  for (const auto& f : failed) EXPECT_TRUE(f.empty());
  driver_.AdvanceClockTicks(2 * kSecond);
  // Runs work still queued on the GUI thread, so that a repeat waiting there would be counted
  // below.
  gui_->root.RunPosted();
  // The members request comes first in the list and is the one that passes its chat; the other
  // three fail with null.
  EXPECT_EQ(failed[0], std::vector<Ref<platform::Object>>{chat});
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_EQ(failed[i], std::vector<Ref<platform::Object>>{nullptr});
  for (const auto& r : all) EXPECT_TRUE(r->IsCancelled());
  EXPECT_EQ(gui_->root.Of("OnGuiRequest").size(), posted);
  // A time-out raises Failed but shows no dialog, not even for create and add, which do show one
  // when the answer is an error.
  EXPECT_FALSE(MessageDialog::Showing());
}

}  // namespace
