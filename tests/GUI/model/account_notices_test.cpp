// The account's handlers of the core's message and notification notices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/calls/recent_call_data_item.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/chat/microblog.h"
#include "GUI/contactlist/contacts_collection.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/status.h"
#include "platform/core/box.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"
#include "tests/support/gui/history_records.h"
#include "tests/support/recording_media_element.h"

namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using model_test::Notice;
using model_test::S;
using model_test::Text;
using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;

// A product-network account that records what the notices hand on.
class RecordingIM : public CVelkinIM {
 public:
  // The real account is built underneath, with its hub subscription. The mailbox test depends on
  // that, as it only raises an event on the hub and then looks at the account.
  explicit RecordingIM(Ref<CLoginData> login) : CVelkinIM(std::move(login)) {}
  // This override and the next keep the container they are given and do not touch the contacts
  // tree, so a test can compare it with the one it put into the notice.
  void OnGroupAdded(const Container& c) override { groups_added.push_back(c); }
  void OnContactAdded(const Container& c) override { contacts_added.push_back(c); }
  void OpenMailbox(const String& mail_id, bool in_application) override {
    // Joins the two arguments into one entry: the id "mail-77" opened inside the application reads
    // "mail-77/in".
    mailboxes.push_back(Text(mail_id) + (in_application ? "/in" : "/out"));
  }
  std::vector<Container> groups_added;
  std::vector<Container> contacts_added;
  std::vector<std::string> mailboxes;
};

// One call record of the core's call list (header type 4).
Ref<CValueContainer> CallRecord(const char16_t* login, std::int64_t id) {
  // The id doubles as the length of the call in seconds, so a row built from record 4 can be
  // recognized by its "00:04".
  return velkin_test::CallHistoryRecord(id, {.contact_login = login, .duration = static_cast<std::uint32_t>(id)});
}

// Sets up an account with one listed contact, alice, and listens on the hub. A test hands a notice
// to the account as the core would, then reads what came out of the hub and what reached the sound
// player. The message and activation listeners write to one log, and tests add their own events to
// it, so the order between different events can be checked.
class AccountNoticesTest : public ::testing::Test {
 protected:
  AccountNoticesTest() {
    // The strings are in place before the account is made, so a lookup at any later point finds
    // them.
    strings_.Write("en-US", {{"add_contact_default_text", "Please add me"},
                             {"im_error_wrong_credentials", "Wrong password"},
                             {"im_error_rate_limit", "Too often"}});
    account_ = platform::make<RecordingIM>(model_test::VelkinLogin(u"me@velkin.net"));
    alice_ = Listed(u"alice");
    hub_->IncommingMessage.add([this](const Ref<platform::Object>& sender, const Ref<CIncommingMessageEventArgs>& a) {
      // The log notes who raised the event as well, because the sender differs: a message comes
      // from the account, an activation from the hub.
      log_.push_back(sender.get() == account_.get() ? "message/account" : "message/other");
      messages_.push_back(a);
    });
    hub_->ContactChatActivation.add(
        [this](const Ref<platform::Object>& sender, const Ref<CContactChatActivationArgs>& a) {
          // Reason 1 raised by the hub is logged as "activation1/hub".
          log_.push_back("activation" + std::to_string(a->Reason) + (sender.get() == hub_.get() ? "/hub" : "/other"));
          activated_.push_back(a->Contact());
        });
  }

  // Puts a message sound into the test's package, so a play reaches the
  // (recorded) player.
  void PackageMessageSound() {
    const auto folder = strings_.Root() / "Resources" / "Sounds" / "velkin";
    std::filesystem::create_directories(folder);
    // The content is only a few bytes, as the tests look at the name and type of the source and
    // not at the sound itself.
    std::ofstream(folder / "message.wav") << "RIFF";
  }
  // The sounds handed to a player so far (after the UI queue ran).
  std::vector<std::string> Sounds() {
    // Sounds are started through the UI queue. Without running it first, the list would be empty
    // even when a sound is on its way.
    gui_->Ui()->RunUntilIdle();
    return media_.Log().With("source");
  }

