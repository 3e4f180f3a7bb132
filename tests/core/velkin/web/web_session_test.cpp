// The web side of the Velkin session against the loopback Velkin server and
// a loopback HTTPS web-login service: the one-time key, the "Fenwo" cookie
// and its cache, the signed links, the mail notices; and the text helpers.
#include <gtest/gtest.h>

#include "core/dispatcher/requests/url_operation_data.h"
#include "core/runtime/containers/value_container.h"
#include "core/velkin/fenwo_cookie_loader.h"
#include "core/velkin/velkin_web_session.h"
#include "tests/core/velkin/web/web_test_support.h"

namespace {

using namespace velkin_web_test;

// Whatever is not a letter, a digit or one of - . _ ~ becomes a percent sign and two hex digits
// per byte. A space turns into %20 rather than a plus, and a literal plus into %2B, so the two
// cannot be confused in a query.
TEST(VelkinWebText, PercentEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(Utf8(VelkinPercentEncode(u"aZ09-._~")), "aZ09-._~");
  EXPECT_EQ(Utf8(VelkinPercentEncode(u"a+b&c=d/e:f %")), "a%2Bb%26c%3Dd%2Fe%3Af%20%25");
  // UTF-8 bytes, upper-case digits.
  EXPECT_EQ(Utf8(VelkinPercentEncode(u"\u044f")), "%D1%8F");
}

// Only 1 to 4 have a word of their own; the other numbers tried here, such as 5, 8 or -7, fall
// back to "online".
TEST(VelkinWebText, PresenceShowValues) {
  const std::pair<int, const char*> table[] = {{0, "online"},    {1, "offline"},  {2, "status_dnd"},
                                               {3, "away"},      {4, "invisible"}, {5, "online"},
                                               {6, "online"},    {8, "online"},    {-7, "online"}};
  for (const auto& [status, show] : table) EXPECT_EQ(Utf8(PresenceShowValue(status)), show) << status;
}

TEST(VelkinWebText, ProfilePath) {
  EXPECT_EQ(Utf8(XOBRA_GetProfilePath(u"alice@velkin.net")), "/velkin/alice/");
  EXPECT_EQ(Utf8(XOBRA_GetProfilePath(u"not an address")), "");
}

// The cache holds one cookie per exact address. Insert does not overwrite, and Drop compares the
// value too, so a caller still holding an old cookie cannot remove a different one.
TEST(VelkinWebCookieCache, FirstStoredStaysAndDropNeedsTheSameValue) {
  CVelkinCookieCache cache;
  CCookie first;
  first.m_name = u"Fenwo";
  first.m_value = u"one";
  CCookie second = first;
  second.m_value = u"two";
  EXPECT_TRUE(cache.Insert(u"https://h/", first));
  EXPECT_FALSE(cache.Insert(u"https://h/", second));
  EXPECT_EQ(Utf8(cache.Find(u"https://h/")->m_value), "one");
  EXPECT_EQ(cache.Find(u"https://H/"), nullptr);  // exact, case-sensitive
  EXPECT_FALSE(cache.Drop(u"https://h/", u"two"));
  EXPECT_TRUE(cache.Drop(u"https://h/", u"one"));
  EXPECT_EQ(cache.Size(), 0u);
}

TEST(FenwoCookieLoader, SocketPathKeepsTheFirstFenwoSetCookie) {
  CFENWOCookieLoader loader(u"https://127.0.0.1/x");
  // The lines try another cookie's name, a header name that merely contains Set-Cookie, extra
  // blanks at both ends, a second Fenwo, and one after the blank line that ends the header. The
  // value is cut at the first equals sign only, so Fenwo=a=b yields a=b.
  loader.ParseSetCookie(
      u"HTTP/1.0 200 OK\r\nSet-Cookie: other=1; path=/\r\nX-Set-Cookie-Note: none\r\n"
      u"Set-Cookie:  Fenwo=a=b; path=/; domain=velkin.net  \r\nSet-Cookie: Fenwo=second\r\n\r\n"
      u"Set-Cookie: Fenwo=body\r\n");
  ASSERT_NE(loader.GetCookie(), nullptr);
  EXPECT_EQ(Utf8(loader.GetCookie()->m_value), "a=b");
  EXPECT_EQ(Utf8(loader.GetCookie()->m_domain), "velkin.net");

  CFENWOCookieLoader none(u"https://127.0.0.1/x");
  none.ParseSetCookie(u"HTTP/1.0 200 OK\r\n\r\nSet-Cookie: Fenwo=after-the-header\r\n");
  EXPECT_EQ(none.GetCookie(), nullptr);
}

class VelkinWebSessionTest : public WebSessionFixture {
 protected:
  // Runs the root queue while waiting, since the key request is made on this thread. A timeout
  // records a failure and returns null rather than calling get() on an unfinished task.
  CCookiePtr GetCookie(const std::string& url) {
    platform::task<CCookiePtr> t = session_->GetFenwoCookieAsync(Text(url));
    EXPECT_TRUE(PumpUntil([&] { return t.is_done(); }));
    return t.is_done() ? t.get() : nullptr;
  }
  std::string ExpectedLink(const std::string& pageEncoded) const {
    return webLogin_->Base() + "/cgi-bin/auth?Login=alice%2Bmail%40velkin.net&velkin=KEY%2B1%26x&page=" +
           pageEncoded + "&ver=VelkinWin8%204.3.2.1&velkinlang=ru";
  }
};

TEST_F(VelkinWebSessionTest, CookieIsFetchedOnceThenServedFromTheCache) {
  Login();
  const std::string url = HubBase();
  CCookiePtr cookie = GetCookie(url);
  ASSERT_NE(cookie, nullptr);
  EXPECT_EQ(Utf8(cookie->m_name), "Fenwo");
  // The web-login server numbers its cookies from 1, so c1 means the first answer; a second fetch
  // would bring c2.
  EXPECT_EQ(Utf8(cookie->m_value), "c1");
  EXPECT_EQ(velkin_->Count(DwexCode::kGetFENWOSession), 1);
  // The web-login link, every value escaped.
  const auto logins = webLogin_->Requests();
  ASSERT_EQ(logins.size(), 1u);
  const std::string port = std::to_string(hub_->Port());
  EXPECT_EQ(logins[0].method, "GET");
  EXPECT_EQ(webLogin_->Base() + logins[0].target,
            ExpectedLink("https%3A%2F%2F127.0.0.1%3A" + port + "%2Fhub%2F"));

  // Served from the cache: ready at once, nothing asked again.
  platform::task<CCookiePtr> again = session_->GetFenwoCookieAsync(Text(url));
  // Checked before any pumping: a cached cookie must not need a turn of the root queue.
  ASSERT_TRUE(again.is_done());
  EXPECT_EQ(Utf8(again.get()->m_value), "c1");
  // Leaves time for a stray request to reach a server; without it the unchanged counts below would
  // prove little.
  PumpFor(50ms);
  EXPECT_EQ(velkin_->Count(DwexCode::kGetFENWOSession), 1);
  EXPECT_EQ(webLogin_->RequestCount(), 1u);
  // The empty address has no cookie.
  platform::task<CCookiePtr> empty = session_->GetFenwoCookieAsync(XOBRA_CString());
  ASSERT_TRUE(empty.is_done());
  EXPECT_EQ(empty.get(), nullptr);
}

TEST_F(VelkinWebSessionTest, EveryLoginIsCountedThenTheStatisticsAreSent) {
  Login();
  // The whole list is compared, so a missing, repeated or reordered event fails. Nothing waits
  // here: both events must be recorded by the time Login() returns.
  EXPECT_EQ(settings_->StatEvents(), (std::vector<std::string>{"count:51", "send:forced"}));
}

TEST_F(VelkinWebSessionTest, CookieAskedForFromAnotherThread) {
  Login();
  // The file service asks from its own thread; the key request is still
  // made on the root thread (this one, pumping).
  std::optional<platform::task<CCookiePtr>> asked;
  std::atomic<bool> ready{false};
  std::thread caller([&] {
    asked = session_->GetFenwoCookieAsync(Text(HubBase()));
    ready = true;
  });
  // The root queue keeps running while the other thread is inside the call, which a plain join()
  // would prevent. The task is read only after the flag is seen and the thread has been joined.
  ASSERT_TRUE(PumpUntil([&] { return ready.load(); }));
  caller.join();
  ASSERT_TRUE(PumpUntil([&] { return asked->is_done(); }));
  ASSERT_NE(asked->get(), nullptr);
  EXPECT_EQ(Utf8(asked->get()->m_value), "c1");
}

TEST_F(VelkinWebSessionTest, TwoEarlyRequestsBothFetchAndTheFirstStoredStays) {
  Login();
  // Nothing is pumped between the two calls, so the second finds the cache still empty and starts
  // a key request and a web login of its own.
  platform::task<CCookiePtr> a = session_->GetFenwoCookieAsync(Text(HubBase()));
  platform::task<CCookiePtr> b = session_->GetFenwoCookieAsync(Text(HubBase()));
  ASSERT_TRUE(PumpUntil([&] { return a.is_done() && b.is_done(); }));
  ASSERT_NE(a.get(), nullptr);
  ASSERT_NE(b.get(), nullptr);
  // One login gets c1 and the other c2. Which is stored first is not fixed, so the check on the
  // kept value accepts either.
  EXPECT_NE(Utf8(a.get()->m_value), Utf8(b.get()->m_value));
  EXPECT_EQ(velkin_->Count(DwexCode::kGetFENWOSession), 2);
  const std::string kept = Utf8(session_->GetCookieCache()->Find(Text(HubBase()))->m_value);
  EXPECT_TRUE(kept == Utf8(a.get()->m_value) || kept == Utf8(b.get()->m_value));
}

TEST_F(VelkinWebSessionTest, RefusedOrUnansweredKeyGivesNoLinkAndNoCookie) {
  // Both modes run on one session, as the server reads the mode anew for each key request. A
  // refusal is answered at once, while silence ends only when the 2 s answer timeout runs out.
  for (KeyMode mode : {KeyMode::kRefuse, KeyMode::kSilent}) {
    SCOPED_TRACE(static_cast<int>(mode));
    keyMode_ = mode;
    if (!session_) Login();
    platform::task<XOBRA_CString> link = session_->RequestWebSessionUrl(u"https://r.example/page");
    ASSERT_TRUE(PumpUntil([&] { return link.is_done(); }));
    EXPECT_TRUE(link.get().IsEmpty());
    EXPECT_EQ(GetCookie(HubBase()), nullptr);
  }
  EXPECT_EQ(webLogin_->RequestCount(), 0u);
  EXPECT_EQ(session_->GetCookieCache()->Size(), 0u);
  // A request that was never answered must leave the pending table too, not just a refused one
  // that got its reply.
  EXPECT_TRUE(session_->GetPendingRequests()->TakeAll().empty());
}

TEST_F(VelkinWebSessionTest, KeyRequestWithoutAConnectionFailsAtOnce) {
  session_ = MakeSession();
  platform::task<XOBRA_CString> link = session_->RequestWebSessionUrl(u"https://r.example/page");
  ASSERT_TRUE(PumpUntil([&] { return link.is_done(); }, 10000ms));
  EXPECT_TRUE(link.get().IsEmpty());
  // An empty address needs no key, so its task is finished on return, without pumping.
  EXPECT_TRUE(session_->RequestWebSessionUrl(XOBRA_CString()).is_done());
}

TEST_F(VelkinWebSessionTest, SignedLinksForEveryTarget) {
  Login();
  struct Case {
    const char16_t* target;
    const char* mailId;
    std::string page;  // escaped as the link carries it
  };
  // The letter id is escaped twice: 17&x=1 becomes 17%26x%3D1 inside the page, and escaping the
  // whole page turns each percent sign into %25, giving 17%2526x%253D1. The mobile page carries
  // the id after a #, which appears as %23.
  const Case cases[] = {
      // "alice+mail@..." is no address the profile site knows: no path.
      {u"operation_url_target_user_profile", "", "https%3A%2F%2Fr.example%2Fcln3587%2Fmy.example"},
      {u"operation_url_target_user_mailbox_start", "", "https%3A%2F%2Fr.example%2Fcln8790%2Fe.example%2Fcgi-bin%2Fstart"},
      // A letter id with "&" stays inside the page.
      {u"operation_url_target_user_mailbox_readmsg", "17&x=1",
       "https%3A%2F%2Fr.example%2Fcln8791%2Fe.example%2Fcgi-bin%2Freadmsg%26id%3D17%2526x%253D1"},
      {u"operation_url_target_user_mailbox_start_mobile", "", "https%3A%2F%2Fr.example%2Fn111833112%2F"},
      {u"operation_url_target_user_mailbox_readmsg_mobile", "42",
       "https%3A%2F%2Fr.example%2Fn111833112%2Fcgi-bin%2Fmsglist%23readmsg%2F42%2Ff0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.target));
    auto control = platform::make<GUI::CValueContainer>();
    control->SetValue(u"operation_url_target_type", platform::box(platform::String(c.target)));
    if (*c.mailId) control->SetValue(u"mailbox_mail_id", platform::box(platform::String(platform::Utf8ToUtf16(c.mailId))));
    const platform::Guid id = platform::Guid::NewGuid();
    auto record = std::make_shared<XOBRA_CUrlOperationData>(id);
    record->ReadControl(control);
    // Results of earlier cases stay in the list, so only growth beyond this count shows that the
    // current request has been reported.
    const std::size_t before = dispatcher_.results.size();
    ASSERT_TRUE(session_->RequestSignedUrl(record));
    ASSERT_TRUE(PumpUntil([&] { return dispatcher_.results.size() > before; }));
    const Container& result = dispatcher_.results.back();
    EXPECT_EQ(platform::try_unbox<platform::Guid>(result->GetValue(u"gui_request_id")), id);
    EXPECT_EQ(TextValue(result, u"operation_url_signed_target"), ExpectedLink(c.page));
    EXPECT_EQ(record->GetErrorCode(), 0);
    EXPECT_FALSE(record->IsFailed());
  }
  // Signed links are not cached: five cases cost five keys.
  EXPECT_EQ(velkin_->Count(DwexCode::kGetFENWOSession), 5);
}

TEST_F(VelkinWebSessionTest, SignedLinkWithAFailedKeyReportsDoneWithAnEmptyLink) {
  keyMode_ = KeyMode::kRefuse;
  Login();
  auto control = platform::make<GUI::CValueContainer>();
  control->SetValue(u"operation_url_target_type", platform::box(platform::String(u"operation_url_target_user_mailbox_start")));
  auto record = std::make_shared<XOBRA_CUrlOperationData>(platform::Guid::NewGuid());
  record->ReadControl(control);
  // A request whose key is refused is still taken: the call returns true, and the record ends with
  // error code 0 and not failed. The empty link is what tells the caller that nothing was signed.
  ASSERT_TRUE(session_->RequestSignedUrl(record));
  ASSERT_TRUE(PumpUntil([&] { return !dispatcher_.results.empty(); }));
  // An empty text is stored as no value.
  EXPECT_EQ(TextValue(dispatcher_.results[0], u"operation_url_signed_target").value_or(""), "");
  EXPECT_EQ(record->GetErrorCode(), 0);
    EXPECT_FALSE(record->IsFailed());
  // No record, or no login data: not taken.
  EXPECT_FALSE(session_->RequestSignedUrl(nullptr));
}

TEST_F(VelkinWebSessionTest, MailNoticesReachTheGui) {
  // 0x1033 unread 5; 0x1048 unread 6 from bob without a subject; 0x1016.
  afterLogin_.push_back(velkin_test::VelkinFrame(DwexCode::kMailBoxStatus, 0, U32(5)));
  // The last two numbers, 1 and 2, form the letter id as text: the 1, then the 2 filled up with
  // zeros to ten digits, which gives 10000000002.
  afterLogin_.push_back(velkin_test::VelkinFrame(DwexCode::kMailBoxStatus2, 0,
                                                 U32(6) + Lps("bob@velkin.net") + Lps("") + U32(1) + U32(2)));
  afterLogin_.push_back(velkin_test::VelkinFrame(DwexCode::kNewMail, 0, ""));
  Login();
  ASSERT_TRUE(PumpUntil([&] { return dispatcher_.selfInfo.size() >= 3; }));
  // The last frame carries no numbers: it raises unread from 6 to 7, and the total ends at 1.
  EXPECT_EQ(session_->GetUserInfo()->GetMailboxUnread(), 7u);
  EXPECT_EQ(session_->GetUserInfo()->GetMailboxTotal(), 1u);
  EXPECT_EQ(NumberValue(dispatcher_.selfInfo[0], u"info_mailbox_unread"), 5);
  EXPECT_EQ(NumberValue(dispatcher_.selfInfo[1], u"info_mailbox_unread"), 6);
  EXPECT_EQ(NumberValue(dispatcher_.selfInfo[2], u"info_mailbox_unread"), 7);
  EXPECT_EQ(NumberValue(dispatcher_.selfInfo[2], u"info_mailbox_total"), 1);
  EXPECT_NE(dispatcher_.selfInfo[0]->GetValue(u"im_login_data"), nullptr);
  ASSERT_EQ(dispatcher_.newMail.size(), 1u);
  const Container& mail = dispatcher_.newMail[0];
  EXPECT_EQ(TextValue(mail, u"mailbox_mail_id"), "10000000002");
  EXPECT_EQ(TextValue(mail, u"mailbox_mail_from"), "bob@velkin.net");
  EXPECT_FALSE(TextValue(mail, u"mailbox_mail_subject").has_value());
  EXPECT_NE(mail->GetValue(u"im_login_data"), nullptr);
}

}  // namespace
