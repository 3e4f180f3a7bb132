#include "GUI/app/toasts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/main/active_pages.h"
#include "GUI/main/main_control.h"
#include "GUI/model/contact_active_controls.h"
#include "platform/data/json.h"
#include "platform/data/xml_dom.h"
#include "platform/xaml/navigation/frame.h"
#include "tests/GUI/app/toast_test_support.h"

namespace {

using GUI::CContact;
using platform::Ref;
using platform::String;
using platform::notifications::NotificationLog;
using platform::ui::viewmanagement::ApplicationView;
using platform::ui::viewmanagement::ApplicationViewState;

class ToastsTest : public ::testing::Test, public toast_test::ToastFixture {
 protected:
  void RaiseMessage(const Ref<CContact>& contact, const char16_t* text, const char16_t* from = u"") {
    auto args = platform::make<GUI::CIncommingMessageEventArgs>();
    args->Contact(contact);
    args->SimpleText(text);
    args->MessageFrom(from);
    Hub()->Raise(Hub()->IncommingMessage, args);
  }
  void RaiseCall(const Ref<CContact>& contact, const char16_t* text = u"Incoming call") {
    auto args = platform::make<GUI::CIncomingCallArgs>();
    args->Contact(contact);
    args->StateText(text);
    Hub()->Raise(Hub()->IncomingCall, args);
  }
  void RaiseMail(const Ref<CContact>& contact, const char16_t* subject, const char16_t* id) {
    auto args = platform::make<GUI::CIncomingEMailArgs>();
    args->Contact(contact);
    args->Subject(subject);
    args->MailId(id);
    Hub()->Raise(Hub()->IncomingEMail, args);
  }
  // Every condition of the message test holds for `contact`.
  void LookAt(const Ref<CContact>& contact) {
    gui->GetMainControl()->Contact(contact);
    gui->SetWindowVisible(true);
    contact->ActiveControls()->TabIndex(0);
    gui->GetActivePages()->GetRootFrame();
  }

  Ref<GUI::CBaseIM> velkin_ = model_test::VelkinAccount(u"user@velkin.net");
};

TEST_F(ToastsTest, CallToastOfASecondNetworkAccountIsExact) {
  auto account = model_test::TazuAccount(u"100200");
  auto anna = toast_test::MakeContact(account, u"300400", u"Anna");
  gui->settings->Sounds(true);
  gui->SetWindowVisible(false);
  RaiseCall(anna);
  auto toasts = Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0],
            String(u"<toast launch=\"{&quot;imLogin&quot;:&quot;100200&quot;,&quot;imProtocol&quot;:&quot;tazu&quot;,"
                   u"&quot;aimId&quot;:&quot;300400&quot;, &quot;type&quot;:&quot;calls&quot;}\"><visual><binding "
                   u"template=\"ToastImageAndText02\"><image id=\"1\" "
                   u"src=\"ms-appx:///Resources/ContactList/tazu/avatar_big.png\" alt=\"avatar\"/><text id=\"1\">Anna"
                   u"</text><text id=\"2\">Incoming call</text></binding></visual><audio "
                   u"src=\"ms-winsoundevent:Notification.IM\" loop=\"false\" silent=\"false\"/></toast>"));
}

