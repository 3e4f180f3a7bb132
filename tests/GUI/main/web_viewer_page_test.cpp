// The web mailbox page: opened by an account's mailbox answer through the
// root frame, loading, failing (also for an address that is not the web's),
// ignoring the page's scripts, going back only when it can, and sending
// the mail to the browser through the first account.
#include <gtest/gtest.h>

#include "tests/GUI/main/main_screen_fixture.h"

namespace web_viewer_page_test {
namespace {

using namespace main_screen_test;
using platform::ui::viewmanagement::ApplicationViewState;
using WebViewerPageTest = MainScreenTest;

// Walks the whole path from the account to the page. The mailbox call sends one request, the
// answer is fed in by hand with a signed address, and the page is expected only after that. An
// empty mail id together with the in-application flag picks the "start_mobile" target.
TEST_F(WebViewerPageTest, TheMailboxAnswerOpensThePageLoadingTheAddress) {
  SignIn({{u"user@velkin.net", u"velkin"}});
  Frame();
  dispatcher_->GetIMContainer()->GetRootIM()->OpenMailbox(String(), true);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(Sub(sent[0], u"gui_request_data"), u"operation_url_target_type"),
            "operation_url_target_user_mailbox_start_mobile");
  AnswerWith(sent[0], u"https://mail.example/start?sig=1");
  // Read after the answer and not before, because the answer is what makes the root frame go to
  // the page.
  auto page = Shown();
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->mpBrowser && page->mpProgress && page->mpErrorObject && page->mpWebViewTitle);
  ASSERT_EQ(page->mpBrowser->NavigatedUris().size(), 1u);
  EXPECT_EQ(page->mpBrowser->NavigatedUris()[0], u"https://mail.example/start?sig=1");
  // The title joins the account's login and the mail title text with " - ", so the login alone or
  // the text alone would fail here.
  EXPECT_EQ(page->mpWebViewTitle->Text(), u"user@velkin.net - New mail");
  // As the view opens: progress shown, error hidden.
  EXPECT_TRUE(Visible(page->mpProgress));
  EXPECT_FALSE(Visible(page->mpErrorObject));
  EXPECT_TRUE(page->Params());
}

// The order of events matters: a finished load, then a script message, then a failure, then
// another finished load. The last one proves that a failure is final for the page, since a late
// completion must not bring the browser back over the error.
TEST_F(WebViewerPageTest, LoadingAndFailing) {
  // A null title must end up as an empty text on the page, while the address is still loaded.
  auto page = Open(u"https://mail.example/", nullptr);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mpWebViewTitle->Text(), u"");
  driver_.WebLoadCompleted(page->mpBrowser, u"https://mail.example/");
  // Completion moves the bar to its end, disables it and hides it, so all three are checked.
  EXPECT_EQ(page->mpProgress->Value(), 100.0);
  EXPECT_FALSE(page->mpProgress->IsEnabled());
  EXPECT_FALSE(Visible(page->mpProgress));
  EXPECT_TRUE(Visible(page->mpBrowser));
  driver_.WebScriptNotify(page->mpBrowser, u"anything");
  EXPECT_TRUE(Visible(page->mpBrowser));
  EXPECT_FALSE(Visible(page->mpErrorObject));

  // The failing address differs from the one the page was opened with, and the page still swaps
  // the browser for the error.
  driver_.WebNavigationFailed(page->mpBrowser, u"https://mail.example/x", xaml::controls::WebErrorStatus::Unknown);
  EXPECT_FALSE(Visible(page->mpBrowser));
  EXPECT_TRUE(Visible(page->mpErrorObject));
  driver_.WebLoadCompleted(page->mpBrowser, u"https://mail.example/");  // the error stays
  EXPECT_FALSE(Visible(page->mpBrowser));
  EXPECT_TRUE(Visible(page->mpErrorObject));
}

