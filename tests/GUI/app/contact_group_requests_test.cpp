// The contact and group operation requests: their containers, written out by
// hand and read back by the core's records; the order of their events per
// outcome; their failure dialogs; and the optimistic group rename.
#include <gtest/gtest.h>

#include <functional>

#include "GUI/app/contact_group_requests.h"
#include "GUI/app/notification_manager.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "tests/GUI/app/requests_test_support.h"
#include "tests/support/gui/scoped_string_table.h"

namespace contact_group_requests_test {
namespace {

using namespace requests_test;
using Strings = std::vector<std::string>;

const velkin_test::ScopedStringTable::Entries kTexts = {
    {"CloseErrorMessageButtonText", "Close"},
    {"remove_contact_failed_begin", "Could not remove"},
    {"remove_contact_failed_end", "from the list."},
    {"remove_group_failed_begin", "Could not remove group"},
    {"rename_group_failed", "Could not rename group"},
    {"rename_contact_failed", "Could not rename"},
    {"add_phone_contact_failed", "Could not add a phone of"},
    {"remove_phone_contact_failed", "Could not remove a phone of"},
    {"update_phone_contact_failed", "Could not change the phone"},
    {"add_to_ignore_contact_failed", "Could not ignore{contact_name}"},
    {"remove_ignore_contact_failed", "{contact_name} and{contact_name} stay ignored"},
    {"change_contact_visibility_failed", "Visibility unchanged"},
};

// Gives each test a signed account, a contact on it and the texts above, on top of the sending,
// answering and clock helpers of RequestTest.
class ContactGroupRequestTest : public RequestTest {
 protected:
  // The table is written in the constructor body, when strings_ already exists and before a test
  // can raise a dialog that looks a text up.
  ContactGroupRequestTest() { strings_.Write("en-US", kTexts); }

  velkin_test::ScopedStringTable strings_;
  Ref<GUI::CBaseIM> account_ = VelkinAccount(u"me@velkin.net");
  // Built from account_, so it has to stay declared after it: members are initialised in the order
  // of declaration.
  Ref<GUI::CContact> contact_ = MakeContact(account_, u"bob@velkin.net", u"Bob");

