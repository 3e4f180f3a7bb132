// The camera dialog's pipeline over GStreamer, with the test pattern
// standing in for the camera: which camera is chosen, photos cropped to a
// ratio (decoded back with our own JPEG decoder), recordings as MP4 files
// with one H.264 track, and a camera node that does not start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/imaging/image_decoder.h"
#include "platform/media/capture/camera_pipeline.h"
#include "tests/support/glib_quark_leak.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/require_tool.h"
#include "tests/support/scripted_v4l2_nodes.h"
#include "tests/support/temp_folder.h"

namespace platform::media::capture {
namespace {

using velkin_test::ScriptedV4l2Nodes;

// The test pattern for the test's length.
class TestPatternCamera {
 public:
  // ChooseCameraSource looks at this variable when it is called, so the object has to exist before
  // a test chooses its source.
  TestPatternCamera() { setenv(kCameraSourceVariable, kTestPatternSource, 1); }
  // The variable is unset and not put back: a value set before the test is gone afterwards.
  ~TestPatternCamera() { unsetenv(kCameraSourceVariable); }
};

// An empty result means that the elements are all there; otherwise the text is a whole skip
// message. The tests call it twice, once for the condition and once for the message. It asks about
// the test pattern with no device, so a machine without a camera source element can still run
// them.
std::string WhatIsMissing(bool video) {
  std::string missing;
  if (CameraPipeline::Available(CameraSource{true, {}}, video, &missing)) return {};
  return "GStreamer lacks " + missing +
         " (packages gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad)";
}

// Waits (bounded) until the pipeline shows pictures.
bool WaitUntilRunning(CameraPipeline& camera) {
  // The steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto status = camera.Poll();
    if (status == CameraPipeline::Status::Running) return true;
    // A failed start ends the wait at once instead of using up the ten seconds; the caller's
    // assertion reports it.
    if (status == CameraPipeline::Status::Failed) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Waits (bounded) until `count` new pictures have come.
bool WaitForPictures(CameraPipeline& camera, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  CameraPicture picture;
  int seen = 0;
  while (seen < count && std::chrono::steady_clock::now() < deadline) {
    // The sleep comes only when there is no new picture, so pictures that are already waiting are
    // counted without delay. One CameraPicture is reused for them all, as only their number
    // matters.
    if (camera.TakeNewPicture(picture)) {
      ++seen;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // A timeout gives false, as `seen` is then still below `count`.
  return seen >= count;
}

TEST(CameraSourceTest, TheTestPatternThenThePreferredCameraThenTheFirst) {
  ScriptedV4l2Nodes nodes;
  nodes.Add("video0", {"Front", "usb-1", true, true});
  // Its third field, capture, is false, so it must not be taken as a camera though it shares card
  // and bus info with video0.
  nodes.Add("video1", {"Front", "usb-1", false, true});  // the camera's metadata node
  nodes.Add("video2", {"Back", "usb-2", true, true});
  nodes.Install();

  struct Case {
    const char* name;
    const char* variable;  // nullptr: unset
    std::string preferred;
    bool test_pattern;
    std::string node;
  };
  // The variable wins over the preference: with the pattern set, "usb-2" is passed over and no
  // device is named. Without it the preferred bus info decides, and "usb-9", which no node has,
  // falls back to the first camera, video0. A value other than the pattern's name counts as unset,
  // even if it reads like a pipeline.
  const std::vector<Case> cases = {
      {"Preferred", nullptr, "usb-2", false, "video2"},
      {"NoPreference", nullptr, "", false, "video0"},
      {"PreferredGone", nullptr, "usb-9", false, "video0"},
      {"TestPattern", kTestPatternSource, "usb-2", true, ""},
      {"OtherValueIgnored", "v4l2src device=/dev/video9", "", false, "video0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.variable) {
      setenv(kCameraSourceVariable, c.variable, 1);
    } else {
      // Unsetting here keeps a row from inheriting the value of the row before it, so the rows can
      // stand in any order.
      unsetenv(kCameraSourceVariable);
    }
    const auto source = ChooseCameraSource(c.preferred, nodes.Folder());
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->test_pattern, c.test_pattern);
    // A row with an empty node expects an empty device path, which is what the test pattern has.
    EXPECT_EQ(source->device, c.node.empty() ? "" : nodes.PathOf(c.node));
  }
  unsetenv(kCameraSourceVariable);

  // With the variable unset and no node left there is nothing to fall back to, so even a named
  // preference gives no source.
  nodes.Clear();
  EXPECT_FALSE(ChooseCameraSource("usb-2", nodes.Folder()).has_value());
}

TEST(CameraPipelineTest, ANodeThatIsNoCameraDoesNotStart) {
  // This test needs the real camera element, so it asks about a device and not about the pattern;
  // false leaves out the recording elements.
  VELKIN_SKIP_UNLESS_AVAILABLE(CameraPipeline::Available(CameraSource{false, "/dev/video0"}, false),
                               "GStreamer lacks v4l2src or the photo elements (gstreamer1.0-plugins-good)");
  // Listed as a camera, but GStreamer finds an empty file.
  ScriptedV4l2Nodes nodes;
  nodes.Add("video0", {"Fake", "usb-1", true, true});
  nodes.Install();
  const auto source = ChooseCameraSource("", nodes.Folder());
  ASSERT_TRUE(source.has_value());
  std::string why;
  // A failed start is told by a null pointer together with a reason, not by a pipeline that fails
  // later in Poll.
  EXPECT_EQ(CameraPipeline::Start(*source, &why), nullptr);
  EXPECT_FALSE(why.empty());
}

struct PhotoCase {
  const char* name;
  // If either part is 0 the picture is left whole, as NoRatio (0, 0) and HalfARatio (16, 0)
  // expect.
  double ratio_width, ratio_height;
  std::uint32_t width, height;  // of the 640 x 480 pattern
};

class CameraPhotoTest : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(CameraPhotoTest, APhotoIsTheNewestPictureCroppedAboutItsCentre) {
  VELKIN_SKIP_UNLESS_AVAILABLE(WhatIsMissing(false).empty(), WhatIsMissing(false));
  TestPatternCamera pattern;
  velkin_test::TempFolder folder;
  std::string why;
  // The result is dereferenced unchecked: `pattern` is alive here, so its variable makes the
  // choice the test pattern and no camera node is needed.
  auto camera = CameraPipeline::Start(*ChooseCameraSource(""), &why);
  ASSERT_NE(camera, nullptr) << why;
  // A photo is made from a picture that has already come, so the pipeline has to be running first.
  ASSERT_TRUE(WaitUntilRunning(*camera));

  const std::filesystem::path file = folder.Path() / "photo.jpg";
  ASSERT_TRUE(camera->TakePhoto(file, GetParam().ratio_width, GetParam().ratio_height, &why)) << why;
  const std::vector<std::uint8_t> bytes = velkin_test::ReadFileBytes(file.string());
  EXPECT_EQ(imaging::SniffImageFormat(bytes.data(), bytes.size()), imaging::ImageFormat::Jpeg);
  const auto image = imaging::DecodeImage(bytes.data(), bytes.size());
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, GetParam().width);
  EXPECT_EQ(image->height, GetParam().height);
  // The crop is centred: near its top left corner is the bar of the
  // pattern's seven (grey, yellow, cyan, green, magenta, red, blue; each
  // channel full or off) that stands there in the whole picture.
  constexpr bool kBarChannels[7][3] = {{1, 1, 1}, {0, 1, 1}, {1, 1, 0}, {0, 1, 0},
                                       {1, 0, 1}, {0, 0, 1}, {1, 0, 0}};  // blue, green, red
  // The column in the whole picture that lies 8 pixels inside the crop. Tall is 270 wide, so it
  // starts at (640 - 270) / 2 = 185 and left is 193; 193 * 7 / 640 = 2, the cyan bar. A crop taken
  // from the left edge would show bar 0, grey. Square gives 88 and Wide gives 8, both still bar 0.
  const std::uint32_t left = (640 - image->width) / 2 + 8;
  const auto& bar = kBarChannels[left * 7 / 640];
  // Row 8, column 8, at four bytes a pixel in the order blue, green, red, alpha; the rows are
  // taken to follow each other without padding.
  const std::uint8_t* corner = image->bgra.data() + (8 * image->width + 8) * 4;
  for (int channel = 0; channel < 3; ++channel) {
    if (bar[channel]) {
      // JPEG is lossy, so the bounds are wide and tell only a lit channel from a dark one.
      EXPECT_GT(corner[channel], 160) << channel;
    } else {
      EXPECT_LT(corner[channel], 80) << channel;
    }
  }
}

// Each size is the largest of its ratio that fits into 640 x 480: 16:9 keeps the width and gets
// 640 * 9 / 16 = 360 rows, 9:16 keeps the height and gets 480 * 9 / 16 = 270 columns. The names
// become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, CameraPhotoTest,
                         ::testing::Values(PhotoCase{"Wide", 16, 9, 640, 360}, PhotoCase{"Square", 1, 1, 480, 480},
                                           PhotoCase{"Tall", 9, 16, 270, 480},
                                           PhotoCase{"SameRatio", 4, 3, 640, 480},
                                           PhotoCase{"NoRatio", 0, 0, 640, 480},
                                           PhotoCase{"HalfARatio", 16, 0, 640, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CameraPipelineTest, ARecordingIsAnMp4FileWithOneH264Track) {
  VELKIN_SKIP_UNLESS_AVAILABLE(WhatIsMissing(true).empty(), WhatIsMissing(true));
  TestPatternCamera pattern;
  velkin_test::TempFolder folder;
  std::string why;
  auto camera = CameraPipeline::Start(*ChooseCameraSource(""), &why);
  ASSERT_NE(camera, nullptr) << why;
  ASSERT_TRUE(WaitUntilRunning(*camera));

  EXPECT_FALSE(camera->StopRecording(&why));  // none under way
  const std::filesystem::path file = folder.Path() / "video.mp4";
  ASSERT_TRUE(camera->StartRecording(file, &why)) << why;
  EXPECT_TRUE(camera->Recording());
  // The refused second start must leave the first recording alone, which the checks on its file
  // below bear out.
  EXPECT_FALSE(camera->StartRecording(folder.Path() / "second.mp4", &why));  // one at a time
  // Gives the recording some length before it is stopped. These are the pictures handed to the
  // dialog, not a count of the frames in the file.
  ASSERT_TRUE(WaitForPictures(*camera, 15));
  // Stopping is what finishes the file, so it is read only after this has succeeded.
  ASSERT_TRUE(camera->StopRecording(&why)) << why;
  EXPECT_FALSE(camera->Recording());

  const std::vector<std::uint8_t> bytes = velkin_test::ReadFileBytes(file.string());
  ASSERT_GT(bytes.size(), 1000u);
  const std::vector<std::string> top = velkin_test::Mp4TopLevelTypes(bytes);
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(top.front(), "ftyp");
  EXPECT_NE(std::find(top.begin(), top.end(), "mdat"), top.end());
  // avc1 is the sample entry of H.264. The list must hold just this one, so a second track, such
  // as sound, would fail the test.
  EXPECT_EQ(velkin_test::Mp4SampleEntryTypes(bytes), std::vector<std::string>{"avc1"});
}

TEST(CameraPipelineTest, AFreedCameraDropsTheRecordingUnderWay) {
  VELKIN_SKIP_UNLESS_AVAILABLE(WhatIsMissing(true).empty(), WhatIsMissing(true));
  TestPatternCamera pattern;
  velkin_test::TempFolder folder;
  std::string why;
  auto camera = CameraPipeline::Start(*ChooseCameraSource(""), &why);
  ASSERT_NE(camera, nullptr) << why;
  ASSERT_TRUE(WaitUntilRunning(*camera));
  const std::filesystem::path file = folder.Path() / "dropped.mp4";
  ASSERT_TRUE(camera->StartRecording(file, &why)) << why;
  // Without pictures the file could lack a track simply because nothing had been recorded yet.
  ASSERT_TRUE(WaitForPictures(*camera, 3));
  // Frees the pipeline without StopRecording, which must neither hang nor finish the file.
  camera.reset();
  // The file was never finished: it has no index, so no track.
  EXPECT_TRUE(velkin_test::Mp4SampleEntryTypes(velkin_test::ReadFileBytes(file.string())).empty());
}

}  // namespace
}  // namespace platform::media::capture
