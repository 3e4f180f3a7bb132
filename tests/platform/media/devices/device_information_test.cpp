// Device listings of the desktop's source: audio endpoints of the endpoint
// registry in use (a scripted registry here), cameras from a folder of
// Video4Linux nodes, nothing for other classes; and the installed source.
#include "platform/media/devices/device_information.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/audio/test_endpoints.h"
#include "tests/support/scripted_device_source.h"
#include "tests/support/scripted_v4l2_nodes.h"
#include "tests/support/temp_folder.h"

namespace {

namespace audio = platform::media::audio;
namespace devices = platform::media::devices;
using devices::DeviceClass;

// A status still at Started after Await means that the listing did not finish in time.
struct Outcome {
  platform::AsyncStatus status = platform::AsyncStatus::Started;
  std::vector<std::string> devices;  // "id|name|enabled"
};

// Waits (bounded) for the listing and describes it.
Outcome Await(const platform::Ref<devices::DeviceListOperation>& op) {
  // The handler shares ownership of the promise: after a timeout Await has returned, and a late
  // completion must still find a live promise to set.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // The handler has to be called for an operation that is already finished too; the last listing
  // test completes its operation before it waits here.
  op->Completed([done](const platform::Ref<devices::DeviceListOperation>&, platform::AsyncStatus) { done->set_value(); });
  Outcome out;
  if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return out;
  out.status = op->Status();
  // Results are fetched only from a completed operation; for a failed one the status alone goes
  // back, with no devices.
  if (out.status != platform::AsyncStatus::Completed) return out;
  auto list = op->GetResults();
  for (std::uint32_t i = 0; i < list->Size(); ++i) {
    auto d = list->GetAt(i);
    // A disabled endpoint reads, for example, "hdmi|HDMI|off", so one string comparison covers id,
    // name and flag.
    out.devices.push_back(d->Id().ToUtf8() + "|" + d->Name().ToUtf8() + "|" + (d->IsEnabled() ? "on" : "off"));
  }
  return out;
}

audio::DeviceInformation Endpoint(const char* id, const char* name, bool enabled, audio::DeviceClass kind) {
  audio::DeviceInformation d;
  d.id = id;
  d.name = name;
  d.isEnabled = enabled;
  d.kind = kind;
  return d;
}

// Puts a scripted endpoint registry and a camera folder of its own in place of the machine's
// devices, so the results do not depend on the hardware.
class DeviceInformationTest : public ::testing::Test {
 protected:
  DeviceInformationTest() : registry_(std::make_shared<audio::ScriptedEndpointRegistry>()) {
    audio::SetEndpointRegistry(registry_);
    // The folder is a member and so exists before this body runs. It starts empty, which means no
    // cameras until a test adds some.
    devices::SetDeviceSource(std::make_shared<devices::SystemDeviceSource>(folder_.Path().string()));
  }
  ~DeviceInformationTest() override {
    // Both settings are shared by the whole process. They are reset in the destructor's body,
    // which runs before the members, and with them the folder, are destroyed.
    devices::SetDeviceSource(nullptr);
    audio::SetEndpointRegistry(nullptr);
  }
  std::shared_ptr<audio::ScriptedEndpointRegistry> registry_;
  velkin_test::TempFolder folder_;
};

TEST_F(DeviceInformationTest, AudioClassesListTheRegistrysEndpointsInOrderWithTheirEnabledFlag) {
  registry_->SetEndpoints(audio::DeviceClass::AudioRender,
                          {Endpoint("spk", "Speakers", true, audio::DeviceClass::AudioRender),
                           Endpoint("hdmi", "HDMI", false, audio::DeviceClass::AudioRender)});
  registry_->SetEndpoints(audio::DeviceClass::AudioCapture,
                          {Endpoint("mic", "Microphone", true, audio::DeviceClass::AudioCapture)});

  Outcome render = Await(devices::DeviceInformation::FindAllAsync(DeviceClass::AudioRender));
  Outcome capture = Await(devices::DeviceInformation::FindAllAsync(DeviceClass::AudioCapture));

  ASSERT_EQ(render.status, platform::AsyncStatus::Completed);
  // The disabled HDMI endpoint is still listed: the flag is passed on, not used as a filter.
  EXPECT_EQ(render.devices, (std::vector<std::string>{"spk|Speakers|on", "hdmi|HDMI|off"}));
  ASSERT_EQ(capture.status, platform::AsyncStatus::Completed);
  EXPECT_EQ(capture.devices, (std::vector<std::string>{"mic|Microphone|on"}));
}

TEST_F(DeviceInformationTest, AFailedAudioListingFailsTheOperation) {
  // The error has to reach the caller as the operation's status; an empty list would look like a
  // machine without microphones.
  registry_->FailListing(audio::DeviceClass::AudioCapture, true);
  Outcome capture = Await(devices::DeviceInformation::FindAllAsync(DeviceClass::AudioCapture));
  EXPECT_EQ(capture.status, platform::AsyncStatus::Error);
}

TEST_F(DeviceInformationTest, CamerasAreCaptureNodesOnlyAndOtherFilesAreLeftOut) {
  // Ordinary files named like nodes answer no capability query.
  std::ofstream(folder_.Path() / "video0") << "not a device";
  std::ofstream(folder_.Path() / "audio0") << "not a device";
  // A directory with a node's name must be passed over as well, without failing the whole listing.
  std::filesystem::create_directory(folder_.Path() / "video1");
  Outcome video = Await(devices::DeviceInformation::FindAllAsync(DeviceClass::VideoCapture));
  ASSERT_EQ(video.status, platform::AsyncStatus::Completed);
  EXPECT_TRUE(video.devices.empty());
}

TEST_F(DeviceInformationTest, CamerasAreKnownByTheirBusInfoAndNamedByTheirCard) {
  velkin_test::ScriptedV4l2Nodes nodes;
  nodes.Add("video0", {"HD Webcam", "usb-0000:00:14.0-2"});
  // The metadata node has to be dropped before ids are made. If it still counted, video0 would
  // share its bus info and its id would get the card added to it.
  nodes.Add("video1", {"HD Webcam", "usb-0000:00:14.0-2", /*capture=*/false});
  nodes.Add("video2", {"Loopback", ""});
  nodes.Install();
  // Replaces the fixture's source, as the scripted nodes live in a folder of their own.
  devices::SetDeviceSource(std::make_shared<devices::SystemDeviceSource>(nodes.Folder()));
  Outcome video = Await(devices::DeviceInformation::FindAllAsync(DeviceClass::VideoCapture));
  ASSERT_EQ(video.status, platform::AsyncStatus::Completed);
  // The second camera has no bus info, so its path serves as its id.
  EXPECT_EQ(video.devices, (std::vector<std::string>{"usb-0000:00:14.0-2|HD Webcam|on",
                                                     nodes.PathOf("video2") + "|Loopback|on"}));
}

TEST_F(DeviceInformationTest, AMissingCameraFolderListsNoCameras) {
  devices::SetDeviceSource(std::make_shared<devices::SystemDeviceSource>((folder_.Path() / "gone").string()));
  Outcome video = Await(devices::DeviceInformation::FindAllAsync(DeviceClass::VideoCapture));
  // A folder that does not exist counts as having no cameras; it is not an error.
  ASSERT_EQ(video.status, platform::AsyncStatus::Completed);
  EXPECT_TRUE(video.devices.empty());
}

TEST_F(DeviceInformationTest, OtherClassesListNothing) {
  // The cast value 99 stands for a class the source does not know. It completes with an empty list
  // like the others, and All does not gather the audio and camera classes.
  for (DeviceClass c : {DeviceClass::All, DeviceClass::PortableStorageDevice, static_cast<DeviceClass>(99)}) {
    Outcome out = Await(devices::DeviceInformation::FindAllAsync(c));
    EXPECT_EQ(out.status, platform::AsyncStatus::Completed);
    EXPECT_TRUE(out.devices.empty());
  }
}

TEST_F(DeviceInformationTest, TheInstalledSourceAnswersEveryListing) {
  auto source = std::make_shared<velkin_test::ScriptedDeviceSource>();
  devices::SetDeviceSource(source);
  auto first = devices::DeviceInformation::FindAllAsync(DeviceClass::VideoCapture);
  auto second = devices::DeviceInformation::FindAllAsync(DeviceClass::VideoCapture);
  // Two calls make two requests: a listing under way is not shared with the next caller.
  ASSERT_EQ(source->Count(DeviceClass::VideoCapture), 2u);
  // Index 1, counted from 0, is the second request. Answering it first shows that each operation
  // waits for its own answer, so `first` stays at Started.
  source->Complete(DeviceClass::VideoCapture, 1, {{u"cam", u"Camera", true}});
  EXPECT_EQ(first->Status(), platform::AsyncStatus::Started);
  EXPECT_EQ(Await(second).devices, (std::vector<std::string>{"cam|Camera|on"}));
}

TEST(DeviceInformationRecordTest, APanelGivesAnEnclosureLocationAndUnknownGivesNone) {
  auto front = platform::make<devices::DeviceInformation>(platform::String(u"a"), platform::String(u"A"), true,
                                                          devices::Panel::Front);
  // No panel is given, and the default has to act as unknown.
  auto unknown = platform::make<devices::DeviceInformation>(platform::String(u"b"), platform::String(u"B"), false);
  // Asserted and not just expected, because the next line dereferences it.
  ASSERT_TRUE(front->EnclosureLocation());
  EXPECT_EQ(front->EnclosureLocation()->Panel(), devices::Panel::Front);
  EXPECT_FALSE(unknown->EnclosureLocation());
  EXPECT_FALSE(unknown->IsEnabled());
}

}  // namespace
