// The contact-list operation requests: the keys they send (written out by
// hand), how answers, cancels and time-outs end them, and their failure
// dialogs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GUI/app/contact_operation_requests.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/im_container.h"
#include "platform/core/box.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/GUI/model/model_test_times.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using platform::Ref;
using platform::String;
using platform::ui::popups::MessageDialog;
using Container = Ref<CValueContainer>;
using model_test::MakeAnswer;
using model_test::TextAt;

using model_test::kSecond;

// Every event of one request, as "Started:<arg>" lines.
class OperationEventLog {
 public:
  // The handlers keep a bare pointer to this log and are never removed, so the log must still
  // exist whenever the request raises an event. It has to be made before the request is sent,
  // because "Started" is raised during the sending and would otherwise be missed.
  explicit OperationEventLog(CGUIBaseRequest& request) {
    Hook(request.Started, "Started");
    Hook(request.Succeeded, "Succeeded");
    Hook(request.Failed, "Failed");
  }
  std::vector<std::string> lines;
  // Runs parallel to `lines`: args[i] is the object behind lines[i]. The references let a test
  // compare the very object that was handed over and not just its text.
  std::vector<Ref<platform::Object>> args;

 private:
  // Turns the argument's type into text, so one string comparison checks both the event and what
  // it carried. An argument of a type not tried below leaves the bare event name, which then
  // matches no expected line.
  void Hook(TypedEvent<Ref<platform::Object>>& event, const char* name) {
    event.add([this, name](const Ref<platform::Object>&, const Ref<platform::Object>& arg) {
      std::string text = name;
      // Null is sorted out before the casts. "Started" arrives this way in these tests and reads
      // "Started:null".
      if (!arg) {
        text += ":null";
      } else if (auto s = platform::try_unbox<String>(arg)) {
        // A boxed group name: "Friends" handed to Failed gives "Failed:Friends". A contact gives
        // its login after the word "contact", so the two kinds cannot be mixed up.
        text += ":" + s->ToUtf8();
      } else if (auto c = platform::as<CContact>(arg)) {
        text += ":contact " + c->Login().ToUtf8();
      } else if (platform::as<CValueContainer>(arg)) {
        text += ":answer";
      }
      lines.push_back(text);
      args.push_back(arg);
    });
  }
};

class ContactOperationRequestsTest : public model_test::GuiRequestRig {
 protected:
  ContactOperationRequestsTest() {
    strings_.Write("en-US", {{"add_group_failed_begin", "Could not add the group"},
                             {"move_contact_failed_begin", "Could not move"},
                             {"move_contact_failed_end", "to the group."},
                             {"CloseErrorMessageButtonText", "Close"}});
  }
  // The marker text keeps "no dialog" apart from a dialog whose content is empty.
  static String DialogText() {
    auto d = MessageDialog::Showing();
    return d ? d->Content() : String(u"<no dialog>");
  }
};

// Neither request is given login data. The move finds the account through its contact, the
// suggestions through the account they point to, and both write it under the same key.
TEST_F(ContactOperationRequestsTest, MoveAndSuggestionsWriteTheirKeys) {
  auto account = model_test::VelkinAccount(u"me@velkin.net");
  auto contact = account->CreateContact();
  contact->Login(u"friend@velkin.net");

  auto move = platform::make<CMoveContactRequest>();
  // The request holds its contact weakly, so the local `contact` has to live until the request has
  // been written and, for an event to come of it, until the answer.
  move->Contact = platform::WeakRef<CContact>(contact);
  move->SourceGroup = u"General";
  move->DestinationGroup = u"Work";
  OperationEventLog log(*move);
  auto sent = Send(move);
  ASSERT_TRUE(sent);
  EXPECT_EQ(log.lines, std::vector<std::string>{"Started:null"});
  // The id travels in the container because an answer is matched to its request by it; the tests
  // build their answers from the same Id().
  EXPECT_EQ(platform::unbox<platform::Guid>(sent->GetValue(kGuiRequestId)), move->Id());
  EXPECT_EQ(TextAt(sent, kGuiRequestType), u"gui_request_type_move_contact");
  auto data = platform::as<CValueContainer>(sent->GetValue(kGuiRequestData));
  ASSERT_TRUE(data);
  // The count closes the list: three texts and the login record, and no further key. A key added
  // to the request has to be added here too.
  EXPECT_EQ(data->GetCount(), 4u);
  EXPECT_EQ(TextAt(data, u"operation_contact_target"), u"friend@velkin.net");
  EXPECT_EQ(TextAt(data, u"operation_contact_srcgroup"), u"General");
  EXPECT_EQ(TextAt(data, u"operation_contact_destgroup"), u"Work");
  auto login = platform::as<CValueContainer>(data->GetValue(u"im_login_data"));
  ASSERT_TRUE(login);
  EXPECT_EQ(TextAt(login, u"login"), u"me@velkin.net");
  EXPECT_EQ(TextAt(login, u"protocol"), u"velkin");

  auto suggest = platform::make<CGetSuggestRequest>();
  suggest->IM = platform::WeakRef<CBaseIM>(account);
  // Nobody sets this number, so 21 is the default. It must reach the container as a boxed 32-bit
  // integer, which is how it is read back below.
  EXPECT_EQ(suggest->SuggestCount, 21);
  sent = Send(suggest);
  EXPECT_EQ(TextAt(sent, kGuiRequestType), u"gui_request_type_get_suggestions");
  data = platform::as<CValueContainer>(sent->GetValue(kGuiRequestData));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->GetCount(), 2u);
  EXPECT_EQ(platform::unbox<std::int32_t>(data->GetValue(u"contacts_suggest_number")), 21);
  EXPECT_EQ(TextAt(platform::as<CValueContainer>(data->GetValue(u"im_login_data")), u"login"), u"me@velkin.net");
}

