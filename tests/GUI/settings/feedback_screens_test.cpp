// The feedback prompt, the rating question, the update banner and the
// bug-report page on the UI loop over the real GUI dispatcher and a running
// core: the prompt's rule from the counters the core stores, the answers
// and what each starts, the update notice from the core and back, and a
// report sent through the core's registered sender.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "GUI/settings/bug_report.h"
#include "GUI/settings/feedback_prompt.h"
#include "GUI/settings/update_notify_control.h"
#include "core/dispatcher/im/bug_report_sender.h"
#include "core/dispatcher/requests/report_data.h"
#include "core/net/net_settings.h"
#include "platform/xaml/media/media.h"
#include "tests/GUI/settings/screens_fixture.h"

namespace screens_test {
namespace {

using GUI::SendFeedBackNotifyControl;
using GUI::SendFeedBackQuestionControl;
using GUI::SendFeedBackQuestionEventArgs;
using GUI::SettingsPageBugReport;
using GUI::UpdateNotifyControl;
using xaml::Visibility;
using xaml::controls::primitives::Popup;

// ---- the prompt ----

struct PromptCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores,
  // and must differ from case to case.
  const char* name;
  // Subtracted from kNow to give the stored date; a negative value therefore puts the first launch
  // in the future.
  std::int64_t since_first_launch;  // ticks before now
  std::int64_t sent;
  std::int64_t stored_launches;  // this start counts one more
  bool visible;
};

class PromptTest : public ScreensTest, public ::testing::WithParamInterface<PromptCase> {
 protected:
  // The counters have to be in the store before Start, because the start itself adds one launch: a
  // stored 3 makes this the fourth.
  void StartWith(const PromptCase& c) {
    auto& store = rig_.Store();
    store.SetValue(u"GuiFirstLaunchDate", platform::box(std::int64_t{kNow - c.since_first_launch}));
    store.SetValue(u"GuiSendMessageCount", platform::box(c.sent));
    store.SetValue(u"GuiLaunchCount", platform::box(c.stored_launches));
    Start();
  }
};

TEST_P(PromptTest, ShowsFromTheStoredCountersOutsideTheSnappedView) {
  const PromptCase& c = GetParam();
  StartWith(c);
  auto prompt = platform::make<SendFeedBackNotifyControl>();
  const Visibility expected = c.visible ? Visibility::Visible : Visibility::Collapsed;
  EXPECT_EQ(prompt->Visibility(), expected);
  // The snapped view hides the prompt whatever the counters say. Going back to full screen
  // evaluates the rule again, so a prompt that was due reappears and one that was not stays
  // hidden.
  Driver().SetViewState(platform::ui::viewmanagement::ApplicationViewState::Snapped);
  EXPECT_EQ(prompt->Visibility(), Visibility::Collapsed);
  Driver().SetViewState(platform::ui::viewmanagement::ApplicationViewState::FullScreenLandscape);
  EXPECT_EQ(prompt->Visibility(), expected);
}

// The first case sits right on the limits: 4 days, 11 messages and 3 + 1 = 4 launches. The next
// three each fall one step short in a single counter: 4 days less an hour, 10 messages, 2 + 1 = 3
// launches. The last has a first launch one day after now, which still counts as old enough.
INSTANTIATE_TEST_SUITE_P(
    Counters, PromptTest,
    ::testing::Values(PromptCase{"FourDaysElevenMessagesFourLaunches", 4 * kTicksPerDay, 11, 3, true},
                      PromptCase{"ThreeDaysTwentyThreeHours", 4 * kTicksPerDay - kTicksPerHour, 11, 3, false},
                      PromptCase{"TenMessages", 4 * kTicksPerDay, 10, 3, false},
                      PromptCase{"ThreeLaunches", 4 * kTicksPerDay, 11, 2, false},
                      PromptCase{"FirstLaunchInTheFuture", -kTicksPerDay, 11, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

class FeedbackTest : public ScreensTest {
 protected:
  // Counters well past the limits (5 days, 20 messages, 5 + 1 launches), so a new prompt is
  // visible unless something in the test hides it.
  FeedbackTest() {
    rig_.Store().SetValue(u"GuiFirstLaunchDate", platform::box(std::int64_t{kNow - 5 * kTicksPerDay}));
    rig_.Store().SetValue(u"GuiSendMessageCount", platform::box(std::int64_t{20}));
    rig_.Store().SetValue(u"GuiLaunchCount", platform::box(std::int64_t{5}));
    Start();
    RecordPosts();
  }
  // Looks the question up by the type of each open popup's child, as the prompt does not hand its
  // popup out. Null means that no question is open, which the tests use as the sign that it was
  // closed.
  static Ref<SendFeedBackQuestionControl> OpenQuestion() {
    for (const auto& popup : Popup::OpenPopups()) {
      if (auto q = platform::as<SendFeedBackQuestionControl>(popup->Child())) return q;
    }
    return nullptr;
  }
};

TEST_F(FeedbackTest, TapMarksThePromptShownAndOpensTheQuestionLightDismissKeepsIt) {
  auto prompt = platform::make<SendFeedBackNotifyControl>();
  Driver().SetContent(prompt);
  ASSERT_EQ(prompt->Visibility(), Visibility::Visible);
  ASSERT_TRUE(prompt->mpImageBackground && prompt->mpCloseButton && prompt->mpFeedBackTitle && prompt->mpAppImage);
  EXPECT_FALSE(prompt->mpFeedBackTitle->Text().IsEmpty());
  Driver().Tap(prompt->mpImageBackground);
  // The flag travels from the settings to the core's store; the loop has to settle before the
  // posts and the stored value are read.
  Settle();
  EXPECT_TRUE(Settings().SendFeedbackNotifyShown());
  EXPECT_EQ(TakePosts(), std::vector<std::string>{"SendFeedbackNotifyShown"});
  EXPECT_EQ(platform::try_unbox<bool>(Stored(u"SendFeedbackNotifyShown")), true);
  auto question = OpenQuestion();
  ASSERT_TRUE(question);
  EXPECT_EQ(question->Width(), xaml::Window::Current()->Bounds().Width);
  // Tapping outside gives no answer: the prompt stays until it is
  // evaluated again.
  Driver().LightDismiss();
  EXPECT_FALSE(OpenQuestion());
  EXPECT_EQ(prompt->Visibility(), Visibility::Visible);
  // A change of view state makes the prompt evaluate its rule again. The shown flag is set by now,
  // so it collapses although Filled is not the snapped view.
  Driver().SetViewState(platform::ui::viewmanagement::ApplicationViewState::Filled);
  EXPECT_EQ(prompt->Visibility(), Visibility::Collapsed);
}

TEST_F(FeedbackTest, AnAnswerClosesTheQuestionAndCollapsesThePrompt) {
  auto prompt = platform::make<SendFeedBackNotifyControl>();
  Driver().SetContent(prompt);
  // Opens the question directly, without the tap, so this test depends on the answer alone and not
  // on how the prompt was pressed.
  prompt->ShowQuestion();
  Driver().RunIdle();
  auto question = OpenQuestion();
  ASSERT_TRUE(question);
  EXPECT_TRUE(Driver().Click(question->mpCloseFeedBackButton));
  EXPECT_FALSE(OpenQuestion());
  // Unlike the light dismiss above, an answer collapses the prompt at once, with no change of view
  // state needed.
  EXPECT_EQ(prompt->Visibility(), Visibility::Collapsed);
  EXPECT_EQ(Cursor(), std::make_pair(platform::ui::CoreCursorType::Arrow, std::uint32_t{5}));
}

TEST_F(FeedbackTest, CloseMarksThePromptShownAndCollapsesIt) {
  auto prompt = platform::make<SendFeedBackNotifyControl>();
  Driver().SetContent(prompt);
  EXPECT_TRUE(Driver().Click(prompt->mpCloseButton));
  Settle();
  EXPECT_EQ(prompt->Visibility(), Visibility::Collapsed);
  // Closing sets the same flag as tapping does, but without opening the question.
  EXPECT_TRUE(Settings().SendFeedbackNotifyShown());
  EXPECT_FALSE(OpenQuestion());
  // A later prompt (the main screen loaded again) stays hidden.
  EXPECT_EQ(platform::make<SendFeedBackNotifyControl>()->Visibility(), Visibility::Collapsed);
}

// ---- the question ----

TEST_F(FeedbackTest, EachButtonRaisesOneAnswerAfterWhatItStarts) {
  // A fixed window size, since the flyout's position and height further down are worked out from
  // 1000 by 700.
  Driver().SetWindowSize(1000, 700);
  auto question = platform::make<SendFeedBackQuestionControl>();
  Driver().SetContent(question);
  EXPECT_FALSE(question->mpSendFeedBackTitle->Text().IsEmpty());
  EXPECT_FALSE(question->mpRateAppWindowsStoreText->Text().IsEmpty());
  std::vector<std::int32_t> answers;
  // Links and flyout are noted inside the handler, at the moment of the answer. Checked after the
  // clicks, they could not show whether the action was started before the answer was raised.
  std::vector<std::size_t> links_at_answer;
  std::vector<Ref<Popup>> flyout_at_answer;
  question->AnswerSelected.add([&](const auto& sender, const Ref<SendFeedBackQuestionEventArgs>& e) {
    EXPECT_EQ(sender.get(), static_cast<platform::Object*>(question.get()));
    answers.push_back(e->Answer());
    links_at_answer.push_back(launcher_->Links().size());
    Ref<Popup> flyout;
    for (const auto& popup : Popup::OpenPopups()) {
      if (platform::as<SettingsPageBugReport>(popup->Child())) flyout = popup;
    }
    flyout_at_answer.push_back(flyout);
  });
  EXPECT_TRUE(Driver().Click(question->mpRateAppWindowsStoreButton));
  EXPECT_TRUE(Driver().Click(question->mpCloseFeedBackButton));
  EXPECT_TRUE(Driver().Click(question->mpSendReviewToDeveloperButton));
  // The answers follow the order of the clicks: rating gives 1, closing 0 and writing to the
  // developer 2.
  EXPECT_EQ(answers, (std::vector<std::int32_t>{1, 0, 2}));
  ASSERT_EQ(launcher_->Links().size(), 1u);
  EXPECT_EQ(Utf8(launcher_->Links()[0]), Utf8(GUI::ReviewPageUrl()));
  EXPECT_TRUE(Utf8(launcher_->Links()[0]).starts_with("https://"));
  // The link was already launched when the first answer arrived, and the other two buttons add
  // none, so the count stays at 1.
  EXPECT_EQ(links_at_answer, (std::vector<std::size_t>{1, 1, 1}));
  EXPECT_FALSE(flyout_at_answer[0] || flyout_at_answer[1]);
  auto flyout = flyout_at_answer[2];
  ASSERT_TRUE(flyout);
  EXPECT_TRUE(flyout->IsLightDismissEnabled());
  EXPECT_EQ(flyout->Width(), 360.0);
  // The flyout stands against the right edge: 1000 - 360 = 640 from the left.
  EXPECT_EQ(xaml::controls::Canvas::GetLeft(flyout.get()), 1000.0 - 360.0);
  auto page = platform::as<SettingsPageBugReport>(flyout->Child());
  EXPECT_EQ(page->Width(), 360.0);
  EXPECT_EQ(page->Height(), 700.0);
  auto slide = platform::as<xaml::media::TranslateTransform>(page->RenderTransform());
  ASSERT_TRUE(slide);
  // The page starts shifted by its full width, outside the window to the right, and slides in
  // until the shift is 0.
  EXPECT_EQ(slide->X(), 360.0);
  // The default second at three times the speed: under way at 200 ms, in
  // place by 340 ms.
  Driver().AdvanceClock(200);
  EXPECT_GT(slide->X(), 0.0);
  EXPECT_LT(slide->X(), 360.0);
  // One second at triple speed takes about 333 ms; 200 + 140 = 340 ms is just past that, so the
  // shift must be exactly 0.
  Driver().AdvanceClock(140);
  EXPECT_EQ(slide->X(), 0.0);
  // The flyout stays open after the question's owner is gone.
  question = nullptr;
  Driver().SetContent(nullptr);
  EXPECT_TRUE(flyout->IsOpen());
}

// ---- the update notice ----

class UpdateNoticeTest : public ScreensTest {
 protected:
  UpdateNoticeTest() { Start(); }
  // A notice as the core's update check sends it, through the core.
  void NoticeFromTheCore(const char16_t* version, bool force, bool allow_close) {
    // The values a notice carries. The version is also part of the title, so a test can tell from
    // the banner which notice it is showing; the again-timeout is 600 seconds.
    auto c = platform::make<GUI::CValueContainer>();
    c->SetValue(u"update_version", platform::box(String(version)));
    c->SetValue(u"update_force", platform::box(force));
    c->SetValue(u"update_allow_close", platform::box(allow_close));
    c->SetValue(u"update_again_timeout", platform::box(std::int32_t{600}));
    c->SetValue(u"update_title", platform::box(String(u"Velkin ") + String(version) + String(u" is out")));
    // The notice is handed to the core's root object through OnRoot and comes back to the banner
    // by way of the UI loop, hence the Settle after it.
    rig_.OnRoot([&] { rig_.Root()->CheckUpdateNotification(c); });
    Settle();
  }
  std::string StoredResult() {
    auto v = platform::try_unbox<String>(Stored(u"update_notify_result"));
    return v ? Utf8(*v) : "<none>";
  }
};

TEST_F(UpdateNoticeTest, TheBannerFollowsTheNoticeItsCloseRuleAndForce) {
  auto banner = platform::make<UpdateNotifyControl>();
  Driver().SetContent(banner);
  ASSERT_TRUE(banner->mpTitle && banner->mpCloseButton);
  EXPECT_EQ(banner->Visibility(), Visibility::Collapsed);
  NoticeFromTheCore(u"2.0", false, false);
  EXPECT_EQ(banner->Visibility(), Visibility::Visible);
  EXPECT_EQ(Utf8(banner->mpTitle->Text()), "Velkin 2.0 is out");
  EXPECT_EQ(banner->mpCloseButton->Visibility(), Visibility::Collapsed);
  // A newer notice replaces the one on show: the title changes and the close button appears, since
  // this notice allows closing.
  NoticeFromTheCore(u"2.1", false, true);
  EXPECT_EQ(banner->mpCloseButton->Visibility(), Visibility::Visible);
  EXPECT_EQ(Utf8(banner->mpTitle->Text()), "Velkin 2.1 is out");
  auto hover = platform::as<xaml::UIElement>(banner->Content());  // connection 1
  Driver().PointerEnter(hover);
  EXPECT_EQ(Cursor(), std::make_pair(platform::ui::CoreCursorType::Hand, std::uint32_t{0}));
  Driver().PointerExit(hover);
  EXPECT_EQ(Cursor(), std::make_pair(platform::ui::CoreCursorType::Arrow, std::uint32_t{5}));
  // A forced update is the dispatcher's dialog: the banner hides.
  Driver().DismissMessageDialog();
  NoticeFromTheCore(u"3.0", true, true);
  // The condition does the work: it dismisses one dialog per round and ends when there is none
  // left to dismiss.
  while (Driver().DismissMessageDialog()) {
  }
  EXPECT_EQ(banner->Visibility(), Visibility::Collapsed);
  // A banner created after the forced notice starts out hidden too, so the rule is applied on
  // creation and not just when a notice arrives.
  EXPECT_EQ(platform::make<UpdateNotifyControl>()->Visibility(), Visibility::Collapsed);
}

TEST_F(UpdateNoticeTest, TapLaunchesAndPostsClickEachTimeCloseHoldsTheSameVersionBack) {
  auto banner = platform::make<UpdateNotifyControl>();
  Driver().SetContent(banner);
  NoticeFromTheCore(u"2.0", false, true);
  ASSERT_EQ(banner->Visibility(), Visibility::Visible);
  auto text = platform::as<xaml::UIElement>(banner->mpTitle);
  // Two rounds show that a tap does not use the banner up: it stays visible, and each tap launches
  // one more link, so round i ends with i links.
  for (int i = 1; i <= 2; ++i) {
    Driver().Tap(text);
    Settle();
    EXPECT_EQ(launcher_->Links().size(), static_cast<std::size_t>(i));
    EXPECT_EQ(StoredResult(), "click");
    EXPECT_EQ(banner->Visibility(), Visibility::Visible);
  }
  EXPECT_EQ(Utf8(launcher_->Links()[0]), Utf8(GUI::ProductPageUrl()));
  // Clears the stored "click", so the result read after closing has to come from the close itself.
  rig_.Store().SetValue(u"update_notify_result", nullptr);
  EXPECT_TRUE(Driver().Click(banner->mpCloseButton));
  Settle();
  EXPECT_EQ(banner->Visibility(), Visibility::Collapsed);
  EXPECT_EQ(StoredResult(), "close");
  EXPECT_EQ(launcher_->Links().size(), 2u);  // closing opens nothing
  // The same version within the again-timeout: held back by the core.
  Settings().NeedUpdate(false);
  NoticeFromTheCore(u"2.0", false, true);
  EXPECT_FALSE(Settings().NeedUpdate());
  EXPECT_EQ(banner->Visibility(), Visibility::Collapsed);
  // After it, shown again.
  platform::Clock::AdvanceForTest(601 * 10000000LL);
  NoticeFromTheCore(u"2.0", false, true);
  EXPECT_EQ(banner->Visibility(), Visibility::Visible);
}

// ---- the bug report ----

class BugReportTest : public ScreensTest {
 protected:
  // Replaces the process-wide sender with one that records the report and returns result_, so no
  // report leaves the test. The previous sender is kept and put back by the destructor.
  BugReportTest() {
    Start();
    previous_sender_ = XOBRA_SetBugReportSender(
        [this](const std::shared_ptr<XOBRA_CIMLoginData>&, const XOBRA_EVENT&, const XOBRA_CString& message,
               const XOBRA_CString& mail) {
          std::unique_lock<std::mutex> g(lock_);
          // Bounded: a test that forgets to release fails, never hangs.
          released_.wait_for(g, std::chrono::seconds(10), [this] { return !held_; });
          // Recorded after the wait, so Sent() does not list a report that is still being held.
          // While waiting, the condition variable gives the lock up, which lets ReleaseReports
          // take it.
          sent_.emplace_back(Utf8(message.ToPlatformString()), Utf8(mail.ToPlatformString()));
          return result_.load();
        });
  }
  // The sender's lambda uses this object, so it has to be taken out before the members are
  // destroyed; the destructor's body runs ahead of that.
  ~BugReportTest() override { XOBRA_SetBugReportSender(previous_sender_); }

  void SignIn() {
    rig_.SignIn(u"ann", u"velkin");
    auto session = rig_.Session(u"ann", u"velkin");
    // A failed ASSERT returns from this helper alone; the calling test goes on with the session
    // unprepared.
    ASSERT_TRUE(session);
    // The flag belongs to the session, so it can be set only once the sign-in has produced one.
    session->sendBugReportsThroughSender = true;
  }
  Ref<SettingsPageBugReport> Open() {
    auto page = platform::make<SettingsPageBugReport>();
    Driver().SetContent(page);
    return page;
  }
  // Reports wait in the sender until released (so the sending state can be
  // seen before the answer).
  void HoldReports() {
    // Has to be called before the send button is clicked; otherwise the sender may have answered
    // before the test looks at the sending state.
    std::lock_guard<std::mutex> g(lock_);
    held_ = true;
  }
  void ReleaseReports() {
    {
      // The inner block frees the lock before the notification, so the woken sender can take it
      // straight away.
      std::lock_guard<std::mutex> g(lock_);
      held_ = false;
    }
    released_.notify_all();
  }
  std::vector<std::pair<std::string, std::string>> Sent() {
    // Returns a copy made under the lock, because the sender may add to the list while a test is
    // reading it.
    std::lock_guard<std::mutex> g(lock_);
    return sent_;
  }
  // Pumps until the page left the sending state.
  bool WaitForAnswer(const Ref<SettingsPageBugReport>& page) {
    // The visible response text is the sign of an answer. A test that sends again on the same page
    // must collapse the old response first, or this returns before the new answer is there.
    return rig_.PumpUntil([&] {
      Driver().RunIdle();
      return page->mpSendReportResponse->Visibility() == Visibility::Visible;
    });
  }

  // Online: the core sends reports only with a connection.
  platform::net::ScopedConnectivityForTest online_{platform::net::NetworkConnectivityLevel::InternetAccess};
  // Atomic because the tests change it without holding lock_, while the sender reads it.
  std::atomic<std::int32_t> result_{0};
  // Guards held_ and sent_.
  std::mutex lock_;
  std::condition_variable released_;
  bool held_ = false;
  std::vector<std::pair<std::string, std::string>> sent_;
  XOBRA_BugReportSender previous_sender_;
};

TEST_F(BugReportTest, ValidationCountsTheFlattenedMessageAndChecksTheAddress) {
  auto page = Open();
  // The cases probe the limits: nine characters once the outer white space is gone are too few,
  // ten are enough, and ten spaces count as nothing. An empty address is accepted; one without an
  // @, with two of them, or with no dot in the domain is not.
  struct Case {
    const char16_t* message;
    const char16_t* mail;
    const char* response;  // empty: accepted
  };
  const Case cases[] = {
      {u"\r\n  123456789 \t \n", u"", "Please write at least 10 characters."},
      {u"abcde\nfghij", u"", ""},
      {u"          ", u"", "Please write at least 10 characters."},
      {u"1234567890", u"", ""},
      {u"abcde\nfghij", u"ann.example.com", "Please check the e-mail address."},
      {u"abcde\nfghij", u"ann@x@example.com", "Please check the e-mail address."},
      {u"abcde\nfghij", u"ann@localhost", "Please check the e-mail address."},
      {u"abcde\nfghij", u"ann@example.com", ""},
  };
  for (const auto& c : cases) {
    page->mpReportMessage->Text(c.message);
    page->mpFeedbackMail->Text(c.mail);
    const bool accepted = page->Validate();
    const std::string label = Utf8(c.message) + " / " + Utf8(c.mail);
    EXPECT_EQ(accepted, std::string(c.response).empty()) << label;
    // The cases share one page, so an accepted form also has to clear the text and hide the
    // response left by a rejected one before it.
    EXPECT_EQ(Utf8(page->mpSendReportResponse->Text()), c.response) << label;
    EXPECT_EQ(page->mpSendReportResponse->Visibility(), accepted ? Visibility::Collapsed : Visibility::Visible) << label;
  }
  // A rejected form sends nothing.
  page->mpReportMessage->Text(u"short");
  EXPECT_TRUE(Driver().Click(page->mpSendReportButton));
  Settle();
  // The button is still enabled, which shows that the page did not enter the sending state.
  EXPECT_TRUE(page->mpSendReportButton->IsEnabled());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(BugReportTest, OneReportPerSendWithThePlaceholderAddressThenTheSentState) {
  SignIn();
  auto page = Open();
  // The message box takes the focus when the page opens, so the user can type at once.
  EXPECT_EQ(xaml::FocusManager::GetFocusedElement(), Ref<platform::Object>(page->mpReportMessage));
  page->mpReportMessage->Text(u"The list\nflickers.");
  HoldReports();
  EXPECT_TRUE(Driver().Click(page->mpSendReportButton));
  // Disabled at the click: the second press sends nothing.
  EXPECT_FALSE(page->mpSendReportButton->IsEnabled());
  EXPECT_FALSE(Driver().Click(page->mpSendReportButton));
  Driver().RunIdle();
  EXPECT_EQ(page->mpProgressSend->Visibility(), Visibility::Visible);
  EXPECT_FALSE(page->mpReportMessage->IsEnabled() || page->mpFeedbackMail->IsEnabled());
  ReleaseReports();
  ASSERT_TRUE(WaitForAnswer(page));
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  // The line break arrives unchanged: the flattening serves the length check and does not touch
  // what is sent.
  EXPECT_EQ(sent[0].first, "The list\nflickers.");
  // The address box was left empty, so the placeholder address goes out in its place.
  EXPECT_EQ(String::FromUtf8(sent[0].second), String(XOBRA_NetSettingsKeys::kSupportPlaceholderMailDefault));
  EXPECT_EQ(Utf8(page->mpSendReportResponse->Text()), "Thank you! Your message has been sent.");
  EXPECT_TRUE(page->mpReportMessage->Text().IsEmpty());
  EXPECT_TRUE(page->mpReportMessage->IsEnabled() && page->mpFeedbackMail->IsEnabled() &&
              page->mpSendReportButton->IsEnabled());
  EXPECT_EQ(page->mpProgressSend->Visibility(), Visibility::Collapsed);
  // The progress indicator is paused as well as hidden, so it does not keep animating out of
  // sight.
  EXPECT_TRUE(page->mpProgressSend->ShowPaused());
}

TEST_F(BugReportTest, FailuresKeepTheMessageAndOfferARetry) {
  SignIn();
  auto page = Open();
  struct Case {
    std::int32_t code;
    const char* response;
  };
  // One code has a message of its own; 7 stands for any other code and gets the general one.
  const Case cases[] = {
      {XOBRA_CBugReportData::kNoConnection, "The report could not be sent: there is no connection to the service."},
      {7, "The report could not be sent. Please try again later."},
  };
  page->mpFeedbackMail->Text(u"ann@example.com");
  for (const auto& c : cases) {
    result_ = c.code;
    page->mpReportMessage->Text(u"Calls drop after a minute.");
    // On the second round the first failure's response would still be showing, and WaitForAnswer
    // would return at once.
    page->mpSendReportResponse->Visibility(Visibility::Collapsed);
    EXPECT_TRUE(Driver().Click(page->mpSendReportButton));
    ASSERT_TRUE(WaitForAnswer(page)) << c.code;
    EXPECT_EQ(Utf8(page->mpSendReportResponse->Text()), c.response);
    // After a failure the text stays in the box, so the retry needs no retyping; a success empties
    // it.
    EXPECT_EQ(Utf8(page->mpReportMessage->Text()), "Calls drop after a minute.");
    EXPECT_EQ(Utf8(page->mpSendReportButton->Content()->ToString()), "Try again");
    EXPECT_TRUE(page->mpSendReportButton->IsEnabled() && page->mpReportMessage->IsEnabled());
  }
  // One report per click: each failed attempt reached the sender once and was not repeated by
  // itself.
  EXPECT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[1].second, "ann@example.com");
  // A later success leaves the retry label.
  result_ = 0;
  page->mpSendReportResponse->Visibility(Visibility::Collapsed);
  EXPECT_TRUE(Driver().Click(page->mpSendReportButton));
  ASSERT_TRUE(WaitForAnswer(page));
  EXPECT_EQ(Utf8(page->mpSendReportResponse->Text()), "Thank you! Your message has been sent.");
  EXPECT_EQ(Utf8(page->mpSendReportButton->Content()->ToString()), "Try again");
}

TEST_F(BugReportTest, AReportNobodyAnswersFailsAtTheTimeOut) {
  // No account: the core drops the report.
  auto page = Open();
  page->mpReportMessage->Text(u"Nothing happens at all.");
  EXPECT_TRUE(Driver().Click(page->mpSendReportButton));
  Settle();
  EXPECT_EQ(page->mpProgressSend->Visibility(), Visibility::Visible);
  // At 59 seconds the page is still waiting; two more make 61, so the time-out has to lie between
  // the two.
  Driver().AdvanceClock(59000);
  Settle();
  EXPECT_EQ(page->mpProgressSend->Visibility(), Visibility::Visible);
  Driver().AdvanceClock(2000);
  Settle();
  EXPECT_EQ(page->mpProgressSend->Visibility(), Visibility::Collapsed);
  EXPECT_EQ(Utf8(page->mpSendReportResponse->Text()), "The report could not be sent. Please try again later.");
  EXPECT_TRUE(page->mpSendReportButton->IsEnabled());
  // The sender was not called, so the failure shown comes from the page's own time-out and not
  // from an answer.
  EXPECT_TRUE(Sent().empty());
}

TEST_F(BugReportTest, TheRequestWritesTheReportAndReadsTheAnswer) {
  // The request is driven by hand here, without a page or the core, so its container format and
  // its events are checked on their own.
  auto request = platform::make<GUI::CBugReportRequest>();
  request->Message(u"m");
  request->Mail(u"a@b.cd");
  std::vector<std::string> events;
  request->Started.add([&](const auto&, const auto&) { events.push_back("started"); });
  request->Succeeded.add([&](const auto&, const auto&) { events.push_back("ok"); });
  request->Failed.add([&](const auto&, const Ref<platform::Object>& e) {
    events.push_back("failed:" + std::to_string(platform::unbox<std::int32_t>(e)));
  });
  auto out = platform::make<GUI::CValueContainer>();
  request->Serialize(out);
  // With no container there is nothing to write to, yet the request still counts as started; hence
  // two "started" events.
  request->Serialize(nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"started", "started"}));
  EXPECT_EQ(platform::try_unbox<String>(out->GetValue(u"gui_request_type")), String(u"gui_request_type_bug_report"));
  // The report is nested: the outer container names the request type, and message and address sit
  // in a container of their own under gui_request_data.
  auto data = platform::as<GUI::CValueContainer>(out->GetValue(u"gui_request_data"));
  ASSERT_TRUE(data);
  EXPECT_EQ(platform::try_unbox<String>(data->GetValue(u"bug_report_message")), String(u"m"));
  EXPECT_EQ(platform::try_unbox<String>(data->GetValue(u"bug_report_mail")), String(u"a@b.cd"));
  events.clear();
  const std::pair<const char16_t*, const char*> answers[] = {
      {nullptr, "ok"}, {u"bug_report_no_connection", "failed:1"}, {u"operation_contact_error_generic", "failed:0"}};
  // Every answer carries a response, so the outcome depends on the error type: none means success,
  // the missing connection gives code 1 and the generic error 0.
  for (const auto& [error, expected] : answers) {
    auto answer = platform::make<GUI::CValueContainer>();
    answer->SetValue(u"bug_report_response", platform::box(String(u"whatever")));
    if (error) answer->SetValue(u"operation_contact_error_type", platform::box(String(error)));
    request->OnResult(answer);
    // The outcome is read after both calls, result first and completion second, the order in which
    // a request ends.
    request->OnCompleted();
    EXPECT_EQ(events.back(), expected);
  }
}

}  // namespace
}  // namespace screens_test