// A refused address still opens the page, but the browser is never told to navigate. The error
// shows at once, without a failure event from the browser, and the progress is hidden because no
// load will ever complete.
TEST_F(WebViewerPageTest, OnlyTheWebsSchemesAreLoaded) {
  for (const char16_t* url : {u"file:///etc/passwd", u"javascript:alert(1)", u"ftp://mail.example/"}) {
    SCOPED_TRACE(String(url).ToUtf8());
    auto page = Open(url, u"t");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->mpBrowser->NavigatedUris().empty());
    EXPECT_TRUE(Visible(page->mpErrorObject));
    EXPECT_FALSE(Visible(page->mpProgress));
  }
}

// With a null address the page has no parameters at all, so the title passed along with it is lost
// too: "title" goes in and the text stays empty.
TEST_F(WebViewerPageTest, NoAddressLeavesThePageAsItOpens) {
  auto page = Open(nullptr, u"title");
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->Params());
  EXPECT_EQ(page->mpWebViewTitle->Text(), u"");
  EXPECT_TRUE(page->mpBrowser->NavigatedUris().empty());
}

// The first page has nothing behind it, so its back button must leave it showing. Opening the
// second page puts the first on the back stack, and one click then takes the depth down to 0.
TEST_F(WebViewerPageTest, BackOnlyWhenTheFrameCan) {
  auto page = Open(u"https://mail.example/", u"t");
  ASSERT_TRUE(page && page->BackButton);
  EXPECT_FALSE(Frame()->CanGoBack());
  driver_.Click(page->BackButton);
  EXPECT_EQ(Shown(), page);
  auto second = Open(u"https://mail.example/2", u"t2");
  ASSERT_TRUE(Frame()->CanGoBack());
  driver_.Click(second->BackButton);
  EXPECT_EQ(Frame()->BackStackDepth(), 0);
  // Asks only that the second page is gone, not that the same instance of the first one returns.
  EXPECT_NE(Shown(), second);
}

// The case without an account has to come first, because the accounts signed in below stay for the
// rest of the test.
TEST_F(WebViewerPageTest, OpenInBrowserGoesThroughTheFirstAccount) {
  {
    auto page = Open(u"https://mail.example/", u"t", u"77");
    driver_.Click(page->OpenInBrowser);  // no account: nothing
    EXPECT_TRUE(Sent().empty());
  }
  // Two accounts are needed to tell "the first" from "the only one".
  SignIn({{u"first@velkin.net", u"velkin"}, {u"second@velkin.net", u"velkin"}});
  struct Case {
    const char16_t* mail;
    const char* target;
    const char* mail_sent;
  } cases[] = {
      {u"77", "operation_url_target_user_mailbox_readmsg", "77"},
      {u"", "operation_url_target_user_mailbox_start", "<none>"},
      {nullptr, "operation_url_target_user_mailbox_start", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto page = Open(u"https://mail.example/", u"t", c.mail);
    driver_.Click(page->OpenInBrowser);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    auto data = Sub(sent[0], u"gui_request_data");
    EXPECT_EQ(Text(data, u"operation_url_target_type"), c.target);
    EXPECT_EQ(Text(data, u"mailbox_mail_id"), c.mail_sent);
    EXPECT_EQ(Text(Sub(data, u"im_login_data"), u"login"), "first@velkin.net");
    // The launcher keeps its links from one case to the next, so each pass checks that the list
    // grew by one instead of expecting a fixed size.
    const auto before = launcher_->Links().size();
    AnswerWith(sent[0], u"https://mail.example/browser");
    ASSERT_EQ(launcher_->Links().size(), before + 1);
    EXPECT_EQ(launcher_->Links().back(), u"https://mail.example/browser");
  }
}

// The window is snapped before the page exists, so the page has to read the state when it opens.
// The change to Filled afterwards checks that it also follows the window while it is open.
TEST_F(WebViewerPageTest, ViewStates) {
  driver_.SetViewState(ApplicationViewState::Snapped);
  auto page = Open(u"https://mail.example/", u"t");
  ASSERT_TRUE(page && page->mpSkinImageLeft);
  EXPECT_FALSE(Visible(page->mpSkinImageLeft));  // "Snapped" at once
  driver_.SetViewState(ApplicationViewState::Filled);
  EXPECT_TRUE(Visible(page->mpSkinImageLeft));
}

}  // namespace
}  // namespace web_viewer_page_test