TEST_F(ToastsTest, MessageToastIsExactAndEscapesItsTexts) {
  auto account = model_test::VelkinAccount(u"user@velkin.net");
  auto friend_ = toast_test::MakeContact(account, u"friend@velkin.net", u"Fr<i>end");
  friend_->AvatarBigUrl(u"ms-appx:///Resources/ContactList/velkin/friend.png");
  gui->SetWindowVisible(true);
  RaiseMessage(friend_, u"Hi <there> & \"you\"", u"ignored@velkin.net");
  auto toasts = Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0],
            String(u"<toast launch=\"{&quot;imLogin&quot;:&quot;user@velkin.net&quot;,&quot;imProtocol&quot;:&quot;"
                   u"velkin&quot;,&quot;aimId&quot;:&quot;friend@velkin.net&quot;, &quot;type&quot;:&quot;message&quot;}"
                   u"\"><visual><binding template=\"ToastImageAndText02\"><image id=\"1\" "
                   u"src=\"ms-appx:///Resources/ContactList/velkin/friend.png\" alt=\"avatar\"/><text id=\"1\">"
                   u"Fr&lt;i&gt;end</text><text id=\"2\">Hi &lt;there&gt; &amp; \"you\"</text></binding></visual>"
                   u"<audio src=\"ms-winsoundevent:Notification.IM\" loop=\"false\" silent=\"true\"/></toast>"));
  // The desktop gets the body with its markup characters escaped.
  auto shown = backend->Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "Fr<i>end");
  EXPECT_EQ(shown[0].body, "Hi &lt;there&gt; &amp; &quot;you&quot;");
  EXPECT_TRUE(shown[0].silent);
}

TEST_F(ToastsTest, GroupChatToastNamesTheSenderAndUsesTheConferenceImage) {
  auto account = model_test::VelkinAccount(u"user@velkin.net");
  auto chat = toast_test::MakeContact(account, u"chat1@conference.velkin.net", u"Team");
  chat->IsMultichat(true);
  chat->AvatarBigUrl(u"ms-appx:///Resources/ContactList/velkin/team.png");
  RaiseMessage(chat, u"ready?", u"Bob");
  auto toasts = Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  auto doc = platform::data::XmlDocument::Parse(toasts[0]);
  EXPECT_EQ(doc->SelectSingleNode(u"//text[@id='1']")->InnerText(), String(u"Team (Bob)"));
  EXPECT_EQ(platform::as<platform::data::XmlElement>(doc->SelectSingleNode(u"//image"))->GetAttribute(u"src"),
            CContact::VelkinConferenceToastAvatarUri());
}

TEST_F(ToastsTest, EMailToastIsExactWithTheEnvelopeImageAndTheMailId) {
  auto account = model_test::VelkinAccount(u"user@velkin.net");
  auto sender = toast_test::MakeContact(account, u"boss@velkin.net", u"Boss");
  gui->SetWindowVisible(false);
  gui->settings->Sounds(false);
  RaiseMail(sender, u"Re: plans", u"m-17");
  auto toasts = Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0],
            String(u"<toast launch=\"{&quot;imLogin&quot;:&quot;user@velkin.net&quot;,&quot;imProtocol&quot;:&quot;"
                   u"velkin&quot;,&quot;aimId&quot;:&quot;boss@velkin.net&quot;, &quot;type&quot;:&quot;email&quot;, "
                   u"&quot;mailid&quot;:&quot;m-17&quot;}\"><visual><binding template=\"ToastImageAndText02\"><image "
                   u"id=\"1\" src=\"ms-appx:///Resources/envelope_toast.png\" alt=\"avatar\"/><text id=\"1\">Boss"
                   u"</text><text id=\"2\">Re: plans</text></binding></visual><audio "
                   u"src=\"ms-winsoundevent:Notification.IM\" loop=\"false\" silent=\"true\"/></toast>"));
}

TEST_F(ToastsTest, TextToastIsExactWithoutLaunchOrAudio) {
  LookAt(toast_test::MakeContact(velkin_, u"a@velkin.net"));
  Hub()->Raise(Hub()->TextNotification, String(u"Saved & done"));
  auto toasts = Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0], String(u"<toast><visual><binding template=\"ToastText01\"><text id=\"1\">Saved &amp; done</text>"
                              u"</binding></visual></toast>"));
  EXPECT_TRUE(backend->Shown()[0].launch.IsEmpty());
}