  // Puts a contact into the account's main tree under an empty group name. Handlers find a contact
  // only if it is listed this way.
  Ref<CContact> Listed(const char16_t* login) {
    auto contact = account_->CreateContact();
    contact->Login(login);
    account_->GetContacts()->SetContact(String(), contact);
    return contact;
  }

  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedRecordingMedia media_;
  // The dispatcher comes before the hub, which is read from it, and before the account and
  // contact, so these are destroyed while the dispatcher still exists.
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<CGUINotificationManager> hub_ = gui_->GetNotificationManager();
  Ref<RecordingIM> account_;
  Ref<CContact> alice_;
  std::vector<std::string> log_;
  std::vector<Ref<CIncommingMessageEventArgs>> messages_;
  std::vector<Ref<CContact>> activated_;
};

// --- messages, files, authorization ---

TEST_F(AccountNoticesTest, MessageFromAContactRaisesTheMessageThenTheActivation) {
  // A sound file is packaged first, because the single sound expected below can be played only if
  // there is a file for it.
  PackageMessageSound();
  account_->OnIncomingMessage(Notice({{u"contact_login", S(u"alice")},
                                      {u"rtf", S(u"{\\rtf1 hi}")},
                                      {u"simple_text", S(u"hi")},
                                      {u"time", platform::box<std::int64_t>(133000000000000000)},
                                      {u"message_from", S(u"Alice A.")}}));
  // The message must come before the activation, so that whoever reacts to the activation finds
  // the message already delivered.
  EXPECT_EQ(log_, (Names{"message/account", "activation1/hub"}));
  ASSERT_EQ(messages_.size(), 1u);
  const auto& m = messages_[0];
  EXPECT_EQ(m->Contact(), alice_);
  EXPECT_EQ(Text(m->SimpleText()), "hi");
  EXPECT_EQ(Text(m->Rtf()), "{\\rtf1 hi}");
  // The time passes through as the same tick count, with no conversion on the way.
  EXPECT_EQ(m->Time().UniversalTime, 133000000000000000);
  EXPECT_EQ(Text(m->MessageFrom()), "Alice A.");
  EXPECT_EQ(activated_, std::vector<Ref<CContact>>{alice_});
  EXPECT_EQ(Sounds(), Names{"source 1 message.wav audio/mpeg"});
  // The handler changes nothing of the contact itself.
  EXPECT_FALSE(alice_->HasUnreadMessageCount());
}

// Each handler looks the sender up first and gives up when the login is unknown or missing. No
// event, no sound and no call to the core may follow.
TEST_F(AccountNoticesTest, NoticesFromUnknownLoginsRaiseNothing) {
  // The sound exists, so the silence checked below comes from the handlers and not from a missing
  // file.
  PackageMessageSound();
  const auto stranger = S(u"mallory");
  account_->OnIncomingMessage(Notice({{u"contact_login", stranger}, {u"simple_text", S(u"hi")}}));
  account_->OnIncomingMessage(Notice({{u"simple_text", S(u"no login")}}));
  // The data is present here and in the next notice, which leaves the unknown login as the only
  // reason to drop them.
  account_->OnIncomingFileSharing(
      Notice({{u"contact_login", stranger}, {u"contact_file_sharing_data", platform::make<CValueContainer>()}}));
  account_->OnFileTransfer(
      Notice({{u"contact_login", stranger}, {u"contact_file_transfer_data", platform::make<CValueContainer>()}}));
  account_->OnAuthorizationRequest(Notice({{u"contact_login", stranger}}));
  account_->OnTyping(Notice({{u"contact_login", stranger}, {u"typing_status", S(u"typing_status_started")}}));
  account_->OnContactHistoryLoaded(Notice({{u"contact_login", stranger}}));
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(Sounds().empty());
  // Runs whatever was posted before looking, so that a queued call cannot go unnoticed.
  gui_->root.RunPosted();
  EXPECT_TRUE(gui_->root.calls.empty());
}

