/*
 * Checks how DeviceInfoMF lists cameras and reports their capabilities. Names and ids come from
 * the installed device source, which a test sets to a scripted list or to a SystemDeviceSource
 * before it asks. Capabilities are looked up by camera id from the list file that the fixture
 * writes. The two paths differ in caching: a scripted source counts its listings to show that they
 * are repeated, while a build counter shows that capabilities are kept between questions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/media/devices/device_information.h"
#include "tests/vexa/media/camera/camera_fixture.h"
#include "vexa/media/capture/device_info_mf.h"

namespace camera_test {
namespace {

namespace devices = platform::media::devices;
using webrtc::videocapturemodule::DeviceInfoMF;

struct Listed {
  const char* id;
  const char* name;
  devices::Panel panel;
};

// Completes every camera listing at once with its list; counts listings.
class ListSource : public devices::DeviceSource {
 public:
  explicit ListSource(std::vector<Listed> cameras) : cameras_(std::move(cameras)) {}
  // Ignores the device class and completes the operation before returning, so a caller finds its
  // result ready. The count goes up per call, which lets a test see how often the list was asked
  // for.
  void FindAll(devices::DeviceClass, platform::Ref<devices::DeviceListOperation> operation) override {
    ++listings;
    auto list = platform::make<devices::DeviceInformationCollection>();
    for (const auto& c : cameras_) {
      list->Append(platform::make<devices::DeviceInformation>(platform::String::FromUtf8(c.id),
                                                              platform::String::FromUtf8(c.name), true, c.panel));
    }
    operation->Complete(list);
  }
  int listings = 0;

 private:
  std::vector<Listed> cameras_;
};

class CameraListTest : public CameraFixture {
 protected:
  // The source is set through a free function and not held by this object, so without the reset a
  // later test in the same process could still see these cameras.
  ~CameraListTest() override { devices::SetDeviceSource(nullptr); }
  // Returns the source as well as installing it, so that the test can read `listings` afterwards.
  std::shared_ptr<ListSource> Install(std::vector<Listed> cameras) {
    auto source = std::make_shared<ListSource>(std::move(cameras));
    devices::SetDeviceSource(source);
    return source;
  }
  DeviceInfoMF info_{65535};
};

// The suffix goes to a back-panel camera whose name does not already contain "back" in any case:
// "Integrated Webcam" gets it, "Back Camera" and "rear back cam" do not.
TEST_F(CameraListTest, NamesIdsAndTheBackSuffix) {
  auto source = Install({{"id-0", "Integrated Webcam", devices::Panel::Back},
                         {"id-1", "Back Camera", devices::Panel::Back},
                         {"id-2", "rear back cam", devices::Panel::Back},
                         {"id-3", "Front cam", devices::Panel::Front},
                         {"id-4", "Plain cam", devices::Panel::Unknown}});
  EXPECT_EQ(info_.NumberOfDevices(), 5);
  const char* expected[] = {"Integrated Webcam (Back)", "Back Camera", "rear back cam", "Front cam", "Plain cam"};
  for (std::uint32_t i = 0; i < 5; ++i) {
    char name[64] = {}, id[16] = {};
    ASSERT_EQ(info_.GetDeviceName(i, name, sizeof name, id, sizeof id), 0) << i;
    EXPECT_STREQ(name, expected[i]);
    EXPECT_EQ(std::string(id), "id-" + std::to_string(i));
  }
  // Every question lists afresh.
  EXPECT_EQ(source->listings, 6);

  char name[64] = "untouched", id[16] = "untouched";
  EXPECT_EQ(info_.GetDeviceName(5, name, sizeof name, id, sizeof id), -1);  // index at the count
  EXPECT_STREQ(name, "untouched");
  // A length of 0 means that the name is not wanted; the call still succeeds and fills in the id.
  EXPECT_EQ(info_.GetDeviceName(0, name, 0, id, sizeof id), 0);  // only the id
  EXPECT_STREQ(name, "untouched");
  EXPECT_STREQ(id, "id-0");
  char small[8];
  // "Integrated Webcam (Back)" takes 24 characters and a terminator, so 8 bytes can't hold it. The
  // call fails rather than cutting the name short.
  EXPECT_EQ(info_.GetDeviceName(0, small, sizeof small, nullptr, 0), -1);  // too small
  // The interface's operations this list does not offer.
  EXPECT_EQ(info_.DisplayCaptureSettingsDialogBox(), -1);
  EXPECT_EQ(info_.GetBestMatchedCapability(), -1);
  EXPECT_EQ(info_.GetOrientation(), -1);
}

TEST_F(CameraListTest, NoCameras) {
  Install({});
  // An empty list is a count of 0, not an error; index 0 is then already past the end.
  EXPECT_EQ(info_.NumberOfDevices(), 0);
  char name[16];
  EXPECT_EQ(info_.GetDeviceName(0, name, sizeof name, nullptr, 0), -1);
}

TEST_F(CameraListTest, CapabilitiesAreCachedPerCamera) {
  cap::Y4mVideo video = MakeVideo(32, 24, 30, 1);
  WriteCameras("cam.y4m", video,
               R"({"cameras":[
                 {"id":"Cam-A","name":"A","file":"cam.y4m","modes":[
                   {"width":32,"height":24,"rate":25,"rateDenominator":0,"subtype":"NV12"},
                   {"width":64,"height":48,"rate":30000,"rateDenominator":1001,"subtype":"YUY2"},
                   {"width":64,"height":48,"rate":30,"subtype":"MJPG"}]},
                 {"id":"Cam-B","name":"B","file":"cam.y4m","modes":[
                   {"width":16,"height":16,"rate":15,"subtype":"I420"}]}]})");
  EXPECT_EQ(info_.NumberOfCapabilities("Cam-A"), 2);  // MJPG is not listed
  EXPECT_EQ(info_.NumberOfCapabilities("cam-a"), 2);  // the same camera, in another case
  EXPECT_EQ(info_.CapabilityBuilds(), 1u);
  VideoCaptureCapability c;
  ASSERT_EQ(info_.GetCapability("CAM-A", 0, c), 0);
  EXPECT_EQ(c.width, 32);
  // The mode says 25 over 0. The rate falls back to 30 instead of dividing by zero or keeping the
  // 25.
  EXPECT_EQ(c.maxFPS, 30);  // a denominator of 0
  EXPECT_EQ(c.rawType, webrtc::kVideoNV12);
  ASSERT_EQ(info_.GetCapability("Cam-A", 1, c), 0);
  // 30000 / 1001 is about 29.97, and the fraction is dropped, not rounded.
  EXPECT_EQ(c.maxFPS, 29);
  EXPECT_EQ(c.rawType, webrtc::kVideoYUY2);
  // Indexes run over the filtered list: Cam-A has three modes in the file, but without MJPG the
  // valid ones are 0 and 1.
  EXPECT_EQ(info_.GetCapability("Cam-A", 2, c), -1);
  EXPECT_EQ(info_.CapabilityBuilds(), 1u);
  EXPECT_EQ(info_.NumberOfCapabilities("Cam-B"), 1);  // another camera rebuilds
  EXPECT_EQ(info_.CapabilityBuilds(), 2u);
  EXPECT_EQ(info_.NumberOfCapabilities("missing"), -1);
  EXPECT_EQ(info_.GetCapability("missing", 0, c), -1);
  EXPECT_EQ(info_.NumberOfCapabilities(nullptr), -1);
}

TEST_F(CameraListTest, FileCamerasJoinTheDesktopListing) {
  // Points the system source at a directory that the test does not create, so the one camera
  // counted below is the one from the file.
  devices::SetDeviceSource(std::make_shared<devices::SystemDeviceSource>((root_.Root() / "no-dev").string()));
  WriteCameras("cam.y4m", MakeVideo(32, 24, 30, 1),
               R"({"cameras":[{"id":"file:1","name":"Desk","panel":"back","file":"cam.y4m","modes":[]}]})");
  // The camera is listed although its `modes` array is empty, and its "back" panel earns the same
  // suffix as a scripted camera's.
  EXPECT_EQ(info_.NumberOfDevices(), 1);
  char name[64], id[16];
  ASSERT_EQ(info_.GetDeviceName(0, name, sizeof name, id, sizeof id), 0);
  EXPECT_STREQ(name, "Desk (Back)");
  EXPECT_STREQ(id, "file:1");
}

}  // namespace
}  // namespace camera_test