TEST_F(ToastsTest, ARemoteAvatarIsReplacedByTheDefaultImage) {
  auto account = model_test::TazuAccount(u"100200");
  auto anna = toast_test::MakeContact(account, u"300400", u"Anna");
  anna->AvatarBigUrl(u"https://avatars.example.net/300400/big");
  RaiseMessage(anna, u"hi");
  RaiseMail(anna, u"s", u"1");
  auto toasts = Toasts();
  ASSERT_EQ(toasts.size(), 2u);
  auto src = [](const String& xml) {
    auto doc = platform::data::XmlDocument::Parse(xml);
    return platform::as<platform::data::XmlElement>(doc->SelectSingleNode(u"//image"))->GetAttribute(u"src");
  };
  EXPECT_EQ(src(toasts[0]), anna->DefaultAvatarUrl());
  EXPECT_EQ(src(toasts[1]), String(GUI::kEnvelopeToastImage));
  for (const auto& n : backend->Shown()) EXPECT_EQ(n.image_path.find("http"), std::string::npos);
}

TEST_F(ToastsTest, SilentOnlyWhenSoundsAreOffOrTheWindowIsVisible) {
  struct Case {
    std::optional<bool> visible;
    bool sounds;
    const char16_t* silent;
  } cases[] = {
      {true, true, u"true"},         {false, true, u"false"}, {std::nullopt, true, u"false"},
      {true, false, u"true"},        {false, false, u"true"}, {std::nullopt, false, u"true"},
  };
  auto anna = toast_test::MakeContact(model_test::TazuAccount(), u"300400", u"Anna");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "visible " << (c.visible ? (*c.visible ? "yes" : "no") : "never reported")
                                    << ", sounds " << c.sounds);
    NotificationLog::ResetForTest();
    gui->visible = c.visible;
    gui->settings->Sounds(c.sounds);
    RaiseCall(anna);
    auto toasts = Toasts();
    ASSERT_EQ(toasts.size(), 1u);
    auto doc = platform::data::XmlDocument::Parse(toasts[0]);
    EXPECT_EQ(platform::as<platform::data::XmlElement>(doc->SelectSingleNode(u"/toast/audio"))->GetAttribute(u"silent"),
              String(c.silent));
  }
}

