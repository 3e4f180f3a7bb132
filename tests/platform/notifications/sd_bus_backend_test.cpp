#include "platform/notifications/sd_bus_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/notifications/notifications.h"
#include "platform/resources/package_root.h"
#include "platform/ui/core_dispatcher.h"
#include "tests/servers/notification_test_server.h"
#include "tests/support/require_tool.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::String;
using platform::data::XmlDocument;
using namespace platform::notifications;
using namespace std::chrono_literals;

// Pumps the UI queue until `done` or about two seconds passed.
template <class Pred>
bool PumpUi(platform::ui::CoreDispatcher& ui, Pred done) {
  for (int i = 0; i < 200; ++i) {
    ui.RunUntilIdle();
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class SdBusBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NotificationLog::ResetForTest();
    VELKIN_SKIP_UNLESS_AVAILABLE(bus_.Ok(), bus_.Why());
  }
  void TearDown() override {
    SetNotificationBackend(nullptr);
    SetLaunchHandler(nullptr);
    NotificationLog::ResetForTest();
  }

  std::unique_ptr<SdBusNotificationBackend> Backend() {
    SdBusNotificationBackend::Options options;
    options.bus_address = bus_.Address();
    options.call_timeout = 2s;
    return std::make_unique<SdBusNotificationBackend>(options);
  }

  static DesktopNotification Message(const char16_t* launch) {
    DesktopNotification n;
    n.summary = "Anna";
    n.body = EscapeMarkup("<b>hi</b> & bye");
    n.has_audio = true;
    n.silent = true;
    n.launch = launch;
    return n;
  }

  velkin_test::TestSessionBus bus_;
};

TEST_F(SdBusBackendTest, NotifyCarriesTextsHintsAndTheDefaultAction) {
  velkin_test::NotificationTestServer server(bus_.Address());
  ASSERT_TRUE(server.Ok()) << server.Why();
  auto backend = Backend();
  backend->Notify(Message(u"{\"type\":\"message\"}"));
  DesktopNotification loud;
  loud.summary = "Bob";
  loud.body = "plain";
  loud.has_audio = true;
  backend->Notify(loud);
  ASSERT_TRUE(server.WaitForCalls(2));
  ASSERT_TRUE(backend->WaitIdle(5s));
  auto calls = server.Calls();
  EXPECT_EQ(calls[0].app_name, "velkin");
  EXPECT_EQ(calls[0].replaces_id, 0u);
  EXPECT_EQ(calls[0].icon, "");
  EXPECT_EQ(calls[0].summary, "Anna");
  EXPECT_EQ(calls[0].body, "&lt;b&gt;hi&lt;/b&gt; &amp; bye");
  EXPECT_EQ(calls[0].actions, (std::vector<std::string>{"default", "Open"}));
  EXPECT_EQ(calls[0].hints, (std::map<std::string, std::string>{{"suppress-sound", "true"}}));
  EXPECT_EQ(calls[0].expire_timeout, -1);
  EXPECT_TRUE(calls[1].actions.empty());
  EXPECT_EQ(calls[1].hints, (std::map<std::string, std::string>{{"sound-name", "message-new-instant"}}));
  EXPECT_EQ(backend->SentCount(), 2u);
  EXPECT_EQ(NotificationLog::Get().drops, 0u);
}

TEST_F(SdBusBackendTest, ARemoteImageNeverReachesTheService) {
  velkin_test::TempFolder folder;
  std::filesystem::create_directories(folder.Path() / "Resources");
  std::ofstream(folder.Path() / "Resources" / "a.png") << "png";
  platform::resources::SetPackageRoot(folder.Path());
  velkin_test::NotificationTestServer server(bus_.Address());
  ASSERT_TRUE(server.Ok()) << server.Why();
  auto backend = std::shared_ptr<SdBusNotificationBackend>(Backend());
  SetNotificationBackend(backend);
  auto notifier = ToastNotificationManager::CreateToastNotifier();
  for (const char16_t* src : {u"http://peer.example/a.png", u"ms-appx:///Resources/a.png"}) {
    auto doc = XmlDocument::Parse(u"<toast><visual><binding template=\"ToastImageAndText02\"><image id=\"1\"/>"
                                  u"<text id=\"1\">T</text><text id=\"2\">B</text></binding></visual></toast>");
    platform::as<platform::data::XmlElement>(doc->SelectSingleNode(u"//image"))->SetAttribute(u"src", src);
    notifier->Show(platform::make<ToastNotification>(doc));
  }
  ASSERT_TRUE(server.WaitForCalls(2));
  auto calls = server.Calls();
  EXPECT_EQ(calls[0].icon, "");
  EXPECT_EQ(calls[0].hints.count("image-path"), 0u);
  const auto local = (folder.Path() / "Resources" / "a.png").string();
  EXPECT_EQ(calls[1].icon, local);
  EXPECT_EQ(calls[1].hints["image-path"], local);
  SetNotificationBackend(nullptr);
  platform::resources::SetPackageRoot({});
}