// Looking up a sender must not create the contacts tree as a side effect. Otherwise
// HasContactsTree would claim a list that the core has not delivered yet.
TEST_F(AccountNoticesTest, NoticeBeforeTheContactListFindsNothingAndMakesNoList) {
  // A second account is used because the fixture's own one already has a tree, made when alice was
  // listed.
  auto fresh = platform::make<RecordingIM>(model_test::VelkinLogin(u"new@velkin.net"));
  ASSERT_FALSE(fresh->HasContactsTree());
  fresh->OnIncomingMessage(Notice({{u"contact_login", S(u"alice")}, {u"simple_text", S(u"hi")}}));
  fresh->OnTyping(Notice({{u"contact_login", S(u"alice")}, {u"typing_status", S(u"typing_status_started")}}));
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(fresh->HasContactsTree());
}

// The file data is required and the texts are not. A notice without data is dropped completely,
// with no event, no activation and no sound.
TEST_F(AccountNoticesTest, FileSharingCarriesItsDataAndNeedsIt) {
  PackageMessageSound();
  std::vector<Ref<CIncommingFileSharingEventArgs>> shared;
  hub_->IncommingFileSharing.add([&](const Ref<platform::Object>& sender, const Ref<CIncommingFileSharingEventArgs>& a) {
    // Unlike a message, this event is raised with the hub as its sender.
    EXPECT_EQ(sender.get(), hub_.get());
    log_.push_back("sharing");
    shared.push_back(a);
  });
  auto data = platform::make<CValueContainer>();
  account_->OnIncomingFileSharing(Notice({{u"contact_login", S(u"alice")}}));  // no data: dropped
  EXPECT_TRUE(log_.empty());
  account_->OnIncomingFileSharing(Notice({{u"contact_login", S(u"alice")},
                                          {u"simple_text", S(u"photo.jpg")},
                                          {u"rtf", S(u"{\\rtf1 photo}")},
                                          {u"message_from", S(u"Alice")},
                                          {u"contact_file_sharing_data", data}}));
  EXPECT_EQ(log_, (Names{"sharing", "activation1/hub"}));
  // One sound for two notices, so the dropped one stayed silent.
  EXPECT_EQ(Sounds().size(), 1u);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0]->Contact(), alice_);
  EXPECT_EQ(shared[0]->FileData, data);
  EXPECT_EQ(Text(shared[0]->SimpleText()), "photo.jpg");
  EXPECT_EQ(Text(shared[0]->Rtf()), "{\\rtf1 photo}");
  EXPECT_EQ(Text(shared[0]->MessageFrom()), "Alice");
}

// Uses the same arguments type as file sharing but fills in less: the text in the notice is
// ignored and stays empty in the event. A notice without data is dropped here as well.
TEST_F(AccountNoticesTest, FileTransferCarriesOnlyContactAndData) {
  PackageMessageSound();
  std::vector<Ref<CIncommingFileSharingEventArgs>> transfers;
  hub_->IncommingFileTransfer.add([&](const Ref<platform::Object>&, const Ref<CIncommingFileSharingEventArgs>& a) {
    log_.push_back("transfer");
    transfers.push_back(a);
  });
  auto data = platform::make<CValueContainer>();
  account_->OnFileTransfer(Notice({{u"contact_login", S(u"alice")},
                                   {u"simple_text", S(u"ignored")},
                                   {u"contact_file_transfer_data", data}}));
  account_->OnFileTransfer(Notice({{u"contact_login", S(u"alice")}}));  // no data: dropped
  // Two entries for two notices, both from the first. The activation follows the transfer, as it
  // follows a message.
  EXPECT_EQ(log_, (Names{"transfer", "activation1/hub"}));
  EXPECT_EQ(Sounds().size(), 1u);
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0]->FileData, data);
  EXPECT_TRUE(transfers[0]->SimpleText().IsEmpty());
}

// One row of the authorization table: the text the notice brings, and the plain and rich texts the
// event has to carry.
struct AuthCase {
  const char* name;
  const char16_t* text;  // null: key absent
  const char* expected_text;
  const char* expected_rtf;
};

// Combines the notice fixture with the table, so each row gets a new account and an empty log.
class AuthorizationTest : public AccountNoticesTest, public ::testing::WithParamInterface<AuthCase> {};

