/*
 * Pins the device token as a function of two inputs: the machine id file and a 32-byte
 * installation salt stored below the data root. The fixture gives each test a temporary root and
 * its own machine id file; the tests then change one input between calls and compare tokens. The
 * data root and the machine id path are settings outside the fixture, so both are put back when a
 * test ends.
 */
#include "platform/system/device_token.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/support/temp_data_root.h"
#include "tests/support/hex_bytes.h"

using namespace platform::system;

namespace {

using velkin_test::Bytes;

using velkin_test::Hex;

class DeviceTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_id_ = root_.Base() / "machine-id";
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // token is asked for.
    std::ofstream(machine_id_) << "0123456789abcdef0123456789abcdef\n";
    SetMachineIdPathForTest(machine_id_);
  }
  void TearDown() override { SetMachineIdPathForTest(std::nullopt); }
  void WriteSalt(const Bytes& salt) {
    // TempDataRoot creates only the folder above the root, so the root and its system folder have
    // to be made here.
    std::filesystem::create_directories(root_.Root() / "system");
    std::ofstream out(root_.Root() / "system" / "installation_salt", std::ios::binary);
    out.write(reinterpret_cast<const char*>(salt.data()), static_cast<std::streamsize>(salt.size()));
  }
  Bytes Salt0To31() {
    Bytes s(32);
    for (int i = 0; i < 32; ++i) s[i] = static_cast<std::uint8_t>(i);
    return s;
  }
  velkin_test::TempDataRoot root_;
  std::filesystem::path machine_id_;
};

}  // namespace

// SHA-256("velkin device token" 00 "0123...cdef" 00 00 01 .. 1F), worked out
// once by hand with a separate tool.
TEST_F(DeviceTokenTest, KnownInputsGiveKnownToken) {
  WriteSalt(Salt0To31());
  EXPECT_EQ(GetDeviceToken(), Hex("208578e281dfbade3d634f42bcd91bb6541e662d621cff585e586bbb3d11a7fe"));
  // An upper-case machine id is the same id.
  std::ofstream(machine_id_) << "0123456789ABCDEF0123456789ABCDEF\n";
  EXPECT_EQ(GetDeviceToken(), Hex("208578e281dfbade3d634f42bcd91bb6541e662d621cff585e586bbb3d11a7fe"));
}

TEST_F(DeviceTokenTest, WithoutAMachineIdTheSaltAlone) {
  WriteSalt(Salt0To31());
  // The third text has the right length, 32, but ends in X, which is no hex digit.
  for (const char* content : {"", "not an id\n", "0123456789abcdef0123456789abcdeX\n"}) {
    std::ofstream(machine_id_) << content;
    EXPECT_EQ(GetDeviceToken(), Hex("cee36d93df47609d51d1d62e3ff9e10ae5f0652da41018bdb9832a7f0a6fd7fd")) << content;
  }
  SetMachineIdPathForTest(root_.Base() / "missing");
  EXPECT_EQ(GetDeviceToken(), Hex("cee36d93df47609d51d1d62e3ff9e10ae5f0652da41018bdb9832a7f0a6fd7fd"));
}

TEST_F(DeviceTokenTest, MadeOnceAndStable) {
  // No salt exists yet, so this call has to create it.
  Bytes first = GetDeviceToken();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(GetDeviceToken(), first);
  EXPECT_EQ(std::filesystem::file_size(root_.Root() / "system" / "installation_salt"), 32u);
  // Another installation on the same device differs.
  {
    velkin_test::TempDataRoot other;
    EXPECT_NE(GetDeviceToken(), first);
  }
  // The inner TempDataRoot cleared the data root when its scope ended. This test's root must be
  // installed again; its salt is still on disk and brings back the first token.
  platform::storage::SetDataRoot(root_.Root());
  EXPECT_EQ(GetDeviceToken(), first);
  // Another device with the same data differs.
  std::ofstream(machine_id_) << "fedcba9876543210fedcba9876543210\n";
  EXPECT_NE(GetDeviceToken(), first);
}

TEST_F(DeviceTokenTest, DamagedSaltIsReplaced) {
  WriteSalt(Bytes{1, 2, 3});
  Bytes token = GetDeviceToken();
  EXPECT_EQ(std::filesystem::file_size(root_.Root() / "system" / "installation_salt"), 32u);
  // An equal second token shows that the new salt was stored, not made afresh for each call.
  EXPECT_EQ(GetDeviceToken(), token);
}

TEST_F(DeviceTokenTest, ThreadsAgree) {
  // Both calls start without a salt, so they may race to create it.
  Bytes a, b;
  std::thread t([&] { a = GetDeviceToken(); });
  b = GetDeviceToken();
  t.join();
  EXPECT_EQ(a, b);
}

TEST(DeviceTokenSystemTest, SystemMachineIdGivesAToken) {
  velkin_test::TempDataRoot root;
  SetMachineIdPathForTest(std::nullopt);
  EXPECT_EQ(GetDeviceToken().size(), 32u);
}