// Runs the same steps for a named and an unnamed group. The empty name is not stopped before
// sending: the container still has its type and data, and "Started" is still raised.
TEST_F(ContactOperationRequestsTest, AddGroupWritesItsKeysAndAnEmptyNameGoesOutUnchanged) {
  for (const char16_t* name : {u"Friends", u""}) {
    auto add = platform::make<CAddGroupRequest>();
    add->GroupName = name;
    OperationEventLog log(*add);
    auto sent = Send(add);
    ASSERT_TRUE(sent);
    EXPECT_EQ(TextAt(sent, kGuiRequestType), u"gui_request_type_group_operation");
    auto data = platform::as<CValueContainer>(sent->GetValue(kGuiRequestData));
    ASSERT_TRUE(data);
    // The empty name travels as the platform's empty string (a null value).
    EXPECT_EQ(TextAt(data, u"operation_group_destgroup"), String(name).IsEmpty() ? String(u"<absent>") : String(name));
    EXPECT_EQ(TextAt(data, u"operation_group_type"), u"operation_group_add");
    // The answer reports success, so the named group gets "Succeeded" after "Started", two lines
    // in all, while the unnamed one stays at one.
    Answer(MakeAnswer(add->Id(), false));
    // An empty name raises nothing when the answer comes.
    EXPECT_EQ(log.lines.size(), String(name).IsEmpty() ? 1u : 2u);
  }
}

// The core's report of two sessions: "im1" of the product network, "im2" of
// the second network.
Container TwoSessions() {
  auto sessions = platform::make<CValueContainer>();
  // The order matters: the first entry becomes "im1", the account that a request without one of
  // its own is expected to fall back to.
  const std::pair<const char16_t*, const char16_t*> entries[] = {{u"first@velkin.net", u"velkin"}, {u"555", u"tazu"}};
  int n = 0;
  for (const auto& [login, protocol] : entries) {
    // Two levels are needed: the login and protocol sit in a record, and the session holds that
    // record under "im_login_data", the key that the requests use as well.
    auto record = platform::make<CValueContainer>();
    record->SetValue(u"login", platform::box(String(login)));
    record->SetValue(u"protocol", platform::box(String(protocol)));
    auto session = platform::make<CValueContainer>();
    session->SetValue(u"im_login_data", record);
    // The first pass takes "im1" and every later one "im2", so a third entry would overwrite the
    // second session.
    sessions->SetValue(n++ == 0 ? u"im1" : u"im2", session);
  }
  return sessions;
}

