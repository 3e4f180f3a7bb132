#include "platform/notifications/notifications.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/core/exception.h"
#include "platform/notifications/desktop_notification.h"
#include "platform/resources/package_root.h"
#include "platform/ui/core_dispatcher.h"
#include "tests/support/hresult_of.h"
#include "tests/support/recording_notification_backend.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::String;
using platform::data::XmlDocument;
using namespace platform::notifications;

platform::Ref<XmlDocument> Doc(const char16_t* text) { return XmlDocument::Parse(text); }

// A package root holding one image, for the duration of a test.
class PackageWithImage {
 public:
  PackageWithImage() {
    std::filesystem::create_directories(folder_.Path() / "Resources");
    std::ofstream(folder_.Path() / "Resources" / "avatar.png") << "png";
    platform::resources::SetPackageRoot(folder_.Path());
  }
  ~PackageWithImage() { platform::resources::SetPackageRoot({}); }
  std::filesystem::path Image() const { return folder_.Path() / "Resources" / "avatar.png"; }

 private:
  velkin_test::TempFolder folder_;
};

TEST(ToastDocumentTest, ImageToastBecomesSummaryBodyImageSoundAndLaunch) {
  PackageWithImage package;
  auto doc = Doc(
      u"<toast launch=\"{&quot;type&quot;:&quot;message&quot;}\"><visual><binding template=\"ToastImageAndText02\">"
      u"<image id=\"1\" src=\"ms-appx:///Resources/avatar.png\" alt=\"avatar\"/><text id=\"1\">Anna &amp; Bob</text>"
      u"<text id=\"2\">1 &lt; 2 &amp; \"x\" 'y'</text></binding></visual>"
      u"<audio src=\"ms-winsoundevent:Notification.IM\" loop=\"false\" silent=\"true\"/></toast>");
  auto n = ReadToastDocument(*doc);
  EXPECT_EQ(n.summary, "Anna & Bob");
  EXPECT_EQ(n.body, "1 &lt; 2 &amp; &quot;x&quot; &apos;y&apos;");
  EXPECT_EQ(n.image_path, package.Image().string());
  EXPECT_TRUE(n.has_audio);
  EXPECT_TRUE(n.silent);
  EXPECT_EQ(n.launch, String(u"{\"type\":\"message\"}"));
}

TEST(ToastDocumentTest, TextToastHasNoLaunchNoSoundAndEmptyBody) {
  auto n = ReadToastDocument(
      *Doc(u"<toast><visual><binding template=\"ToastText01\"><text id=\"1\">Saved</text></binding></visual></toast>"));
  EXPECT_EQ(n.summary, "Saved");
  EXPECT_EQ(n.body, "");
  EXPECT_TRUE(n.image_path.empty());
  EXPECT_FALSE(n.has_audio);
  EXPECT_FALSE(n.silent);
  EXPECT_TRUE(n.launch.IsEmpty());
}

TEST(ToastDocumentTest, OddDocumentsReadAsEmpty) {
  for (const char16_t* text : {u"<toast/>", u"<other><visual><binding><text id=\"1\">x</text></binding></visual></other>",
                               u"<toast><visual/><audio/></toast>"}) {
    SCOPED_TRACE(String(text).ToUtf8());
    auto n = ReadToastDocument(*Doc(text));
    EXPECT_TRUE(n.body.empty());
    EXPECT_TRUE(n.image_path.empty());
  }
  XmlDocument empty;
  EXPECT_TRUE(ReadToastDocument(empty).summary.empty());
}

TEST(ToastDocumentTest, LongTextsAreCutWithoutSplittingAPair) {
  std::u16string body(kMaxText + 8, u'a');
  body[kMaxText - 1] = 0xD83D;  // a pair that would straddle the limit
  body[kMaxText] = 0xDE00;
  auto doc = platform::make<XmlDocument>();
  auto toast = doc->CreateElement(u"toast");
  doc->AppendChild(toast);
  auto visual = doc->CreateElement(u"visual");
  toast->AppendChild(visual);
  auto binding = doc->CreateElement(u"binding");
  visual->AppendChild(binding);
  auto text = doc->CreateElement(u"text");
  text->SetAttribute(u"id", u"2");
  text->InnerText(String(body));
  binding->AppendChild(text);
  auto n = ReadToastDocument(*doc);
  EXPECT_EQ(n.body, std::string(kMaxText - 1, 'a'));
}

TEST(LocalImagePathTest, OnlyExistingLocalFiles) {
  PackageWithImage package;
  const std::string image = package.Image().string();
  struct Case {
    std::u16string address;
    std::string expected;
  } cases[] = {
      {u"ms-appx:///Resources/avatar.png", image},
      {u"MS-APPX:///Resources/avatar.png", image},
      {u"ms-appx:///Resources/missing.png", ""},
      {u"ms-appx:///../../etc/passwd", ""},
      {u"file://" + platform::Utf8ToUtf16(image), image},
      {u"file:///nonexistent/x.png", ""},
      {u"http://avatars.example.net/a.png", ""},
      {u"https://avatars.example.net/a.png", ""},
      {u"ms-appdata:///local/a.png", ""},
      {u"/etc/passwd", ""},
      {u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.address));
    EXPECT_EQ(LocalImagePath(c.address), c.expected);
  }
}