// The notice has a rich text in every case. It is used only when the plain text is given too. With
// an empty or absent text both forms are rebuilt from the default, so that they cannot say
// different things.
TEST_P(AuthorizationTest, EmptyTextGetsTheDefaultTextAndItsRichForm) {
  PackageMessageSound();
  std::vector<Ref<CIncommingAuthMessageEventArgs>> asks;
  hub_->IncommingAuthMessage.add([&](const Ref<platform::Object>&, const Ref<CIncommingAuthMessageEventArgs>& a) {
    log_.push_back("auth");
    asks.push_back(a);
  });
  auto notice = Notice({{u"contact_login", S(u"alice")},
                        {u"rtf", S(u"{\\rtf1 given}")},
                        {u"auth_user_need_authorize_value", platform::box(true)}});
  // The key is left out for a null text, which keeps "absent" and "empty" apart as separate cases.
  if (GetParam().text) notice->SetValue(u"simple_text", S(GetParam().text));
  account_->OnAuthorizationRequest(notice);
  EXPECT_EQ(log_, (Names{"auth", "activation1/hub"}));
  EXPECT_TRUE(Sounds().empty());  // no sound for an authorization request
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0]->Contact(), alice_);
  EXPECT_TRUE(asks[0]->NeedAuthorize());
  EXPECT_EQ(Text(asks[0]->SimpleText()), GetParam().expected_text);
  EXPECT_EQ(Text(asks[0]->Rtf()), GetParam().expected_rtf);
}