TEST_F(ContactOperationRequestsTest, AddGroupCarriesTheAccountThatMadeItElseTheFirst) {
  auto accounts = gui_->GetIMContainer();
  accounts->AddIM(TwoSessions());
  // The account is looked up by login and protocol together. The assertion below matters because a
  // null account would silently turn the first row into the second one.
  auto second = accounts->FindIMByLogin(u"555", u"tazu");
  ASSERT_TRUE(second);
  struct Case {
    const char* name;
    Ref<CBaseIM> account;  // the request's account; null: none given
    const char16_t* login;
    const char16_t* protocol;
  };
  const Case cases[] = {
      {"made by the second account", second, u"555", u"tazu"},
      {"no account given", nullptr, u"first@velkin.net", u"velkin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto add = platform::make<CAddGroupRequest>();
    add->GroupName = u"Friends";
    // The account is left unset, not set to null, when the row has none. That is the state in
    // which the request has to pick the first account by itself.
    if (c.account) add->IM(c.account);
    auto sent = Send(add);
    ASSERT_TRUE(sent);
    auto data = platform::as<CValueContainer>(sent->GetValue(kGuiRequestData));
    ASSERT_TRUE(data);
    // Group name, operation type and login record. With the account known the record is present in
    // both rows; only its content differs.
    EXPECT_EQ(data->GetCount(), 3u);
    auto login = platform::as<CValueContainer>(data->GetValue(u"im_login_data"));
    ASSERT_TRUE(login);
    EXPECT_EQ(TextAt(login, u"login"), c.login);
    EXPECT_EQ(TextAt(login, u"protocol"), c.protocol);
  }
}

// A request whose account or contact went before it was written: no
// Started, a container the core does not route, and only the time-out ends
// it, as its class ends one.
TEST_F(ContactOperationRequestsTest, ATargetGoneBeforeWritingSendsNothingTheCoreRoutes) {
  // Declared before the factories because one of them stores a contact here by reference. It keeps
  // that contact alive after its account has gone.
  Ref<CContact> kept;
  struct Case {
    const char* name;
    // A factory and not a finished request, since the time-out counts from construction. One round
    // moves the clock by 61 s, so requests made together up front would all run out in the first
    // round.
    std::function<Ref<CGUIBaseRequest>()> make;
    // The events expected after the time-out. "Started" is in none of them, because nothing was
    // properly written.
    std::vector<std::string> at_timeout;
    bool dialog;
  };
  const std::vector<Case> cases = {
      {"add group, its account gone",
       [] {
         auto r = platform::make<CAddGroupRequest>();
         r->GroupName = u"G";
         // The account is a temporary that only this statement holds. The request does not keep it
         // alive, so it is already gone when the factory returns.
         r->IM(model_test::VelkinAccount(u"gone@velkin.net"));
         return Ref<CGUIBaseRequest>(r);
       },
       {"Failed:G"}, true},
      {"move, the contact gone",
       [] {
         auto r = platform::make<CMoveContactRequest>();
         auto account = model_test::VelkinAccount();
         // The account does not hold the contact it creates, so the contact dies here as well.
         // With no contact left to name, the time-out raises Failed with null and shows no dialog.
         r->Contact = platform::WeakRef<CContact>(account->CreateContact());
         r->SourceGroup = u"a";
         r->DestinationGroup = u"b";
         return Ref<CGUIBaseRequest>(r);
       },
       {"Failed:null"}, false},
      {"move, the contact's account gone",
       [&kept] {
         kept = model_test::VelkinAccount()->CreateContact();  // the account goes, the contact stays
         // The surviving contact needs a login, because the time-out still hands it to Failed and
         // the expected line reads "Failed:contact bob".
         kept->Login(u"bob");
         auto r = platform::make<CMoveContactRequest>();
         r->Contact = platform::WeakRef<CContact>(kept);
         r->SourceGroup = u"a";
         r->DestinationGroup = u"b";
         return Ref<CGUIBaseRequest>(r);
       },
       {"Failed:contact bob"}, true},
      {"suggestions, the account gone",
       [] {
         auto r = platform::make<CGetSuggestRequest>();
         // Again a temporary account. For suggestions the time-out is silent: no event and no
         // dialog, only the removal from the request list.
         r->IM = platform::WeakRef<CBaseIM>(model_test::TazuAccount());
         return Ref<CGUIBaseRequest>(r);
       },
       {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.make();
    OperationEventLog log(*r);
    // The dispatcher's record of posted requests grows over the rows, so every row counts from its
    // own starting point.
    const auto before = gui_->root.Of("OnGuiRequest").size();
    Send(r);
    auto posted = gui_->root.Of("OnGuiRequest");
    ASSERT_EQ(posted.size(), before + 1);
    // One container is still posted, but with neither type nor data, so there is nothing in it to
    // route the request by.
    EXPECT_EQ(posted.back()->GetValue(kGuiRequestType), nullptr);
    EXPECT_EQ(posted.back()->GetValue(kGuiRequestData), nullptr);
    EXPECT_TRUE(log.lines.empty());
    // Stops one second short of the 60 s limit to show that nothing fires early. The next step
    // brings the total to 61 s, safely past it.
    driver_.AdvanceClockTicks(59 * kSecond);
    EXPECT_TRUE(log.lines.empty());
    driver_.AdvanceClockTicks(2 * kSecond);
    EXPECT_EQ(log.lines, c.at_timeout);
    EXPECT_EQ(MessageDialog::Showing() != nullptr, c.dialog);
    // Timing out must also take the request off the list, or it would stay there waiting for an
    // answer that cannot come.
    EXPECT_EQ(gui_->GetRequestList()->Size(), 0u);
    EXPECT_EQ(gui_->root.Of("OnGuiRequest").size(), before + 1);  // never re-posted
    // A dialog left open would make the next row's check for "no dialog" fail.
    MessageDialog::Dismiss();
  }
}

// Serialize accepts a null container: "Started" is raised although nothing can be written. The
// contact is kept alive so that the move does not end up in the "target gone" case.
TEST_F(ContactOperationRequestsTest, WrittenWithoutAContainerOnlyStarted) {
  auto account = model_test::VelkinAccount();
  auto contact = account->CreateContact();
  auto add = platform::make<CAddGroupRequest>();
  auto move = platform::make<CMoveContactRequest>();
  move->Contact = platform::WeakRef<CContact>(contact);
  // Both elements are converted to the base reference by hand, because a braced list in a
  // range-for needs elements of one single type.
  for (Ref<CGUIBaseRequest> r : {Ref<CGUIBaseRequest>(add), Ref<CGUIBaseRequest>(move)}) {
    OperationEventLog log(*r);
    r->Serialize(nullptr);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Started:null"});
    r->OnCompleted();  // no answer container: nothing
    EXPECT_EQ(log.lines.size(), 1u);
  }
}

// The group name is the argument of both outcomes, so a listener can confirm or undo the group
// without keeping the request. Only the refusal opens a dialog.
TEST_F(ContactOperationRequestsTest, AddGroupAnswers) {
  struct Case {
    bool error;
    std::vector<std::string> events;
    const char16_t* dialog;
  };
  const Case cases[] = {
      {false, {"Started:null", "Succeeded:Friends"}, u"<no dialog>"},
      {true, {"Started:null", "Failed:Friends"}, u"Could not add the group Friends."},
  };
  for (const auto& c : cases) {
    auto add = platform::make<CAddGroupRequest>();
    add->GroupName = u"Friends";
    OperationEventLog log(*add);
    Send(add);
    Answer(MakeAnswer(add->Id(), c.error));
    EXPECT_EQ(log.lines, c.events);
    EXPECT_TRUE(platform::try_unbox<String>(log.args.back()).has_value());
    EXPECT_EQ(DialogText(), String(c.dialog));
    // An answered request leaves the list whether it succeeded or failed.
    EXPECT_EQ(gui_->GetRequestList()->Size(), 0u);
    MessageDialog::Dismiss();
  }
}

TEST_F(ContactOperationRequestsTest, MoveAnswersAndAContactThatIsGone) {
  auto account = model_test::VelkinAccount();
  auto contact = account->CreateContact();
  contact->Login(u"ann@velkin.net");
  contact->Nick(u"Ann");
  auto move = platform::make<CMoveContactRequest>();
  move->Contact = platform::WeakRef<CContact>(contact);
  move->SourceGroup = u"a";
  move->DestinationGroup = u"b";
  OperationEventLog log(*move);
  Send(move);
  Answer(MakeAnswer(move->Id(), true));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Started:null", "Failed:contact ann@velkin.net"}));
  EXPECT_EQ(DialogText(), u"Could not move Ann (ann@velkin.net) to the group.");
  // Closes the first dialog through its button, so that the final check for "no dialog" speaks for
  // the two requests that follow.
  MessageDialog::Choose(0);
  EXPECT_FALSE(MessageDialog::Showing());

  // Empty group names, and a contact released between writing and the
  // answer: nothing.
  auto no_source = platform::make<CMoveContactRequest>();
  // Only the source group is left empty. One missing name is enough to silence the answer,
  // although the answer is an error and the contact is alive.
  no_source->Contact = platform::WeakRef<CContact>(contact);
  no_source->DestinationGroup = u"b";
  OperationEventLog quiet(*no_source);
  Send(no_source);
  Answer(MakeAnswer(no_source->Id(), true));
  EXPECT_EQ(quiet.lines.size(), 1u);

  auto gone = platform::make<CMoveContactRequest>();
  auto temp = account->CreateContact();
  temp->Login(u"temp");
  gone->Contact = platform::WeakRef<CContact>(temp);
  gone->SourceGroup = u"a";
  gone->DestinationGroup = u"b";
  OperationEventLog none(*gone);
  Send(gone);
  // Drops the only strong reference after the request was written with the contact's login. The
  // answer then finds no contact and raises nothing, unlike the time-out above, which raises
  // Failed with null.
  temp = nullptr;
  Answer(MakeAnswer(gone->Id(), true));
  EXPECT_EQ(none.lines, std::vector<std::string>{"Started:null"});
  EXPECT_FALSE(MessageDialog::Showing());
}

// The request does not unpack the list: success and error both pass on the container that arrived,
// and reading "contacts_suggest" is left to the listener.
TEST_F(ContactOperationRequestsTest, SuggestionsHandTheWholeAnswerAndShowNoDialog) {
  auto account = model_test::TazuAccount();
  for (bool error : {false, true}) {
    auto suggest = platform::make<CGetSuggestRequest>();
    suggest->IM = platform::WeakRef<CBaseIM>(account);
    OperationEventLog log(*suggest);
    Send(suggest);
    auto answer = MakeAnswer(suggest->Id(), error);
    answer->SetValue(u"contacts_suggest", platform::make<CValueContainer>());
    Answer(answer);
    // Asserted, because the lines below index the second event.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1], error ? "Failed:answer" : "Succeeded:answer");
    EXPECT_EQ(log.args[1], answer);
    EXPECT_FALSE(MessageDialog::Showing());
  }
}

// Cancel and time-out raise the same events and leave the same flag. They differ in the dialog,
// which only the time-out may show.
TEST_F(ContactOperationRequestsTest, CancelAndTimeOut) {
  auto account = model_test::VelkinAccount();
  auto contact = account->CreateContact();
  contact->Login(u"bob");
  struct Case {
    const char* name;
    std::function<Ref<CGUIBaseRequest>()> make;
    std::vector<std::string> events;
    // What IsCancelled() returns after either ending. It is true for the group and the move and
    // stays false for the suggestions, which also raise no Failed.
    bool flag;
    bool dialog_on_timeout;
  };
  const std::vector<Case> cases = {
      {"add group",
       [] {
         auto r = platform::make<CAddGroupRequest>();
         r->GroupName = u"G";
         return Ref<CGUIBaseRequest>(r);
       },
       {"Started:null", "Failed:G"}, true, true},
      {"move",
       [&] {
         auto r = platform::make<CMoveContactRequest>();
         r->Contact = platform::WeakRef<CContact>(contact);
         r->SourceGroup = u"a";
         r->DestinationGroup = u"b";
         return Ref<CGUIBaseRequest>(r);
       },
       {"Started:null", "Failed:contact bob"}, true, true},
      {"suggestions",
       [&] {
         auto r = platform::make<CGetSuggestRequest>();
         r->IM = platform::WeakRef<CBaseIM>(account);
         return Ref<CGUIBaseRequest>(r);
       },
       {"Started:null"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cancelled through the dispatcher: never a dialog, nothing re-posted.
    auto r = c.make();
    OperationEventLog log(*r);
    Send(r);
    // Counted after sending, so that any growth can only be a second posting caused by the cancel.
    const auto posted = gui_->root.Of("OnGuiRequest").size();
    CancelGuiRequest(*gui_->GetRequestList(), r->Id(), gui_->GetRootDispatcher());
    // Runs whatever the cancel left posted on the dispatcher before the events are compared.
    gui_->root.RunPosted();
    EXPECT_EQ(log.lines, c.events);
    EXPECT_EQ(r->IsCancelled(), c.flag);
    EXPECT_FALSE(MessageDialog::Showing());
    EXPECT_EQ(gui_->root.Of("OnGuiRequest").size(), posted);

    // No answer within 60 s of construction.
    auto t = c.make();
    // A second request from the same factory, because the cancelled one has already raised its
    // events and changed its flag.
    OperationEventLog timed(*t);
    Send(t);
    driver_.AdvanceClockTicks(59 * kSecond);
    EXPECT_EQ(timed.lines.size(), 1u);
    driver_.AdvanceClockTicks(2 * kSecond);
    EXPECT_EQ(timed.lines, c.events);
    EXPECT_EQ(t->IsCancelled(), c.flag);
    EXPECT_EQ(MessageDialog::Showing() != nullptr, c.dialog_on_timeout);
    MessageDialog::Dismiss();
  }
}

// The dialog of the first round is deliberately not dismissed, so the second refusal arrives while
// it is still showing. The second answer must then pass without an exception.
TEST_F(ContactOperationRequestsTest, ASecondFailureWhileADialogShowsDoesNotThrow) {
  for (int i = 0; i < 2; ++i) {
    auto add = platform::make<CAddGroupRequest>();
    add->GroupName = u"G";
    Send(add);
    EXPECT_NO_THROW(Answer(MakeAnswer(add->Id(), true)));
  }
  // Both failures have the same text, so this holds that a dialog is still up, not which of the
  // two it is.
  EXPECT_EQ(DialogText(), u"Could not add the group G.");
}

}  // namespace