  // Login and nick are separate arguments because the requests tell them apart: a removal names
  // the login, a rename message shows the nick. The account may be null, which leaves the group
  // without one.
  Ref<GUI::CGroup> MakeGroup(const char16_t* login, const char16_t* nick, const Ref<GUI::CBaseIM>& account) {
    auto g = platform::make<GUI::CGroup>(String(login));
    g->Nick(nick);
    g->IM(account);
    return g;
  }
  // Returns a marker text when no dialog shows, so that a table of cases can expect "<no dialog>"
  // in the same column as a real message.
  std::string Dialog() {
    auto d = driver_.ShowingMessageDialog();
    return d ? d->Content().ToUtf8() : "<no dialog>";
  }
  // Index 0 is the Close command. The result is dropped on purpose: FailureTexts also calls this
  // after cases that raised no dialog.
  void CloseDialog() { static_cast<void>(driver_.AnswerMessageDialog(0)); }
  // Builds the refusal that the contact and group requests share. The qualified Answer makes a
  // container for the given request id; the unqualified one used in the tests delivers such a
  // container.
  static Container ErrorAnswer(const Guid& id) {
    return requests_test::Answer(id, {{u"operation_contact_error_type", String(u"operation_contact_error_generic")}});
  }
};

TEST_F(ContactGroupRequestTest, RemoveContactContainerAndCoreRecord) {
  auto r = platform::make<GUI::CRemoveContactRequest>();
  r->Contact(contact_);
  // The time-out tests rely on this value: they advance the clock by 61 seconds to pass it.
  EXPECT_EQ(r->Timeout(), 60);
  auto sent = Send(r);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_remove_contact");
  auto data = Sub(sent[0], u"gui_request_data");
  // The whole key set is compared, so an extra key fails the test just as a lost one does.
  // Expected keys are listed alphabetically in this file.
  EXPECT_EQ(Keys(data), (Strings{"im_login_data", "operation_contact_target"}));
  EXPECT_EQ(Text(data, u"operation_contact_target"), "bob@velkin.net");
  EXPECT_EQ(Account(data), "me@velkin.net/velkin");
  // The core's own reader takes the container the request wrote. A key renamed on one side alone
  // would pass the text checks above or the core's tests, but not both this read and those checks.
  XOBRA_CContactOperationData record(r->Id());
  record.ReadControl(data);
  EXPECT_EQ(record.GetLogin().ToPlatformString(), u"bob@velkin.net");
  EXPECT_FALSE(record.IsFailed());
}

TEST_F(ContactGroupRequestTest, GroupRequestsCarryTheGroupsOwnAccount) {
  // The group sits on a second account, different from the fixture's account_, so the account
  // checks below show that it comes from the group.
  auto second = TazuAccount(u"555123");
  auto group = MakeGroup(u"Friends", u"Friends", second);
  auto remove = platform::make<GUI::CRemoveGroupRequest>();
  remove->Group(group);
  auto rename = platform::make<GUI::CRenameGroupRequest>();
  rename->SetGroup(group);
  rename->NewName(u"Pals");
  group->Login(u"changed later");  // GroupLogin was taken by SetGroup

  auto removed = Sub(Serialized(*remove), u"gui_request_data");
  EXPECT_EQ(Keys(removed), (Strings{"im_login_data", "operation_group_destgroup", "operation_group_type"}));
  // A removal reads the login while it is being serialised, so it sends the value set after
  // Group() was called. The rename below sends "Friends" for the same group, the login it copied
  // in SetGroup.
  EXPECT_EQ(Text(removed, u"operation_group_destgroup"), "changed later");
  EXPECT_EQ(Text(removed, u"operation_group_type"), "operation_group_remove");
  EXPECT_EQ(Account(removed), "555123/tazu");
  XOBRA_CGroupOperationData remove_record(remove->Id());
  remove_record.ReadControl(removed);
  EXPECT_EQ(remove_record.GetKind(), XOBRA_CGroupOperationData::kRemove);
  // The group to be removed travels as the destination; a removal writes no source key at all.
  EXPECT_EQ(remove_record.GetDestinationGroup().ToPlatformString(), u"changed later");

  auto outer = Serialized(*rename);
  EXPECT_EQ(Text(outer, u"gui_request_type"), "gui_request_type_group_operation");
  auto renamed = Sub(outer, u"gui_request_data");
  EXPECT_EQ(Keys(renamed), (Strings{"im_login_data", "operation_group_destgroup", "operation_group_srcgroup",
                                    "operation_group_type"}));
  // For a rename the source is the login the group had and the destination is the new name, so the
  // two keys must not be swapped: here Friends becomes Pals.
  EXPECT_EQ(Text(renamed, u"operation_group_srcgroup"), "Friends");
  EXPECT_EQ(Text(renamed, u"operation_group_destgroup"), "Pals");
  EXPECT_EQ(Text(renamed, u"operation_group_type"), "operation_group_rename");
  EXPECT_EQ(Account(renamed), "555123/tazu");
  XOBRA_CGroupOperationData rename_record(rename->Id());
  rename_record.ReadControl(renamed);
  EXPECT_EQ(rename_record.GetKind(), XOBRA_CGroupOperationData::kRename);
  EXPECT_EQ(rename_record.GetSourceGroup().ToPlatformString(), u"Friends");
  EXPECT_EQ(rename_record.GetDestinationGroup().ToPlatformString(), u"Pals");

  // SetGroup(null) drops the group and keeps the login taken before.
  rename->SetGroup(nullptr);
  EXPECT_EQ(rename->Group(), nullptr);
  // The login is the request's own copy, so it does not depend on the group object being there.
  EXPECT_EQ(rename->GroupLogin(), u"Friends");
}

TEST_F(ContactGroupRequestTest, AGroupWithoutAnAccountSpeaksForTheRootAccount) {
  auto accounts = SignIn({{u"root@velkin.net", u"velkin"}, {u"989898", u"tazu"}});
  // Stops the test here if a sign-in failed, since accounts[1] is read below.
  ASSERT_EQ(accounts.size(), 2u);
  auto orphan = MakeGroup(u"Loose", u"Loose", nullptr);
  auto own = MakeGroup(u"Own", u"Own", accounts[1]);
  // The orphan must get the first account signed in and the other group its own second one.
  // Without the second pair, a request that wrote the root account for every group would pass.
  for (const auto& [group, expect] : {std::pair{orphan, "root@velkin.net/velkin"}, std::pair{own, "989898/tazu"}}) {
    auto remove = platform::make<GUI::CRemoveGroupRequest>();
    remove->Group(group);
    EXPECT_EQ(Account(Sub(Serialized(*remove), u"gui_request_data")), expect);
    auto rename = platform::make<GUI::CRenameGroupRequest>();
    rename->SetGroup(group);
    EXPECT_EQ(Account(Sub(Serialized(*rename), u"gui_request_data")), expect);
  }
}

// The phone list has a fixed shape: four pairs in the order home, work, sms, other, whatever was
// set and in whatever order it was set. A phone that was not given still has its pair, with no
// value in it.
TEST_F(ContactGroupRequestTest, SetAttributeWritesFourPhonePairsInOrder) {
  struct Case {
    const char* name;
    std::int32_t operation;
    const char16_t* friendly;
    std::vector<std::pair<const char16_t*, const char16_t*>> items;  // type, number
    Strings values;                                                   // home, work, sms, other
  };
  const Case cases[] = {
      {"rename", 0, u"Bobby", {}, {"<none>", "<none>", "<none>", "<none>"}},
      {"duplicates and unknown types",
       1,
       nullptr,
       {{u"contact_phone_work", u"+100"},
        {u"contact_phone_mobile", u"+200"},
        {u"contact_phone_work", u"+300"},
        {u"Contact_Phone_Home", u"+400"},
        {u"contact_phone_sms", u"+500"},
        {u"contact_phone_other", u"+600"},
        {u"contact_phone_home", u"+700"}},
       {"+700", "+300", "+500", "+600"}},
  };
  // In the second case work receives +100 and then +300, and the later one stays. The mobile
  // number +200 has no place among the four keys and is not written. Home ends as +700, the last
  // number listed for it. The first case sets no phones and gives four empty pairs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = platform::make<GUI::CSetContactAttributeRequest>();
    r->Contact(contact_);
    r->Operation(c.operation);
    // A null name leaves the property unset, which is not the same as setting an empty text.
    if (c.friendly) r->FriendlyName(c.friendly);
    auto items = platform::make<platform::Vector<Ref<GUI::CPhoneListDataItem>>>();
    for (const auto& [type, number] : c.items) {
      auto item = platform::make<GUI::CPhoneListDataItem>();
      item->Type(type);
      item->PhoneNumber(number);
      items->Append(item);
    }
    // Both cases end with a null item, which SetPhones has to pass over without failing or
    // clearing a number.
    items->Append(nullptr);
    r->SetPhones(items);
    auto outer = Serialized(*r);
    EXPECT_EQ(Text(outer, u"gui_request_type"), "gui_request_type_set_attribute");
    auto data = Sub(outer, u"gui_request_data");
    EXPECT_EQ(Keys(data), (Strings{"contact_phonelist", "im_login_data", "operation_contact_friendlyname",
                                   "operation_contact_target"}));
    EXPECT_EQ(Text(data, u"operation_contact_friendlyname"), c.friendly ? String(c.friendly).ToUtf8() : "<none>");
    auto list = platform::as<GUI::CObjectsCustomList>(data->GetValue(u"contact_phonelist"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetCount(), 4u);
    const Strings keys = {"contact_phone_home", "contact_phone_work", "contact_phone_sms", "contact_phone_other"};
    auto item = list->First();
    // The position of the walk is kept by the list, so First has to be called before Next and
    // nothing else may walk the same list inside the loop.
    for (std::size_t i = 0; i < 4; ++i, item = list->Next()) {
      auto pair = platform::as<GUI::CValueContainerPair>(item);
      ASSERT_TRUE(pair);
      EXPECT_EQ(pair->Key().ToUtf8(), keys[i]);
      // try_unbox gives an empty result for a phone without a value, so the number is read only
      // after the check.
      auto value = platform::try_unbox<String>(pair->Value());
      EXPECT_EQ(value ? value->ToUtf8() : "<none>", c.values[i]);
    }
    XOBRA_CContactOperationData record(r->Id());
    record.ReadControl(data);
    EXPECT_FALSE(record.IsFailed());
    // Pairs without a value count too: the core's record holds four entries even in the rename
    // case, where none of them has a number.
    EXPECT_EQ(record.GetPhones().size(), 4u);
    // Each case checks what it filled in: the second one has numbers and no name, the first a name
    // and no numbers.
    if (c.operation == 1) {
      EXPECT_EQ(record.GetPhones().find(XOBRA_CContactOperationData::kPhoneHome)->second.ToPlatformString(), u"+700");
      EXPECT_EQ(record.GetPhones().find(XOBRA_CContactOperationData::kPhoneWork)->second.ToPlatformString(), u"+300");
    } else {
      EXPECT_EQ(record.GetFriendlyName().ToPlatformString(), u"Bobby");
    }
  }
  // The phone list's own collection feeds it the same way; unnamed phones
  // keep their value.
  auto r = platform::make<GUI::CSetContactAttributeRequest>();
  // Set beforehand, as the collection below holds an sms number alone. SetPhones must replace the
  // types it finds and leave the rest, so "+1" has to survive.
  r->PhoneOther(u"+1");
  auto phones = platform::make<GUI::CPhoneListCollection>();
  phones->Contact(contact_);
  // Has the same form as the container the request writes: a list of key and value pairs under
  // contact_phonelist.
  auto record = platform::make<GUI::CValueContainer>();
  auto list = platform::make<GUI::CObjectsCustomList>();
  auto pair = platform::make<GUI::CValueContainerPair>();
  pair->Key(u"contact_phone_sms");
  pair->Value(platform::box(String(u"+2")));
  list->Add(pair);
  record->SetValue(u"contact_phonelist", list);
  phones->ReadFromContainer(record);
  r->SetPhones(phones);
  EXPECT_EQ(r->PhoneSms(), u"+2");
  EXPECT_EQ(r->PhoneOther(), u"+1");
}

TEST_F(ContactGroupRequestTest, PermissionTypesAndTheCoreRecord) {
  // Indexed by permission type. The ends, 0 and 7, lie outside the valid range of 1 to 6 and write
  // no type text, while the rest of the request still goes out.
  const char* wire[] = {"<none>",
                        "operation_contact_add_ignore",
                        "operation_contact_remove_ignore",
                        "operation_contact_add_invisible",
                        "operation_contact_remove_invisible",
                        "operation_contact_add_visible",
                        "operation_contact_remove_visible",
                        "<none>"};
  for (std::int32_t type = 0; type <= 7; ++type) {
    SCOPED_TRACE(type);
    auto r = platform::make<GUI::CSetContactPermitionRequest>();
    r->Contact(contact_);
    r->PermissionType(type);
    auto outer = Serialized(*r);
    EXPECT_EQ(Text(outer, u"gui_request_type"), "gui_request_type_change_contact_permitions");
    auto data = Sub(outer, u"gui_request_data");
    EXPECT_EQ(Text(data, u"operation_contact_permition_type"), wire[type]);
    XOBRA_CContactOperationData record(r->Id());
    record.ReadControl(data);
    // The core numbers these kinds three higher than the GUI does: type 1 is read back as 4 and
    // type 6 as 9. A value inserted into either enumeration would break that shift, and this check
    // with it.
    EXPECT_EQ(record.GetPermissionKind(),
              type >= 1 && type <= 6 ? type + 3 : XOBRA_CContactOperationData::kNoPermission);
  }
}

// Runs one request through each way it can end, and checks which events it raises, whether a
// dialog follows and what state it leaves. A cancel raises Failed like an error does, but shows no
// dialog, as the user asked for nothing to be reported.
TEST_F(ContactGroupRequestTest, EventOrderPerOutcome) {
  enum Outcome { kSuccess, kError, kTimeout, kCancel, kNullError };
  struct Case {
    const char* name;
    Outcome outcome;
    Strings events;
    bool dialog;
  };
  const Case cases[] = {
      {"success", kSuccess, {"Started", "Succeeded:target"}, false},
      {"error", kError, {"Started", "Failed:target"}, true},
      {"time-out", kTimeout, {"Started", "Failed:target"}, true},
      {"cancel", kCancel, {"Started", "Failed:target"}, false},
      {"present but null error", kNullError, {"Started", "Succeeded:target"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = platform::make<GUI::CRemoveContactRequest>();
    r->Contact(contact_);
    Strings log;
    // The log is given the contact to compare with, so "target" in an entry means that the event
    // carried this very contact.
    EventLog events(*r, log, contact_);
    bool dialog_during_failed = false;
    // Looks for the dialog while the Failed handlers run. It must not be up yet: handlers may
    // still change what the message will show, as the rename does with the caption.
    r->Failed.add([&](const Arg&, const Arg&) { dialog_during_failed = driver_.ShowingMessageDialog() != nullptr; });
    Send(r);
    switch (c.outcome) {
      case kSuccess: Answer(requests_test::Answer(r->Id())); break;
      case kError: Answer(ErrorAnswer(r->Id())); break;
      case kTimeout: AdvanceSeconds(61); break;
      case kCancel: Cancel(r); break;
      // The error key is there but holds null. The request judges by the value, so this counts as
      // a success.
      case kNullError: Answer(requests_test::Answer(r->Id(), {{u"operation_contact_error_type", std::nullopt}})); break;
    }
    EXPECT_EQ(log, c.events);
    EXPECT_FALSE(dialog_during_failed);
    EXPECT_EQ(driver_.ShowingMessageDialog() != nullptr, c.dialog);
    // A time-out and a cancel both mark the request as cancelled. An error answer does not,
    // although it raises the same Failed event.
    EXPECT_EQ(r->IsCancelled(), c.outcome == kTimeout || c.outcome == kCancel);
    // Whatever the outcome, the request has left the list of pending ones.
    EXPECT_EQ(List().Find(r->Id()), nullptr);
    if (c.dialog) {
      auto dialog = driver_.ShowingMessageDialog();
      EXPECT_TRUE(dialog->Title().IsEmpty());
      ASSERT_EQ(dialog->Commands()->Size(), 1u);
      EXPECT_EQ(dialog->Commands()->GetAt(0)->Label(), u"Close");
      EXPECT_EQ(dialog->DefaultCommandIndex(), 0u);
      // There is one command, at index 0, so the cancel index 1 lies past the end and names none
      // of them.
      EXPECT_EQ(dialog->CancelCommandIndex(), 1u);
      // The next case expects to start without a dialog, and one left open would also keep the
      // next failure from being shown.
      CloseDialog();
    }
  }
}

// Serialize raises Started before it looks at the container, so a null one neither fails nor
// suppresses the event. The group is not set either.
TEST_F(ContactGroupRequestTest, StartedComesFirstEvenWithoutAContainer) {
  auto r = platform::make<GUI::CRemoveGroupRequest>();
  Strings log;
  EventLog events(*r, log);
  r->Serialize(nullptr);
  EXPECT_EQ(log, (Strings{"Started"}));
}

// Sends each request, refuses it and compares the full text of the dialog. Contacts appear as nick
// and then login in brackets; a contact without a nick shows its login in both places.
TEST_F(ContactGroupRequestTest, FailureTexts) {
  auto nameless = MakeContact(account_, u"anna@velkin.net");
  auto phone = MakeContact(account_, u"+79001112233", u"Home phone");
  // Marks the contact as a plain phone. For such a contact the "phone changed" text stands alone,
  // with neither the name nor the full stop added.
  phone->Service(GUI::ContactServiceType::cstPhone);
  struct Case {
    const char* name;
    std::function<Ref<GUI::CGUIBaseRequest>()> make;
    const char* text;
  };
  // The operation number picks the text: 0 rename, 1 phone added, 2 removed, 3 changed. There is
  // none for 4, so a refusal of it shows no dialog. The result is converted to the base type to
  // fit the signature that all the cases share.
  auto attribute = [&](std::int32_t op, const Ref<GUI::CContact>& who) {
    auto r = platform::make<GUI::CSetContactAttributeRequest>();
    r->Contact(who);
    r->Operation(op);
    return Ref<GUI::CGUIBaseRequest>(r);
  };
  // Types 1 and 2 show that every {contact_name} in a text is replaced, once or twice. Type 5
  // shows that a text without it gets no name appended.
  auto permission = [&](std::int32_t type) {
    auto r = platform::make<GUI::CSetContactPermitionRequest>();
    r->Contact(contact_);
    r->PermissionType(type);
    return Ref<GUI::CGUIBaseRequest>(r);
  };
  // Login and nick differ so that the expected message reveals which one is used: a removal shows
  // "grp-7", not "Work".
  auto group = MakeGroup(u"grp-7", u"Work", account_);
  const Case cases[] = {
      {"remove, empty nick",
       [&] {
         auto r = platform::make<GUI::CRemoveContactRequest>();
         r->Contact(nameless);
         return Ref<GUI::CGUIBaseRequest>(r);
       },
       "Could not remove anna@velkin.net (anna@velkin.net) from the list."},
      {"remove group",
       [&] {
         auto r = platform::make<GUI::CRemoveGroupRequest>();
         r->Group(group);
         return Ref<GUI::CGUIBaseRequest>(r);
       },
       "Could not remove group grp-7 from the list."},
      {"rename", [&] { return attribute(0, contact_); }, "Could not rename Bob (bob@velkin.net)."},
      {"phone added", [&] { return attribute(1, contact_); }, "Could not add a phone of Bob (bob@velkin.net)."},
      {"phone removed", [&] { return attribute(2, contact_); }, "Could not remove a phone of Bob (bob@velkin.net)."},
      {"phone changed", [&] { return attribute(3, contact_); }, "Could not change the phone Bob (bob@velkin.net)."},
      {"phone changed of a phone contact", [&] { return attribute(3, phone); }, "Could not change the phone"},
      {"operation 4", [&] { return attribute(4, contact_); }, "<no dialog>"},
      {"placeholder once", [&] { return permission(1); }, "Could not ignore Bob (bob@velkin.net)."},
      {"placeholder twice", [&] { return permission(2); },
       " Bob (bob@velkin.net) and Bob (bob@velkin.net) stay ignored."},
      {"no placeholder", [&] { return permission(5); }, "Visibility unchanged."},
      {"permission 7", [&] { return permission(7); }, "<no dialog>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.make();
    Send(r);
    Answer(ErrorAnswer(r->Id()));
    EXPECT_EQ(Dialog(), c.text);
    // A dialog still open here would make the next case's message be dropped.
    CloseDialog();
  }
}

// The dialog text is put together after the Failed handlers have run, so it shows "Restored" and
// not "Old" or "New". The rename relies on this order to name the group by its old caption once
// that is back.
TEST_F(ContactGroupRequestTest, TheRenameMessageShowsTheCaptionTheFailedHandlerLeft) {
  auto group = MakeGroup(u"grp-1", u"Old", account_);
  auto r = platform::make<GUI::CRenameGroupRequest>();
  r->SetGroup(group);
  r->NewName(u"New");
  r->Failed.add([&](const Arg&, const Arg&) { group->Nick(u"Restored"); });
  Send(r);
  Answer(ErrorAnswer(r->Id()));
  EXPECT_EQ(Dialog(), "Could not rename group Restored.");
}

// Each case raises Started on sending; what differs is the end. A refusal raises no Failed for
// permission zero or for a contact that is gone, while a time-out still raises it, with null in
// place of the contact. None of them shows a dialog.
TEST_F(ContactGroupRequestTest, NothingHappensForPermissionZeroOrAGoneTarget) {
  using Request = Ref<GUI::CContactOperationRequest>;
  using Target = Ref<GUI::CContact>;
  const auto refuse = [this](const Request& r, Target&) { Answer(ErrorAnswer(r->Id())); };
  struct Case {
    const char* name;
    std::function<Request()> make_request;
    // A maker rather than a ready contact: if the table held the contact itself, dropping the
    // reference in the loop would not let it go.
    std::function<Target()> make_target;
    // What happens once the request went; may drop or close the target.
    std::function<void(const Request&, Target&)> after_send;
    Strings expected;
  };
  const Case cases[] = {
      {"permission zero, refused", [] { return Request(platform::make<GUI::CSetContactPermitionRequest>()); },
       [this] { return contact_; }, refuse, {"Started"}},
      {"target gone, refused", [] { return Request(platform::make<GUI::CRemoveContactRequest>()); },
       [this] { return MakeContact(account_, u"gone@velkin.net"); },
       [&refuse](const Request& r, Target& target) {
         // The contact has to go before the refusal is delivered. The request does not keep it
         // alive, so by then it has nobody to report about.
         target = nullptr;
         refuse(r, target);
       },
       {"Started"}},
      // A time-out after the target is gone: Failed (null) and no dialog.
      {"target closed, timed out", [] { return Request(platform::make<GUI::CSetContactAttributeRequest>()); },
       [this] { return MakeContact(account_, u"closed@velkin.net"); },
       [this](const Request&, Target& target) {
         // The test keeps its reference here, so the object still exists but is closed. The
         // request treats that like a contact that is gone.
         target->Dispose();
         AdvanceSeconds(61);
       },
       {"Started", "Failed:null"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = c.make_request();
    Target target = c.make_target();
    request->Contact(target);
    Strings log;
    EventLog events(*request, log);
    Send(request);
    c.after_send(request, target);
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(Dialog(), "<no dialog>");
  }
}

// One message dialog shows at a time. The second failure must neither throw nor replace the first
// message, and its Failed event is raised all the same.
TEST_F(ContactGroupRequestTest, ASecondFailureWhileADialogShowsIsDropped) {
  auto first = platform::make<GUI::CRemoveContactRequest>();
  first->Contact(contact_);
  auto second = platform::make<GUI::CRemoveContactRequest>();
  second->Contact(contact_);
  Send(first);
  Send(second);
  Answer(ErrorAnswer(first->Id()));
  Strings log;
  // Attached after the second request was sent, so its Started is not in the log and the expected
  // list begins with Failed.
  EventLog events(*second, log, contact_);
  EXPECT_NO_THROW(Answer(ErrorAnswer(second->Id())));
  EXPECT_EQ(log, (Strings{"Failed:target"}));
  EXPECT_EQ(Dialog(), "Could not remove Bob (bob@velkin.net) from the list.");
}

// --- the optimistic group rename ---

class GroupRenameTest : public ContactGroupRequestTest {
 protected:
  // Puts the group into the account's tree first and starts listening afterwards, so that a notice
  // raised by the adding would not be counted as one of the rename.
  GroupRenameTest() {
    group_->IM(account_);
    account_->GetContacts()->AddGroup(group_);
    gui_->GetNotificationManager()->ContactListUpdate.add(
        [this](const Arg&, const Ref<GUI::CContactListUpdateArgs>& args) {
          // A notice about anything but this group is stored as -1. It is not ignored, so an
          // unexpected one breaks the comparison with the expected list.
          notices_.push_back(args && args->Group() == group_ ? args->UpdateType() : -1);
        });
  }
  Ref<GUI::CGroup> group_ = MakeGroup(u"Old", u"Old", nullptr);
  std::vector<std::int32_t> notices_;
  std::shared_ptr<GUI::CContactsTree> Tree() { return account_->GetContacts(); }
  // Returns the one request posted. EXPECT does not end the function, so an empty list is answered
  // with null instead of being indexed; ASSERT cannot be used in a function that returns a value.
  Container Sent() {
    auto sent = Posted();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? nullptr : sent[0];
  }
};

// Rename only queues the request. When the idle work sends it, the nick, the login and the tree's
// key all change at once, before the server has answered, with a single notice. A success then has
// nothing left to do.
TEST_F(GroupRenameTest, TheNewNameComesWithTheSendingAndStaysOnSuccess) {
  group_->Rename(u"New");
  EXPECT_EQ(group_->Nick(), u"Old");  // queued, not sent yet
  driver_.RunIdle();
  EXPECT_EQ(group_->Nick(), u"New");
  EXPECT_EQ(group_->Login(), u"New");
  EXPECT_EQ(notices_, (std::vector<std::int32_t>{9}));
  EXPECT_EQ(Tree()->FindGroup(u"New"), group_);
  EXPECT_EQ(Tree()->FindGroup(u"Old"), nullptr);
  auto sent = Sent();
  auto data = Sub(sent, u"gui_request_data");
  // The old login goes out although the group's own login is already "New" at this point: it was
  // taken before the change.
  EXPECT_EQ(Text(data, u"operation_group_srcgroup"), "Old");
  EXPECT_EQ(Text(data, u"operation_group_destgroup"), "New");
  EXPECT_EQ(Account(data), "me@velkin.net/velkin");
  // Rename hands out no request object, so the id is read back from the posted container.
  Answer(requests_test::Answer(GUI::CGUIBaseRequest::GetRequestId(sent)));
  EXPECT_EQ(group_->Nick(), u"New");
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_EQ(Dialog(), "<no dialog>");
}

TEST_F(GroupRenameTest, AFailureRestoresTheNickTheLoginAndTheKey) {
  group_->Login(u"grp-id-1");  // a login that is not the caption
  // Moves the tree's entry from "Old" to the login just set, so that the test starts with login
  // and key in agreement.
  account_->GetContacts()->RekeyGroup(u"Old", group_);
  ASSERT_EQ(Tree()->FindGroup(u"grp-id-1"), group_);
  group_->Rename(u"New");
  driver_.RunIdle();
  EXPECT_EQ(Tree()->FindGroup(u"New"), group_);
  auto sent = Sent();
  EXPECT_EQ(Text(Sub(sent, u"gui_request_data"), u"operation_group_srcgroup"), "grp-id-1");
  Answer(ErrorAnswer(GUI::CGUIBaseRequest::GetRequestId(sent)));
  EXPECT_EQ(group_->Nick(), u"Old");
  EXPECT_EQ(group_->Login(), u"grp-id-1");
  EXPECT_EQ(Tree()->FindGroup(u"grp-id-1"), group_);
  EXPECT_EQ(Tree()->FindGroup(u"New"), nullptr);
  // One notice for the new name and one for the restored name.
  EXPECT_EQ(notices_, (std::vector<std::int32_t>{9, 9}));
  // The nick is restored in time for the message, which therefore names the group as the user sees
  // it again.
  EXPECT_EQ(Dialog(), "Could not rename group Old.");
  // The tree's operations find the group again under its login.
  auto member = MakeContact(account_, u"m@velkin.net");
  Tree()->SetContact(u"grp-id-1", member);
  EXPECT_EQ(group_->FindContact(u"m@velkin.net"), member);
}

// The group takes the new nick, but the tree does not give it a key that another group holds:
// "Taken" still finds the other group, and this one stays reachable under "Old".
TEST_F(GroupRenameTest, ANameTakenByAnotherGroupKeepsThatGroup) {
  auto other = MakeGroup(u"Taken", u"Taken", account_);
  Tree()->AddGroup(other);
  group_->Rename(u"Taken");
  driver_.RunIdle();
  EXPECT_EQ(group_->Nick(), u"Taken");
  EXPECT_EQ(Tree()->FindGroup(u"Taken"), other);
  EXPECT_EQ(Tree()->FindGroup(u"Old"), group_);
}

TEST_F(GroupRenameTest, AGroupGoneBeforeTheSendingIsLeftAlone) {
  group_->Rename(u"New");
  // The tree and the test both let go of the group while the rename is still queued, and the
  // queued request does not keep it alive.
  Tree()->RemoveGroup(group_);
  group_ = nullptr;
  EXPECT_NO_THROW(driver_.RunIdle());
  // The listener stores something for every notice, so an empty list proves that none was raised.
  EXPECT_TRUE(notices_.empty());
  // The request still went out and its failure raises nothing more.
  auto sent = Sent();
  EXPECT_NO_THROW(Answer(ErrorAnswer(GUI::CGUIBaseRequest::GetRequestId(sent))));
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(Dialog(), "<no dialog>");
}

}  // namespace
}  // namespace contact_group_requests_test