TEST(NotifierTest, ShowRecordsTheDocumentAsItIsAtShowTime) {
  velkin_test::ScopedNotificationBackend backend;
  auto doc = Doc(u"<toast><visual><binding template=\"ToastText01\"><text id=\"1\">Hi</text></binding></visual></toast>");
  auto toast = platform::make<ToastNotification>(doc);
  doc->DocumentElement()->SetAttribute(u"launch", u"later");
  ToastNotificationManager::CreateToastNotifier()->Show(toast);
  auto log = NotificationLog::Get();
  ASSERT_EQ(log.toasts.size(), 1u);
  EXPECT_EQ(log.toasts[0], String(u"<toast launch=\"later\"><visual><binding template=\"ToastText01\"><text id=\"1\">Hi"
                                  u"</text></binding></visual></toast>"));
  EXPECT_EQ(log.toasts_shown, 1u);
  auto shown = backend->Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "Hi");
  EXPECT_EQ(shown[0].launch, String(u"later"));
}

TEST(NotifierTest, TheLogKeepsOnlyTheLastToasts) {
  velkin_test::ScopedNotificationBackend backend;
  auto notifier = ToastNotificationManager::CreateToastNotifier();
  for (std::size_t i = 0; i < NotificationLog::kMaxToasts + 5; ++i) {
    notifier->Show(platform::make<ToastNotification>(Doc(u"<toast/>")));
  }
  auto log = NotificationLog::Get();
  EXPECT_EQ(log.toasts.size(), NotificationLog::kMaxToasts);
  EXPECT_EQ(log.toasts_shown, NotificationLog::kMaxToasts + 5);
}

TEST(NotifierTest, NullArgumentsAndTheFailureSwitchThrow) {
  velkin_test::ScopedNotificationBackend backend;
  EXPECT_THROW(platform::make<ToastNotification>(nullptr), platform::InvalidArgumentException);
  EXPECT_THROW(ToastNotificationManager::CreateToastNotifier()->Show(nullptr), platform::InvalidArgumentException);
  NotificationLog::FailCallsForTest(true);
  EXPECT_EQ(velkin_test::HResultOf([] { ToastNotificationManager::CreateToastNotifier(); }), platform::E_FAIL);
  EXPECT_EQ(velkin_test::HResultOf([] { BadgeUpdateManager::CreateBadgeUpdaterForApplication(); }), platform::E_FAIL);
  NotificationLog::FailCallsForTest(false);
  EXPECT_TRUE(backend->Shown().empty());
}

TEST(BadgeAndTileTest, UpdatesAndClearsAreRecorded) {
  velkin_test::ScopedNotificationBackend backend;
  auto badge = BadgeUpdateManager::CreateBadgeUpdaterForApplication();
  badge->Update(platform::make<BadgeNotification>(Doc(u"<badge value=\"5\"/>")));
  EXPECT_EQ(NotificationLog::Get().badge, String(u"<badge value=\"5\"/>"));
  badge->Clear();
  auto tile = TileUpdateManager::CreateTileUpdaterForApplication();
  tile->Update(platform::make<TileNotification>(Doc(u"<tile/>")));
  tile->Clear();
  auto log = NotificationLog::Get();
  EXPECT_TRUE(log.badge.IsEmpty());
  EXPECT_EQ(log.badge_updates, 1u);
  EXPECT_EQ(log.badge_clears, 1u);
  EXPECT_EQ(log.tile_updates, 1u);
  EXPECT_EQ(log.tile_clears, 1u);
  EXPECT_TRUE(backend->Shown().empty());  // the desktop has no badge
}

TEST(LaunchHandlerTest, ALaunchFromAnotherThreadRunsOnTheSettersUiThread) {
  velkin_test::ScopedNotificationBackend backend;
  auto ui = platform::ui::CoreDispatcher::Create();
  std::vector<String> got;
  std::thread::id ran_on;
  SetLaunchHandler([&](const String& launch) {
    got.push_back(launch);
    ran_on = std::this_thread::get_id();
  });
  bool delivered = false;
  std::thread([&] { delivered = DeliverLaunch(u"{\"type\":\"calls\"}"); }).join();
  EXPECT_TRUE(delivered);
  EXPECT_TRUE(got.empty());  // queued for the UI thread
  ui->RunUntilIdle();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], String(u"{\"type\":\"calls\"}"));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(NotificationLog::Get().launches, 1u);
}

TEST(LaunchHandlerTest, WithoutAHandlerTheLaunchIsDropped) {
  velkin_test::ScopedNotificationBackend backend;
  SetLaunchHandler(nullptr);
  EXPECT_FALSE(DeliverLaunch(u"x"));
  EXPECT_EQ(NotificationLog::Get().launches, 0u);
}

}  // namespace
