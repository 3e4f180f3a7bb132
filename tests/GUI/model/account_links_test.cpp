// The accounts' signed links: the requests they send, the browser launch,
// and links that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/file_info_requests.h"
#include "GUI/main/web_viewer_page.h"
#include "tests/GUI/app/requests_test_support.h"
#include "tests/support/fake_push_channels.h"
#include "tests/support/gui/scoped_string_table.h"
#include "tests/support/recording_launcher.h"

namespace {

using platform::Guid;
using platform::Ref;
using platform::String;
using requests_test::Container;
using requests_test::Sub;
using requests_test::Text;

// Gives the tests both ends of a signed link. Sent yields the requests made since the last call,
// AnswerWith plays the core's reply to one of them, and the recording launcher shows which
// addresses would have reached the browser.
class AccountLinksTest : public requests_test::RequestTest {
 protected:
  // The requests an operation sent, and the answer that gives `url`.
  std::vector<Container> Sent() {
    // The idle queue has to run first, as a request shows up among the posted ones only after
    // that.
    driver_.RunIdle();
    return Posted();
  }
  void AnswerWith(const Container& sent, std::optional<String> url) {
    // The answer carries the id of the request it belongs to, which lets a test answer several
    // open requests in any order.
    const Guid id = platform::unbox<Guid>(sent->GetValue(u"gui_request_id"));
    Answer(requests_test::Answer(id, {{u"operation_url_signed_target", url}}));
  }

  velkin_test::ScopedFakePushChannels push_;
  velkin_test::ScopedRecordingLauncher launcher_;
};

// Two choices make up the target: a mail id selects "readmsg" over "start", and the in-application
// flag adds "_mobile". A null and an empty id count as no id. The profile request at the end has a
// target of its own.
TEST_F(AccountLinksTest, MailboxTargetsAndTheMailId) {
  auto account = requests_test::VelkinAccount(u"user");
  struct Case {
    const char16_t* mail;  // null: none
    bool in_app;
    const char* type;
    const char* mail_sent;
  } cases[] = {
      {nullptr, false, "operation_url_target_user_mailbox_start", ""},
      {u"", false, "operation_url_target_user_mailbox_start", ""},
      {u"12345", false, "operation_url_target_user_mailbox_readmsg", "12345"},
      {nullptr, true, "operation_url_target_user_mailbox_start_mobile", ""},
      {u"12345", true, "operation_url_target_user_mailbox_readmsg_mobile", "12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    account->OpenMailbox(c.mail ? String(c.mail) : String(), c.in_app);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Text(sent[0], u"gui_request_type"), "gui_request_type_request_signed_url");
    auto data = Sub(sent[0], u"gui_request_data");
    EXPECT_EQ(Text(data, u"operation_url_target_type"), c.type);
    const std::string mail = Text(data, u"mailbox_mail_id");
    // When no id is expected, both an empty value and a missing key pass. When one is expected,
    // such as "12345", it has to match exactly.
    EXPECT_TRUE(mail == c.mail_sent || (std::string(c.mail_sent).empty() && mail == "<none>")) << mail;
  }
  account->OpenProfilePage();
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(Sub(sent[0], u"gui_request_data"), u"operation_url_target_type"),
            "operation_url_target_user_profile");
}

// Two requests are open at once and are answered in reverse. Each answer must open its own address
// straight away, so the link with sig=2 comes before the one with sig=1. A single slot for the
// pending request would lose one of them.
TEST_F(AccountLinksTest, TheProfileOpensInTheBrowserEachRequestOnItsOwn) {
  for (bool velkin : {true, false}) {
    SCOPED_TRACE(velkin);
    auto account = velkin ? requests_test::VelkinAccount() : requests_test::TazuAccount();
    account->OpenProfilePage();
    account->OpenProfilePage();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // The launcher lives as long as the fixture, so this is 0 for the first network and 2 for the
    // second.
    const std::size_t before = launcher_->Links().size();
    AnswerWith(sent[1], String(u"https://profile.example/u?sig=2"));
    AnswerWith(sent[0], String(u"https://profile.example/u?sig=1"));
    auto links = launcher_->Links();
    ASSERT_EQ(links.size(), before + 2);
    EXPECT_EQ(links[before], u"https://profile.example/u?sig=2");
    EXPECT_EQ(links[before + 1], u"https://profile.example/u?sig=1");
  }
}

// Each bad address answers four requests, three from the first network and one from the second,
// which covers the profile and both forms of the mailbox. The list mixes schemes that are not the
// web's, text that is no address, and an http address whose host contains a space.
TEST_F(AccountLinksTest, RefusedLinksAndMissingOnesOpenNothingAndNeverThrow) {
  auto velkin = requests_test::VelkinAccount();
  auto tazu = requests_test::TazuAccount();
  for (const char16_t* bad : {u"javascript:alert(1)", u"file:///etc/passwd", u"not an address", u"mailto:a@b.example",
                              u"http://bad host/"}) {
    SCOPED_TRACE(String(bad).ToUtf8());
    velkin->OpenProfilePage();
    velkin->OpenMailbox(u"7", false);
    velkin->OpenMailbox(u"7", true);
    tazu->OpenProfilePage();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    for (const auto& s : sent) EXPECT_NO_THROW(AnswerWith(s, String(bad)));
  }
  velkin->OpenProfilePage();
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NO_THROW(AnswerWith(sent[0], std::nullopt));  // no address: nothing shown
  // Nothing clears the launcher during the test, so this one check covers all the answers above.
  EXPECT_TRUE(launcher_->Links().empty());
  // Calls the answer handlers directly, without a request behind them, to reach them with a
  // malformed and an empty address.
  EXPECT_NO_THROW(GUI::CVelkinIM::OnSignedUrlReceived(u"::", true, u"user", u""));
  EXPECT_NO_THROW(GUI::CTazuIM::OnSignedUrlReceived(u""));
}

// The string table is filled before the parameters are made, because the title is put together
// from it: "user", " - " and "Mail" give "user - Mail".
TEST_F(AccountLinksTest, TheViewerShowsTheMailboxUnderTheLoginsTitle) {
  velkin_test::ScopedStringTable strings;
  strings.Write("en-US", {{"default_mail_title", "Mail"}});
  auto params = GUI::CVelkinIM::MakeMailViewerParams(u"https://mail.example/read?id=12345&sig=9", u"user", u"12345");
  ASSERT_TRUE(params);
  ASSERT_TRUE(params->Url());
  EXPECT_EQ(params->Url()->AbsoluteUri(), u"https://mail.example/read?id=12345&sig=9");
  EXPECT_EQ(params->Title(), u"user - Mail");
  EXPECT_EQ(params->MailId(), u"12345");
  // An empty mail id does not stop the viewer; the parameters are still made.
  EXPECT_TRUE(GUI::CVelkinIM::MakeMailViewerParams(u"https://mail.example/", u"user", u"")->MailId().IsEmpty());
  // A scheme that is not the web's and a text that cannot be parsed both give null instead of
  // parameters, so a caller has to check the result before it navigates.
  EXPECT_FALSE(GUI::CVelkinIM::MakeMailViewerParams(u"ftp://mail.example/", u"user", u"1"));
  EXPECT_FALSE(GUI::CVelkinIM::MakeMailViewerParams(u"no address", u"user", u"1"));
}

// Both forms of the mailbox are tried, with and without a mail id, and neither may send a request
// for this network.
TEST_F(AccountLinksTest, TheSecondNetworkHasNoMailbox) {
  auto tazu = requests_test::TazuAccount();
  tazu->OpenMailbox(u"12345", true);
  tazu->OpenMailbox(String(), false);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
