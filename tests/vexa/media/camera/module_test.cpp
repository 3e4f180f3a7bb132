/*
 * Runs whole capture modules against a camera described in a JSON file with a video behind it, and
 * once against a scripted V4L2 device. A test writes the camera list, creates a module by id,
 * registers a consumer and starts a preview, then waits for frames on the consumer. The checks
 * cover which ids can be created, what settings a start arrives at, that frames match the file,
 * and what happens on stop, destruction and loss of the camera. Waiting on the consumer's count,
 * not on sleeps, ties each check to delivered frames.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/scripted_v4l2_camera.h"
#include "tests/vexa/media/camera/camera_fixture.h"

namespace camera_test {
namespace {

using webrtc::videocapturemodule::VideoCaptureMF;

// The modes are pasted in as ready JSON objects and nothing is escaped, so ids must not contain
// quotes. The video is fixed as cam.y4m, the name that must also be given to WriteCameras.
std::string CameraJson(const std::string& id, const std::string& modes, const std::string& panel = "front") {
  return R"({"cameras":[{"id":")" + id + R"(","name":"File cam","panel":")" + panel +
         R"(","file":"cam.y4m","modes":[)" + modes + "]}]}";
}

// Both modes have the same size, and the faster one comes second, so picking it shows that list
// order did not decide.
const std::string kModes640 =
    R"({"width":640,"height":480,"rate":15,"subtype":"YUY2"},{"width":640,"height":480,"rate":30,"subtype":"NV12"})";

VideoCaptureCapability Request(int w, int h, int fps) {
  VideoCaptureCapability c;
  c.width = w;
  c.height = h;
  c.maxFPS = fps;
  c.rawType = webrtc::kVideoI420;
  return c;
}

class ModuleTest : public CameraFixture {};

TEST_F(ModuleTest, IdLengthAndDispatcher) {
  const std::string longId(1023, 'c');
  WriteCameras("cam.y4m", MakeVideo(32, 24, 30, 2), CameraJson(longId, kModes640));
  // 1023 characters reach Init, which opens the camera.
  auto module = VideoCaptureMF::Create(1, longId.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->CurrentDeviceName(), longId);
  // One character more than the longest id that is accepted.
  EXPECT_EQ(VideoCaptureMF::Create(1, std::string(1024, 'c').c_str()), nullptr);
  EXPECT_EQ(VideoCaptureMF::Create(1, nullptr), nullptr);
  EXPECT_EQ(VideoCaptureMF::Create(1, longId.c_str(), true), nullptr);
  EXPECT_EQ(VideoCaptureMF::Create(1, "unknown"), nullptr);
  // The id on the next line worked above, so its failure comes from the dispatcher being reset.
  voip::g_captureDispatcher.ResetForTest();
  EXPECT_EQ(VideoCaptureMF::Create(1, longId.c_str()), nullptr);
}

TEST_F(ModuleTest, StartRestartStopAndSettings) {
  WriteCameras("cam.y4m", MakeVideo(640, 480, 30, 10), CameraJson("cam", kModes640, "back"));
  auto module = VideoCaptureMF::Create(1, "cam");
  ASSERT_NE(module, nullptr);
  VideoCaptureCapability settings;
  module->CaptureSettings(settings);
  // Before any start the settings already read 640x480 at 30 fps in I420.
  EXPECT_EQ(settings, Request(640, 480, 30));
  EXPECT_EQ(module->StopCapture(), 0);  // nothing running
  EXPECT_FALSE(module->CaptureStarted());

  RecordingConsumer consumer;
  module->RegisterCaptureDataCallback(&consumer, 3);
  ASSERT_EQ(module->StartCapture(Request(640, 480, 60)), 0);
  EXPECT_TRUE(module->CaptureStarted());
  EXPECT_TRUE(module->IsBackCamera());
  module->CaptureSettings(settings);
  // The request asked for 60 fps in I420. The settings now show the chosen mode instead: 30 fps in
  // NV12.
  VideoCaptureCapability expected = Request(640, 480, 30);
  expected.rawType = webrtc::kVideoNV12;
  EXPECT_EQ(settings, expected);
  ASSERT_TRUE(consumer.WaitFor(2));
  // A second start stops the first preview and starts anew.
  ASSERT_EQ(module->StartCapture(Request(640, 480, 30)), 0);
  EXPECT_TRUE(module->CaptureStarted());
  // Taken after the restart returned, so the two further frames have to come from the second
  // preview.
  const std::size_t before = consumer.Count();
  ASSERT_TRUE(consumer.WaitFor(before + 2));
  EXPECT_EQ(module->StopCapture(), 0);
  EXPECT_FALSE(module->CaptureStarted());
  EXPECT_EQ(module->WarningCount(), 0u);

  // From the UI thread the operations fail at once instead of waiting for it.
  EXPECT_EQ(ui_.Call([&] { return module->StartCapture(Request(640, 480, 30)); }), -1);
  // Stop is refused here although nothing is running, while the same call from the test's thread
  // returned 0 above. The thread check therefore comes before the idle case.
  EXPECT_EQ(ui_.Call([&] { return module->StopCapture(); }), -1);
}

TEST_F(ModuleTest, EndToEndFramesEqualTheFile) {
  const auto video = MakeVideo(640, 480, 30, 12);
  WriteCameras("cam.y4m", video, CameraJson("cam", kModes640));
  auto module = VideoCaptureMF::Create(1, "cam");
  ASSERT_NE(module, nullptr);
  RecordingConsumer consumer;
  module->RegisterCaptureDataCallback(&consumer, 3);
  ASSERT_EQ(module->StartCapture(Request(640, 480, 30)), 0);
  ASSERT_TRUE(consumer.WaitFor(6));
  // Stopped before the frames are read, so the list compared below is complete.
  module->StopCapture();
  // Every frame is one of the file's pictures, upright I420, in play order.
  std::size_t last = 0;
  bool first = true;
  for (const auto& frame : consumer.Frames()) {
    EXPECT_EQ(frame.width, 640u);
    EXPECT_EQ(frame.height, 480u);
    EXPECT_EQ(frame.rotation, 0);
    // The picture count stands for "not found", which the ASSERT_LT below turns into a failure.
    std::size_t found = video.frames.size();
    for (std::size_t i = 0; i < video.frames.size(); ++i) {
      if (video.frames[i] == frame.bytes) found = i;
    }
    ASSERT_LT(found, video.frames.size());
    // Skipped pictures are fine, so 3 then 5 passes, but a repeat such as 5 then 5 fails.
    if (!first && found != 0) EXPECT_GT(found, last);  // a loop may start again at 0
    last = found;
    first = false;
  }
}

TEST_F(ModuleTest, DestroyedWhileCapturingSendsNothingMore) {
  WriteCameras("cam.y4m", MakeVideo(64, 48, 30, 4),
               CameraJson("cam", R"({"width":64,"height":48,"rate":30,"subtype":"NV12"})"));
  // Lives outside the inner block so that it outlasts the module and can still count late frames.
  RecordingConsumer consumer;
  {
    auto module = VideoCaptureMF::Create(1, "cam");
    ASSERT_NE(module, nullptr);
    module->RegisterCaptureDataCallback(&consumer, 3);
    ASSERT_EQ(module->StartCapture(Request(64, 48, 30)), 0);
    ASSERT_TRUE(consumer.WaitFor(2));
  }
  // The destructor stopped the preview and shut the sink down: a sample that
  // still reached the intake would touch freed memory (the sanitizer's
  // finding) or be counted here.
  const std::size_t after = consumer.Count();
  auto again = VideoCaptureMF::Create(2, "cam");  // the work queue ran on meanwhile
  // The second module has no consumer and is never started, so it cannot raise the count itself.
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(consumer.Count(), after);
}

TEST_F(ModuleTest, V4l2CameraStreamsAndVanishes) {
  auto script = std::make_shared<velkin_test::ScriptedV4l2Camera>();
  // Each entry is a pixel format with its sizes and frame intervals, {1, 30} being 1/30 s. The
  // 64x48 request below fits the YUYV entry exactly.
  script->formats = {{V4L2_PIX_FMT_YUYV, {{64, 48, {{1, 30}}}}}, {V4L2_PIX_FMT_MJPEG, {{1280, 720, {{1, 30}}}}}};
  script->frames = 3;
  script->vanishAfterFrames = true;
  // Installed before Create, so the module opens the scripted device. The calls are put back only
  // after the block has destroyed the module.
  cap::SetV4l2CallsForTest(std::make_shared<const cap::V4l2Calls>(script->Calls()));
  {
    auto module = VideoCaptureMF::Create(1, script->path.c_str());
    ASSERT_NE(module, nullptr);
    RecordingConsumer consumer;
    module->RegisterCaptureDataCallback(&consumer, 3);
    ASSERT_EQ(module->StartCapture(Request(64, 48, 30)), 0);
    const auto events = consumer.WaitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], cap::kCameraVanished);
    // Losing the camera reaches the consumer as one event and also counts as one failure on the
    // module.
    EXPECT_EQ(module->FailureCount(), 1u);
    // The frames before it came through as I420 (the limiter may thin them).
    for (const auto& f : consumer.Frames()) {
      EXPECT_EQ(f.width, 64u);
      EXPECT_EQ(f.bytes.size(), 64u * 48 * 3 / 2);
    }
    // Stopping still succeeds after the device has gone.
    EXPECT_EQ(module->StopCapture(), 0);
  }
  cap::SetV4l2CallsForTest(nullptr);
}

}  // namespace
}  // namespace camera_test
