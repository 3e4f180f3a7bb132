// The GUI dispatcher end to end: the real root dispatcher runs the core on
// its thread with test sessions made through the session factories, and
// the test thread pumps the UI dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/gui_request.h"
#include "GUI/app/notification_manager.h"
#include "GUI/login/login_data.h"
#include "GUI/login/root_logins.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/settings/settings.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "tests/support/gui/gui_end_to_end.h"

namespace {

using platform::Ref;
using platform::String;
using velkin_test::GuiEndToEnd;
using Container = Ref<GUI::CValueContainer>;

// Keeps the events that begin with the prefix, in log order. rfind with position 0 can match at
// the start and nowhere else, so an event that merely contains the text further in is left out. An
// empty prefix would match everything.
std::vector<std::string> Matching(const std::vector<std::string>& events, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  }
  return out;
}

// A request of the file-transfer kind: the core's file engine takes it, and
// a cancel must reach the core.
class TransferProbe : public GUI::CGUIBaseRequest {
 public:
  // The cancel flag is read at serialization time, so the same object gives two different records:
  // without the cancel key when first sent, with it once the request is cancelled.
  void Serialize(const Container& c) override {
    c->SetValue(GUI::kGuiRequestId, platform::box(Id()));
    c->SetValue(GUI::kGuiRequestType, platform::box(String(u"gui_request_type_upload_file")));
    auto data = platform::make<GUI::CValueContainer>();
    data->SetValue(u"file_path", platform::box(String(u"/tmp/a.png")));
    if (IsCancelled()) data->SetValue(GUI::kGuiRequestCancel, platform::box(true));
    c->SetValue(GUI::kGuiRequestData, data);
  }
  void OnResult(const Container& answer) override {
    // A missing value, or one boxed as another type, is logged as "OnResult:-1", so a bad answer
    // shows up as a mismatch in steps.
    steps.push_back("OnResult:" + std::to_string(platform::try_unbox<std::int32_t>(answer->GetValue(u"value")).value_or(-1)));
  }
  void OnCompleted() override { steps.push_back("OnCompleted"); }
  // Returning true here is what lets the cancel test expect a second record at the core's file
  // engine after CancelRequest.
  bool NeedsCoreCancel() override { return true; }
  std::vector<std::string> steps;
};

TEST(GuiDispatcherEndToEndTest, SettingsLoadCountsTheLaunchAndTheCoreStoresIt) {
  GuiEndToEnd rig;
  // The clock is fixed before the settings load, so the stored first launch date can be compared
  // with an exact tick value.
  platform::ScopedTestClock clock(130000000000000000);
  rig.Start();
  rig.Gui().PostSettings();
  rig.Settle();
  EXPECT_TRUE(rig.Gui().IsLaunchCounted());
  // try_unbox gives an optional, so this comparison also fails when the key is missing or holds
  // something other than a 64-bit integer.
  EXPECT_EQ(platform::try_unbox<std::int64_t>(rig.Store().GetValue(u"GuiLaunchCount")), 1);
  EXPECT_EQ(platform::try_unbox<std::int64_t>(rig.Store().GetValue(u"GuiFirstLaunchDate")), 130000000000000000);
  // A second load in the same process adds nothing.
  rig.Gui().PostSettings();
  rig.Settle();
  // Both copies are checked, the GUI's settings object and the core's store, because a repeated
  // count could show in either one.
  EXPECT_EQ(rig.Gui().GetSettings()->GuiLaunchCount(), 1);
  EXPECT_EQ(platform::try_unbox<std::int64_t>(rig.Store().GetValue(u"GuiLaunchCount")), 1);
}

TEST(GuiDispatcherEndToEndTest, ALaterLaunchCountsOnAndKeepsTheFirstDate) {
  GuiEndToEnd rig;
  // The store is filled before Start so that the first load already finds a history: the count
  // goes from 4 to 5, while the date 99 must survive instead of being replaced by the current
  // time.
  rig.Store().SetValue(u"GuiLaunchCount", platform::box(std::int64_t{4}));
  rig.Store().SetValue(u"GuiFirstLaunchDate", platform::box(std::int64_t{99}));
  rig.Start();
  rig.Gui().PostSettings();
  rig.Settle();
  EXPECT_EQ(platform::try_unbox<std::int64_t>(rig.Store().GetValue(u"GuiLaunchCount")), 5);
  EXPECT_EQ(platform::try_unbox<std::int64_t>(rig.Store().GetValue(u"GuiFirstLaunchDate")), 99);
  EXPECT_EQ(rig.Gui().GetSettings()->GuiFirstLaunchDate(), 99);
}