TEST_F(SdBusBackendTest, ActionInvokedHandsTheLaunchTextToTheHandlerOnTheUiThread) {
  velkin_test::NotificationTestServer server(bus_.Address());
  ASSERT_TRUE(server.Ok()) << server.Why();
  auto ui = platform::ui::CoreDispatcher::Create();
  std::vector<String> launches;
  std::thread::id ran_on;
  SetLaunchHandler([&](const String& launch) {
    launches.push_back(launch);
    ran_on = std::this_thread::get_id();
  });
  auto backend = Backend();
  backend->Notify(Message(u"{\"aimId\":\"300400\"}"));
  backend->Notify(Message(u"{\"aimId\":\"500600\"}"));
  ASSERT_TRUE(server.WaitForCalls(2));
  ASSERT_TRUE(backend->WaitIdle(5s));
  const auto first = server.Calls()[0].id;
  const auto second = server.Calls()[1].id;
  // Ignored: an unknown id, another action, and a closed toast's id.
  ASSERT_TRUE(server.EmitActionInvoked(999, "default"));
  ASSERT_TRUE(server.EmitActionInvoked(first, "reply"));
  ASSERT_TRUE(server.EmitNotificationClosed(second, 2));
  ASSERT_TRUE(server.EmitActionInvoked(second, "default"));
  ASSERT_TRUE(server.EmitActionInvoked(first, "default"));
  ASSERT_TRUE(PumpUi(*ui, [&] { return !launches.empty(); }));
  // Give the ignored signals' would-be launches time to show up.
  std::this_thread::sleep_for(100ms);
  ui->RunUntilIdle();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0], String(u"{\"aimId\":\"300400\"}"));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  // A second activation of the same toast is not honoured again.
  ASSERT_TRUE(server.EmitActionInvoked(first, "default"));
  std::this_thread::sleep_for(100ms);
  ui->RunUntilIdle();
  EXPECT_EQ(launches.size(), 1u);
}

TEST_F(SdBusBackendTest, AMissingServiceOrAnErrorIsADropNotAThrow) {
  auto backend = Backend();
  EXPECT_NO_THROW(backend->Notify(Message(u"")));
  ASSERT_TRUE(backend->WaitIdle(5s));
  auto log = NotificationLog::Get();
  EXPECT_EQ(log.drops, 1u);
  EXPECT_NE(log.last_drop.find("ServiceUnknown"), std::string::npos) << log.last_drop;

  velkin_test::NotificationTestServer server(bus_.Address());
  ASSERT_TRUE(server.Ok()) << server.Why();
  server.FailNotify(true);
  backend->Notify(Message(u""));
  ASSERT_TRUE(backend->WaitIdle(5s));
  log = NotificationLog::Get();
  EXPECT_EQ(log.drops, 2u);
  EXPECT_NE(log.last_drop.find("Error.Test"), std::string::npos) << log.last_drop;
  EXPECT_EQ(backend->SentCount(), 0u);
}

TEST(SdBusBackendNoBusTest, NoBusIsADropNotAThrow) {
  NotificationLog::ResetForTest();
  velkin_test::TempFolder folder;
  SdBusNotificationBackend::Options options;
  options.bus_address = "unix:path=" + (folder.Path() / "nobody-listens").string();
  SdBusNotificationBackend backend(options);
  DesktopNotification n;
  n.summary = "x";
  EXPECT_NO_THROW(backend.Notify(n));
  EXPECT_NO_THROW(backend.Notify(n));
  ASSERT_TRUE(backend.WaitIdle(5s));
  auto log = NotificationLog::Get();
  EXPECT_EQ(log.drops, 2u);
  EXPECT_NE(log.last_drop.find("session bus unreachable"), std::string::npos) << log.last_drop;
  NotificationLog::ResetForTest();
}

}  // namespace