// The names become part of the test names, so they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, AuthorizationTest,
                         ::testing::Values(AuthCase{"Absent", nullptr, "Please add me", "{\\rtf1 Please add me}"},
                                           AuthCase{"Empty", u"", "Please add me", "{\\rtf1 Please add me}"},
                                           AuthCase{"Given", u"hello, add me", "hello, add me", "{\\rtf1 given}"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- mail and typing ---

TEST_F(AccountNoticesTest, NewMailFromAStrangerCarriesANewUnlistedContact) {
  // Mail is the one notice here that a stranger may send. The event then carries a contact made
  // for the occasion, with the address as both login and nick, which belongs to the account but is
  // not added to its tree.
  std::vector<Ref<CIncomingEMailArgs>> mails;
  hub_->IncomingEMail.add([&](const Ref<platform::Object>&, const Ref<CIncomingEMailArgs>& a) { mails.push_back(a); });
  // The mail id arrives as a number and leaves as text, "987654321".
  account_->OnNewMail(Notice({{u"mailbox_mail_from", S(u"news@shop.example")},
                              {u"mailbox_mail_subject", S(u"Sale")},
                              {u"mailbox_mail_id", platform::box<std::int64_t>(987654321)}}));
  // A listed sender gives the existing contact. The missing subject and id stay empty and do not
  // stop the event.
  account_->OnNewMail(Notice({{u"mailbox_mail_from", S(u"alice")}}));
  ASSERT_EQ(mails.size(), 2u);
  const auto& stranger = mails[0]->Contact();
  ASSERT_TRUE(stranger);
  EXPECT_EQ(Text(stranger->Login()), "news@shop.example");
  EXPECT_EQ(Text(stranger->Nick()), "news@shop.example");
  EXPECT_EQ(stranger->IM(), account_);
  EXPECT_EQ(account_->GetContacts()->FindContact(u"news@shop.example"), nullptr);
  EXPECT_EQ(Text(mails[0]->Subject()), "Sale");
  EXPECT_EQ(Text(mails[0]->MailId()), "987654321");
  EXPECT_EQ(mails[1]->Contact(), alice_);
  EXPECT_TRUE(mails[1]->Subject().IsEmpty());
  EXPECT_TRUE(mails[1]->MailId().IsEmpty());
}

// One row of the typing table: the status, the number of events it should raise, and the flag they
// carry. With 0 events the flag has no meaning.
struct TypingCase {
  const char* name;
  const char16_t* status;
  int events;
  bool typing;
};

// Each row runs against a new account with alice listed, so an event can only stem from the notice
// of that row.
class TypingTest : public AccountNoticesTest, public ::testing::WithParamInterface<TypingCase> {};

// The status is compared exactly, including its case. Anything other than the two known values
// raises no event, so an unknown status is never taken for "finished".
TEST_P(TypingTest, StatusGivesTheFlagOrNoEvent) {
  std::vector<Ref<CIncommingTypingEventArgs>> typing;
  hub_->IncommingTyping.add([&](const Ref<platform::Object>&, const Ref<CIncommingTypingEventArgs>& a) { typing.push_back(a); });
  auto notice = Notice({{u"contact_login", S(u"alice")}});
  // A null status leaves the key out of the notice.
  if (GetParam().status) notice->SetValue(u"typing_status", S(GetParam().status));
  account_->OnTyping(notice);
  // Stops the test when the count is wrong, before the first event is looked at.
  ASSERT_EQ(static_cast<int>(typing.size()), GetParam().events);
  if (!typing.empty()) {
    EXPECT_EQ(typing[0]->IsTyping(), GetParam().typing);
    EXPECT_EQ(typing[0]->Contact(), alice_);
  }
}

// "OtherCase" differs from "Started" only in its capitals and must raise nothing.
INSTANTIATE_TEST_SUITE_P(Cases, TypingTest,
                         ::testing::Values(TypingCase{"Started", u"typing_status_started", 1, true},
                                           TypingCase{"Finished", u"typing_status_finished", 1, false},
                                           TypingCase{"OtherCase", u"TYPING_STATUS_STARTED", 0, false},
                                           TypingCase{"Other", u"typing_status_paused", 0, false},
                                           TypingCase{"Absent", nullptr, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the account's own data ---

TEST_F(AccountNoticesTest, OwnProfileStatusAndMicroblog) {
  // Records the account's notices over the whole test. The list at the end therefore also shows
  // that the empty microblog notice announced nothing.
  ChangeRecorder changes(*account_);
  // One notice is split between two places: the nick goes to the account's own info and both
  // picture addresses go to its login data.
  account_->OnSelfInfo(Notice({{u"info_nick", S(u"Me")},
                               {u"info_imgurl", S(u"http://img/s.png")},
                               {u"info_big_imgurl", S(u"http://img/b.png")}}));
  EXPECT_EQ(Text(account_->SelfInfo()->Nick()), "Me");
  EXPECT_EQ(Text(account_->Login()->AvatarUrl()), "http://img/s.png");
  EXPECT_EQ(Text(account_->Login()->AvatarBigUrl()), "http://img/b.png");

  account_->OnSelfStatus(Notice({{u"status_id", platform::box<std::int32_t>(kStatusAway)}}));
  EXPECT_EQ(account_->Status()->Id(), kStatusAway);
  EXPECT_TRUE(account_->IsOnline());

  // Keeps the current object, to tell "left alone" from "replaced by an equal one".
  auto before = account_->Microblog();
  account_->OnSelfMicroblog(Notice({}));  // absent: unchanged
  EXPECT_EQ(account_->Microblog(), before);
  account_->OnSelfMicroblog(
      Notice({{u"contact_microblog", Notice({{u"mblog_last_record", S(u"on holiday")}})}}));
  // New data brings a new microblog object instead of changing the old one, so a reference taken
  // earlier keeps the old text.
  EXPECT_NE(account_->Microblog(), before);
  EXPECT_EQ(Text(account_->Microblog()->LastRecord()), "on holiday");
  EXPECT_EQ(changes.Names(), (Names{"SelfInfo", "Status", "IsOnline", "Microblog"}));
}

// An empty message list is enough: the loaded event is raised for the contact and its message
// block comes into being.
TEST_F(AccountNoticesTest, HistoryNoticeReachesTheContact) {
  // The message block is a control with a view, so the chat window's views are set up before the
  // notice arrives.
  const auto app = model_test::ChatWindowViews(strings_);
  std::vector<Ref<CContact>> loaded;
  hub_->ContactsHistoryLoaded.add(
      [&](const Ref<platform::Object>&, const Ref<CContactsHistoryLoadedEventArgs>& a) { loaded.push_back(a->Contact()); });
  account_->OnContactHistoryLoaded(Notice({{u"contact_login", S(u"alice")},
                                           {u"history_messages_list", platform::make<CObjectsCustomList>()}}));
  EXPECT_EQ(loaded, std::vector<Ref<CContact>>{alice_});
  EXPECT_TRUE(alice_->ActiveControls()->HasMessageBlock());
}

// --- errors and operations ---

TEST_F(AccountNoticesTest, LoginErrorsTableAndRepeatOfTheLastCode) {
  // The account remembers the last valid code. A notice without a code, or with one of another
  // type, repeats that code instead of being dropped.
  std::vector<std::pair<std::int32_t, std::string>> errors;
  hub_->LoginErrorOccured.add([&](const Ref<platform::Object>&, const Ref<CLoginErrorOccuredArgs>& a) {
    // An empty error text is stored as "<null>", so that it stands out in the comparison below.
    errors.emplace_back(a->ErrorCode(), a->ErrorText().IsEmpty() ? "<null>" : Text(a->ErrorText()));
  });
  account_->OnLoginError(Notice({{u"im_error_code", platform::box<std::int32_t>(2)}}));
  // There is no text for code 7 in the table. The error is raised all the same, only without a
  // text.
  account_->OnLoginError(Notice({{u"im_error_code", platform::box<std::int32_t>(7)}}));
  account_->OnLoginError(Notice({}));
  account_->OnLoginError(Notice({{u"im_error_code", platform::box<std::int32_t>(1)}}));
  account_->OnLoginError(Notice({{u"im_error_code", S(u"2")}}));  // another kind: the last code again
  // Read in pairs: 7 is repeated for the empty notice, and 1 for the notice whose code is the
  // string "2", which is not converted.
  EXPECT_EQ(errors, (std::vector<std::pair<std::int32_t, std::string>>{
                        {2, "Wrong password"}, {7, "<null>"}, {7, "<null>"}, {1, "Too often"}, {1, "Too often"}}));
}

// The handler does not look at its notice, so null is accepted and the event still comes with an
// arguments object.
TEST_F(AccountNoticesTest, RegistrationErrorIsRaised) {
  int raised = 0;
  hub_->RegistrationErrorOccured.add([&](const Ref<platform::Object>&, const Ref<CRegistrationErrorOccuredArgs>& a) {
    EXPECT_TRUE(a);
    ++raised;
  });
  account_->OnRegistrationError(nullptr);
  EXPECT_EQ(raised, 1);
}

// One row of the operation table: the code, whether data comes with it, and how many groups and
// contacts should be handed on.
struct OperationCase {
  const char* name;
  std::int32_t operation;
  bool with_data;
  int groups;
  int contacts;
};

// The recording account of the notice fixture takes the calls, so each row starts with both lists
// empty.
class OperationTest : public AccountNoticesTest, public ::testing::WithParamInterface<OperationCase> {};

// Code 0 goes to the group handler and code 100 to the contact handler, and only if the notice has
// data. Both lists are checked in every case, which also catches an operation that reaches the
// wrong handler.
TEST_P(OperationTest, OperationGoesToItsHandler) {
  auto data = Notice({{u"group_login", S(u"g")}});
  auto notice = Notice({{u"operation", platform::box<std::int32_t>(GetParam().operation)}});
  if (GetParam().with_data) notice->SetValue(u"operation_data", data);
  account_->OnOperation(notice);
  // These two stop the test on a wrong count, so the lists are not indexed when they are empty.
  ASSERT_EQ(static_cast<int>(account_->groups_added.size()), GetParam().groups);
  ASSERT_EQ(static_cast<int>(account_->contacts_added.size()), GetParam().contacts);
  if (GetParam().groups) {
    // The handler gets the inner operation_data, not the notice around it.
    EXPECT_EQ(account_->groups_added[0], data);
  }
  if (GetParam().contacts) {
    EXPECT_EQ(account_->contacts_added[0], data);
  }
}

// "Other" does have data, so only its unknown code can be the reason why nothing is called.
INSTANTIATE_TEST_SUITE_P(Cases, OperationTest,
                         ::testing::Values(OperationCase{"GroupAdded", 0, true, 1, 0},
                                           OperationCase{"ContactAdded", 100, true, 0, 1},
                                           OperationCase{"ContactAddedWithoutData", 100, false, 0, 0},
                                           OperationCase{"GroupAddedWithoutData", 0, false, 0, 0},
                                           OperationCase{"Other", 5, true, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The account is not called here. It hears the hub's activation through the subscription made at
// its construction, and takes the text as the mail id when the reason is 13. The second event has
// a text as well but reason 1, so it opens nothing.
TEST_F(AccountNoticesTest, MailboxActivationOpensTheMailbox) {
  auto args = platform::make<CContactChatActivationArgs>();
  args->Reason = 13;
  args->Text(u"mail-77");
  hub_->Raise(hub_->ContactChatActivation, args);
  args = platform::make<CContactChatActivationArgs>();
  args->Reason = 1;
  args->Text(u"mail-78");
  hub_->Raise(hub_->ContactChatActivation, args);
  EXPECT_EQ(account_->mailboxes, Names{"mail-77/in"});
}

// --- recent calls ---

TEST_F(AccountNoticesTest, GetRecentCallsPostsOnce) {
  // The first call creates the collection and asks the core for its content. The second returns
  // the same collection and asks nothing, so a page may call this each time it opens.
  auto rows = account_->GetRecentCalls();
  EXPECT_EQ(account_->GetRecentCalls(), rows);
  // Runs after both calls, so that a second post would be counted too.
  gui_->root.RunPosted();
  auto posts = gui_->root.Of("GetRecentCalls");
  ASSERT_EQ(posts.size(), 1u);
  auto login = platform::as<CValueContainer>(posts[0]->GetValue(u"im_login_data"));
  ASSERT_TRUE(login);
  EXPECT_EQ(platform::unbox<String>(login->GetValue(u"login")), u"me@velkin.net");
}

// The records arrive oldest first: alice 1, bob 2, mallory 3, an empty entry, alice 4. Alice's
// newer call replaces her older one and moves her to the front, which leaves the rows alice with
// call 4 and bob with call 2.
TEST_F(AccountNoticesTest, RecentCallsKeepOneRowPerContactNewestFirst) {
  auto bob = Listed(u"bob");
  // Taken before the notice arrives. The rows must appear in this same collection, because a list
  // bound to it would not notice a new one.
  auto rows = account_->GetRecentCalls();
  auto list = platform::make<CObjectsCustomList>();
  list->Add(CallRecord(u"alice", 1));
  list->Add(CallRecord(u"bob", 2));
  list->Add(CallRecord(u"mallory", 3));  // no contact: no row
  list->Add(nullptr);                     // not a record: skipped
  list->Add(CallRecord(u"alice", 4));
  account_->OnRecentCalls(Notice({{u"recent_calls", list}}));
  ASSERT_EQ(rows->Size(), 2u);
  auto first = platform::as<CRecentCallDataItem>(rows->GetAt(0));
  auto second = platform::as<CRecentCallDataItem>(rows->GetAt(1));
  EXPECT_EQ(first->Contact(), alice_);
  // The record gives no start time, and the row then shows zero.
  EXPECT_EQ(first->CallStartTime().UniversalTime, 0);
  EXPECT_NE(first->StatusText().View().find(u"00:04"), std::u16string_view::npos);  // the newest of alice's calls
  EXPECT_EQ(second->Contact(), bob);

  account_->OnRecentCalls(Notice({}));  // no list: unchanged
  EXPECT_EQ(rows->Size(), 2u);
  // An empty list differs from a missing one: it says that there are no calls, and so it clears
  // the rows.
  account_->OnRecentCalls(Notice({{u"recent_calls", platform::make<CObjectsCustomList>()}}));
  EXPECT_EQ(rows->Size(), 0u);
}

// The reverse order of the test above: the core reports before anyone has asked. The notice then
// creates the collection itself, and a later GetRecentCalls finds it and has no reason to post a
// request.
TEST_F(AccountNoticesTest, RecentCallsNoticeBeforeTheRequestMakesTheCollection) {
  ASSERT_EQ(account_->RecentCalls(), nullptr);
  auto list = platform::make<CObjectsCustomList>();
  list->Add(CallRecord(u"alice", 1));
  account_->OnRecentCalls(Notice({{u"recent_calls", list}}));
  ASSERT_TRUE(account_->RecentCalls());
  EXPECT_EQ(account_->RecentCalls()->Size(), 1u);
  // Must be the collection the notice made, with its row, and not a fresh empty one.
  EXPECT_EQ(account_->GetRecentCalls(), account_->RecentCalls());
  gui_->root.RunPosted();
  EXPECT_TRUE(gui_->root.Of("GetRecentCalls").empty());
}

}  // namespace