TEST(GuiDispatcherEndToEndTest, LoginsMakeTheAccountsAndAContactListDeliversThePendingActivation) {
  GuiEndToEnd rig;
  // The activation names its account by login and protocol and its contact by aimId. It is set
  // before Start, when neither the account nor the contact exists, so it has to wait for both.
  auto pending = platform::make<GUI::CActivationInfo>();
  pending->imLogin = u"ann";
  pending->imProtocol = u"velkin";
  pending->aimId = u"carl";
  pending->type = u"message";
  rig.Gui().SetPendingActivation(pending);
  rig.Start();
  // Both handlers write to one journal, so the comparisons below check the order between the two
  // kinds of event as well as their number.
  std::vector<std::string> hub_events;
  auto hub = rig.Gui().GetNotificationManager();
  hub->ContactListLoaded.add([&](auto&&, auto&&) { hub_events.push_back("ContactListLoaded"); });
  hub->ContactChatActivation.add([&](auto&&, const Ref<GUI::CContactChatActivationArgs>& a) {
    hub_events.push_back("ContactChatActivation:" + a->Contact()->Login().ToUtf8() + ":" + std::to_string(a->Reason));
  });

  rig.SignIn(u"ann", u"velkin", true);
  auto ims = rig.Gui().GetIMContainer();
  // A hard assertion, since the steps that follow use the account and would have nothing to work
  // on without it.
  ASSERT_EQ(ims->Count(), 1u);
  auto account = ims->FindIMByLogin(u"ann", u"velkin");
  ASSERT_TRUE(account);
  EXPECT_EQ(rig.Page(), "GUI.MainPage");
  EXPECT_TRUE(ims->RootLogins()->FindLoginData(u"velkin", u"ann"));
  // Exactly one creation is expected: a sign-in that made a second session for the same login
  // would give two entries here.
  const auto gui_events = Matching(rig.Log().Events(), "s:ann/velkin:created");
  EXPECT_EQ(gui_events.size(), 1u);

  // The session reports its list without the contact: it stays pending.
  auto session = rig.Session(u"ann", u"velkin");
  ASSERT_TRUE(session);
  rig.ReportContactList(session);
  rig.Settle();
  EXPECT_EQ(hub_events, (std::vector<std::string>{"ContactListLoaded"}));
  // This compares references, so the very object set at the start must still be pending, not a
  // copy of it.
  EXPECT_EQ(rig.Gui().GetPendingActivation(), pending);

  // The next list holds the contact: the account loads it and the pending
  // activation is delivered after ContactListLoaded.
  rig.OnRoot([&] { session->AddFriend(u"carl"); });
  rig.ReportContactList(session);
  rig.Settle();
  EXPECT_TRUE(account->GetContacts()->FindContact(u"carl"));
  // The journal was not cleared, so the first entry is from the earlier report. The final 6 is the
  // activation's Reason, written as a number by the handler above.
  EXPECT_EQ(hub_events, (std::vector<std::string>{"ContactListLoaded", "ContactListLoaded",
                                                  "ContactChatActivation:carl:6"}));
  // Once delivered, the activation must be gone, or a later contact list could deliver it again.
  EXPECT_FALSE(rig.Gui().GetPendingActivation());
}

TEST(GuiDispatcherEndToEndTest, ARequestReachesTheCoreAndItsAnswerComesBack) {
  GuiEndToEnd rig;
  rig.Start();
  auto request = platform::make<TransferProbe>();
  rig.Gui().SendRequest(request);
  rig.Settle();
  EXPECT_EQ(Matching(rig.Log().Events(), "ft:OnGuiRequest").size(), 1u);

  // The core answers through the GUI road, with a progress first.
  auto answer = [&](bool final_answer, std::int32_t value) {
    // Builds an answer on the root thread and posts it as the core would. The request id ties it
    // to the waiting request, and Settle lets the UI side handle it before the lambda returns.
    rig.OnRoot([&] {
      auto c = platform::make<GUI::CValueContainer>();
      c->SetValue(GUI::kGuiRequestId, platform::box(request->Id()));
      c->SetValue(u"value", platform::box(value));
      // The progress key marks an answer as not final. Its presence decides whether the request
      // stays in the request list, as the two lookups below show.
      if (!final_answer) c->SetValue(GUI::kGuiRequestProgress, platform::box(0.5));
      rig.Root()->PostToGui(&IGuiDispatcher::OnRequestResult, c);
    });
    rig.Settle();
  };
  answer(false, 1);
  EXPECT_TRUE(rig.Gui().GetRequestList()->Find(request->Id()));
  answer(true, 2);
  EXPECT_FALSE(rig.Gui().GetRequestList()->Find(request->Id()));
  // OnCompleted follows each answer, the progress one included, so it does not signal the end of
  // the request. That end shows in the request list, which drops the request after the answer with
  // value 2.
  EXPECT_EQ(request->steps, (std::vector<std::string>{"OnResult:1", "OnCompleted", "OnResult:2", "OnCompleted"}));
}