TEST_F(ToastsTest, MessageTestNeedsAllFiveConditions) {
  auto account = model_test::VelkinAccount();
  auto contact = toast_test::MakeContact(account, u"a@velkin.net");
  auto other = toast_test::MakeContact(account, u"b@velkin.net");
  struct Case {
    const char* name;
    std::function<void()> change;
    bool toast;
  } cases[] = {
      {"all hold", [] {}, false},
      {"another active contact", [&] { gui->GetMainControl()->Contact(other); }, true},
      {"no active contact", [&] { gui->GetMainControl()->Contact(nullptr); }, true},
      {"window hidden", [&] { gui->SetWindowVisible(false); }, true},
      {"snapped", [] { ApplicationView::SetValueForTest(ApplicationViewState::Snapped); }, true},
      {"snapped but snap-active",
       [&] {
         ApplicationView::SetValueForTest(ApplicationViewState::Snapped);
         contact->IsSnapActive(true);
       },
       false},
      {"another tab", [&] { contact->ActiveControls()->TabIndex(1); }, true},
      {"another window content",
       [] { platform::xaml::Window::Current()->Content(platform::make<platform::xaml::controls::Frame>()); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NotificationLog::ResetForTest();
    ApplicationView::SetValueForTest(ApplicationViewState::FullScreenLandscape);
    contact->IsSnapActive(false);
    LookAt(contact);
    platform::xaml::Window::Current()->Content(gui->GetActivePages()->GetRootFrame());
    c.change();
    RaiseMessage(contact, u"hi");
    EXPECT_EQ(Toasts().size(), c.toast ? 1u : 0u);
  }
}

TEST_F(ToastsTest, BaseTestForCallsAndMailNeedsThreeConditions) {
  auto account = model_test::VelkinAccount();
  auto contact = toast_test::MakeContact(account, u"a@velkin.net");
  struct Case {
    const char* name;
    std::function<void()> change;
    bool toast;
  } cases[] = {
      {"all hold", [] {}, false},
      {"another tab still counts as seen", [&] { contact->ActiveControls()->TabIndex(2); }, false},
      {"another window content still counts as seen",
       [] { platform::xaml::Window::Current()->Content(platform::make<platform::xaml::controls::Frame>()); }, false},
      {"not the active contact", [&] { gui->GetMainControl()->Contact(nullptr); }, true},
      {"window hidden", [&] { gui->SetWindowVisible(false); }, true},
      {"snapped", [] { ApplicationView::SetValueForTest(ApplicationViewState::Snapped); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NotificationLog::ResetForTest();
    ApplicationView::SetValueForTest(ApplicationViewState::FullScreenLandscape);
    LookAt(contact);
    c.change();
    RaiseCall(contact);
    RaiseMail(contact, u"s", u"1");
    EXPECT_EQ(Toasts().size(), c.toast ? 2u : 0u);
  }
}

TEST_F(ToastsTest, NeverReportedWindowAnnouncesEverything) {
  auto contact = toast_test::MakeContact(velkin_, u"a@velkin.net");
  gui->GetMainControl()->Contact(contact);
  contact->ActiveControls()->TabIndex(0);
  gui->GetActivePages()->GetRootFrame();
  RaiseMessage(contact, u"hi");
  RaiseCall(contact);
  RaiseMail(contact, u"s", u"1");
  EXPECT_EQ(Toasts().size(), 3u);
}

TEST_F(ToastsTest, MailNotificationsOffMeansNoMailToast) {
  auto contact = toast_test::MakeContact(velkin_, u"a@velkin.net");
  gui->settings->Mail(false);
  gui->SetWindowVisible(false);
  RaiseMail(contact, u"s", u"1");
  EXPECT_TRUE(Toasts().empty());
  RaiseCall(contact);
  EXPECT_EQ(Toasts().size(), 1u);
}

TEST_F(ToastsTest, NoToastForMissingContactAccountOrAGoneContact) {
  RaiseMessage(nullptr, u"hi");
  RaiseCall(nullptr);
  RaiseMail(nullptr, u"s", u"1");
  Hub()->Raise(Hub()->IncommingMessage, Ref<GUI::CIncommingMessageEventArgs>());
  // A contact without an account: no message toast.
  auto loose = toast_test::MakeContact(velkin_, u"a@velkin.net");
  loose->IM(nullptr);
  RaiseMessage(loose, u"hi");
  EXPECT_TRUE(Toasts().empty());
  // The contact goes between the event and the toast.
  auto toast = platform::make<GUI::CToastMessage>();
  {
    auto account = model_test::VelkinAccount();
    auto gone = toast_test::MakeContact(account, u"b@velkin.net");
    toast->Contact = gone;
  }
  ASSERT_FALSE(toast->Contact.Resolve());
  EXPECT_NO_THROW(toast->Show(tiles));
  EXPECT_TRUE(Toasts().empty());
}

TEST_F(ToastsTest, ACallToastWithoutAccountIsShownWithoutLaunchText) {
  auto contact = toast_test::MakeContact(velkin_, u"a@velkin.net", u"A");
  contact->IM(nullptr);
  RaiseCall(contact);
  auto toasts = Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_FALSE(platform::data::XmlDocument::Parse(toasts[0])->DocumentElement()->HasAttribute(u"launch"));
}

TEST_F(ToastsTest, SetLaunchArgumentsWritesNothingWithoutDocumentOrRoot) {
  auto contact = toast_test::MakeContact(velkin_, u"a@velkin.net");
  auto toast = platform::make<GUI::CToastMessage>();
  toast->Contact = contact;
  EXPECT_NO_THROW(toast->SetLaunchArguments(nullptr, u"message"));
  auto empty = platform::make<platform::data::XmlDocument>();
  toast->SetLaunchArguments(empty, u"message");
  EXPECT_EQ(empty->GetXml(), String());
  auto doc = platform::data::XmlDocument::Parse(u"<toast/>");
  toast->SetLaunchArguments(doc, u"message");
  EXPECT_EQ(doc->DocumentElement()->GetAttribute(u"launch"),
            String(u"{\"imLogin\":\"user@velkin.net\",\"imProtocol\":\"velkin\",\"aimId\":\"a@velkin.net\", "
                   u"\"type\":\"message\"}"));
}

TEST_F(ToastsTest, LaunchTextsOfHostileLoginsReadBackEqual) {
  const std::u16string logins[] = {
      u"quo\"te", u"back\\slash", std::u16string(u"ctl\x01\x1f\n\r\t\b\f", 10), u"{\"imLogin\":\"x\"}", u"",
      u"\u00e9\U0001F600",
  };
  for (const auto& login : logins) {
    SCOPED_TRACE(platform::Utf16ToUtf8(login));
    auto account = model_test::TazuAccount(login.c_str());
    auto contact = toast_test::MakeContact(account, u"peer");
    contact->Login(String(login));
    auto mail = platform::make<GUI::CToastEMail>();
    mail->Contact = contact;
    mail->MailId = String(login);
    auto doc = platform::data::XmlDocument::Parse(u"<toast/>");
    mail->SetLaunchArguments(doc, u"email");
    // Through the document's text and back, as the launch arrives.
    auto again = platform::data::XmlDocument::Parse(doc->GetXml());
    auto json = platform::data::JsonObject::Parse(again->DocumentElement()->GetAttribute(u"launch"));
    EXPECT_EQ(json->GetNamedString(u"imLogin"), String(login));
    EXPECT_EQ(json->GetNamedString(u"aimId"), String(login));
    EXPECT_EQ(json->GetNamedString(u"mailid"), String(login));
    EXPECT_EQ(json->GetNamedString(u"imProtocol"), String(u"tazu"));
    EXPECT_EQ(json->GetNamedString(u"type"), String(u"email"));
  }
}

TEST(LaunchWriterTest, ExactTextsWithOneBlankBeforeTypeAndMailId) {
  EXPECT_EQ(GUI::WriteLaunchArguments(u"100200", u"tazu", u"300400", u"calls", nullptr),
            String(u"{\"imLogin\":\"100200\",\"imProtocol\":\"tazu\",\"aimId\":\"300400\", \"type\":\"calls\"}"));
  const String mail = u"id\"1";
  EXPECT_EQ(GUI::WriteLaunchArguments(u"a\\b", u"velkin", u"c", u"email", &mail),
            String(u"{\"imLogin\":\"a\\\\b\",\"imProtocol\":\"velkin\",\"aimId\":\"c\", \"type\":\"email\", "
                   u"\"mailid\":\"id\\\"1\"}"));
  std::u16string out;
  platform::data::AppendJsonString(out, std::u16string(u"\x00\x07\x1b/", 4));
  EXPECT_EQ(out, u"\"\\u0000\\u0007\\u001b/\"");
}

TEST_F(ToastsTest, AFailingNotificationNeverEndsTheHubsRaise) {
  auto contact = toast_test::MakeContact(velkin_, u"a@velkin.net");
  int later = 0;
  Hub()->IncommingMessage.add([&](const auto&, const auto&) { ++later; });
  Hub()->IncomingCall.add([&](const auto&, const auto&) { ++later; });
  Hub()->TextNotification.add([&](const auto&, const auto&) { ++later; });
  NotificationLog::FailCallsForTest(true);
  EXPECT_NO_THROW(RaiseMessage(contact, u"hi"));
  EXPECT_NO_THROW(RaiseCall(contact));
  EXPECT_NO_THROW(Hub()->Raise(Hub()->TextNotification, String(u"x")));
  NotificationLog::FailCallsForTest(false);
  EXPECT_EQ(later, 3);
  EXPECT_EQ(tiles->FailedNotices(), 3u);
  EXPECT_TRUE(Toasts().empty());
}

TEST_F(ToastsTest, AGoneTileObjectIsDroppedFromTheHub) {
  auto contact = toast_test::MakeContact(velkin_, u"a@velkin.net");
  tiles = nullptr;
  EXPECT_NO_THROW(RaiseMessage(contact, u"hi"));
  EXPECT_TRUE(Toasts().empty());
}

}  // namespace
