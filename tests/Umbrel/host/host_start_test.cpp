// Starting the host when a registration is made: the user's service manager
// (a stand-in on a private bus) is asked to start the host's unit; without
// one, and without the host program beside this one, nothing is started.
// One host per data root.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/background/background_task_registration.h"
#include "platform/background/host_start.h"
#include "platform/storage/data_root.h"
#include "tests/servers/notification_test_server.h"
#include "tests/servers/test_bus_service.h"
#include "tests/support/child_process.h"
#include "tests/support/require_tool.h"
#include "tests/support/temp_data_root.h"

namespace {

using namespace platform::background;

// systemd's user manager as far as StartUnit goes.
class FakeServiceManager : public velkin_test::TestBusService {
 public:
  explicit FakeServiceManager(const std::string& address)
      : TestBusService(address, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                       "org.freedesktop.systemd1.Manager", kVtable, this) {
    StartServing();
  }
  ~FakeServiceManager() { StopServing(); }
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> g(lock_);
    return calls_;
  }
  bool WaitForCalls(std::size_t n) const {
    return WaitLocked([&] { return calls_.size() >= n; }, 5000);
  }

 private:
  static int OnStartUnit(sd_bus_message* m, void* self, sd_bus_error*) {
    const char* unit = nullptr;
    const char* mode = nullptr;
    const int r = sd_bus_message_read(m, "ss", &unit, &mode);
    if (r < 0) return r;
    static_cast<FakeServiceManager*>(self)->calls_.push_back(std::string(unit) + " " + mode);
    return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/1");
  }
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("StartUnit", "ss", "o", &OnStartUnit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  std::vector<std::string> calls_;  // guarded by lock_
};

class HostStartTest : public ::testing::Test {
 protected:
  void SetUp() override { VELKIN_SKIP_UNLESS_AVAILABLE(bus_.Ok(), bus_.Why()); }
  velkin_test::TempDataRoot root_;
  velkin_test::TestSessionBus bus_;
};

TEST_F(HostStartTest, TheServiceManagerStartsTheHostsUnit) {
  FakeServiceManager manager(bus_.Address());
  ASSERT_TRUE(manager.Ok()) << manager.Why();
  EXPECT_EQ(RequestHostStart(bus_.Address()), HostStart::ServiceManager);
  EXPECT_EQ(manager.Calls(), std::vector<std::string>{"velkin-background.service replace"});
}

TEST_F(HostStartTest, ARegistrationAsksForTheHost) {
  FakeServiceManager manager(bus_.Address());
  ASSERT_TRUE(manager.Ok()) << manager.Why();
  const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved = previous ? previous : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.Address().c_str(), 1);
  auto builder = platform::make<BackgroundTaskBuilder>();
  builder->Name(u"UserAwayTask");
  builder->TaskEntryPoint(u"Umbrel.CUserAwayTask");
  builder->SetTrigger(platform::make<SystemTrigger>(SystemTriggerType::UserAway, false));
  builder->Register();
  if (previous) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  EXPECT_TRUE(manager.WaitForCalls(1));
  EXPECT_EQ(manager.Calls(), std::vector<std::string>{"velkin-background.service replace"});
}

TEST_F(HostStartTest, WithoutAServiceManagerOrTheProgramNothingStarts) {
  // No manager on the bus, and no host program beside the test program.
  EXPECT_EQ(RequestHostStart(bus_.Address()), HostStart::None);
}

TEST_F(HostStartTest, OneHostPerDataRoot) {
  if (const char* parents = std::getenv("UMBREL_TEST_HOST_ROOT")) {
    // The child, over the parent's root, whose lock the parent holds.
    platform::storage::SetDataRoot(parents);
    EXPECT_FALSE(HoldHostInstanceLock());
    return;
  }
  ASSERT_TRUE(HoldHostInstanceLock());
  EXPECT_EQ(velkin_test::RunChild("HostStartTest.OneHostPerDataRoot", {{"UMBREL_TEST_HOST_ROOT", root_.Root().string()}}),
            0);
}

}  // namespace