TEST(GuiDispatcherEndToEndTest, CancellingATransferRequestTellsTheCore) {
  GuiEndToEnd rig;
  rig.Start();
  auto request = platform::make<TransferProbe>();
  rig.Gui().SendRequest(request);
  rig.Settle();
  // The Settle before this lets the first record reach the core, so the cancel applies to a
  // transfer the core already knows and the total becomes two: one send and one cancel.
  rig.Gui().CancelRequest(request->Id());
  rig.Settle();
  EXPECT_EQ(Matching(rig.Log().Events(), "ft:OnGuiRequest").size(), 2u);
  Container data;
  platform::Guid id;
  // The file engine's last record and id are fetched on the root thread, where the core runs, and
  // checked afterwards on the test thread.
  rig.OnRoot([&] {
    data = rig.FileTransfer()->lastData;
    id = rig.FileTransfer()->lastId;
  });
  ASSERT_TRUE(data);
  EXPECT_EQ(platform::try_unbox<bool>(data->GetValue(GUI::kGuiRequestCancel)), true);
  // The cancel has to carry the id of the original request, as that is what links the two records.
  EXPECT_EQ(id, request->Id());
  EXPECT_FALSE(rig.Gui().GetRequestList()->Find(request->Id()));
  EXPECT_TRUE(request->IsCancelled());
}

TEST(GuiDispatcherEndToEndTest, ShutdownAsksTheCoreThenStopsItAndExits) {
  GuiEndToEnd rig;
  rig.Start();
  rig.SignIn(u"ann", u"velkin", true);
  ASSERT_EQ(rig.Gui().GetIMContainer()->Count(), 1u);
  rig.Gui().Shutdown();
  // Nothing has been pumped since Shutdown, so the accounts are removed within the call itself,
  // whereas StopCore and Exit have not happened yet.
  EXPECT_EQ(rig.Gui().GetIMContainer()->Count(), 0u);
  EXPECT_TRUE(rig.App().steps.empty());
  // The remaining steps depend on the core's answer from its own thread, so the test pumps until
  // both are recorded and stops here if they do not come.
  ASSERT_TRUE(rig.PumpUntil([&] { return rig.App().steps.size() == 2u; }));
  EXPECT_EQ(rig.App().steps, (std::vector<std::string>{"StopCore", "Exit"}));
  // The core answered the shutdown (it disconnected its sessions) and has
  // stopped: its slot is empty and Stop returned.
  EXPECT_FALSE(rig.Root());
  EXPECT_FALSE(XOBRA_GetRootDispatcher());
  EXPECT_FALSE(Matching(rig.Log().Events(), "s:ann/velkin:Disconnect").empty());
}

TEST(GuiDispatcherEndToEndTest, LogoutReachesTheCoreWhichRemovesItsSessions) {
  GuiEndToEnd rig;
  rig.Start();
  rig.SignIn(u"ann", u"velkin", true);
  // Makes sure there is a session to remove, so that the SignOut event expected later has a
  // source.
  ASSERT_TRUE(rig.Session(u"ann", u"velkin"));
  rig.Gui().Logout(platform::make<GUI::CValueContainer>());
  rig.Settle();
  EXPECT_EQ(rig.Page(), "GUI.LoginPage");
  EXPECT_EQ(rig.Gui().GetIMContainer()->Count(), 0u);
  // The core signed the session out and dropped its transfers; the stored
  // logins stay.
  const auto events = rig.Log().Events();
  // Presence alone is checked for these two events; how often the core logs them is left open.
  EXPECT_FALSE(Matching(events, "s:ann/velkin:SignOut").empty());
  EXPECT_FALSE(Matching(events, "ft:Clear").empty());
  EXPECT_TRUE(rig.Gui().GetIMContainer()->RootLogins()->FindLoginData(u"velkin", u"ann"));
}

}  // namespace
