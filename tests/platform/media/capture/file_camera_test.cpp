/*
 * Plays a small Y4M file as a camera and checks the NV12 pictures that come out. The fixture
 * writes the video and a camera list naming it into a temporary data root, and OpenCamera then
 * finds the camera there by its id. A test clock replaces real time: each tick releases one
 * picture to the callback, which stores it under a mutex for the test to compare.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/media/capture/media_capture.h"
#include "platform/media/capture/y4m.h"
#include "tests/support/temp_data_root.h"

namespace {

namespace cap = platform::media::capture;

class FileCameraTest : public ::testing::Test {
 protected:
  FileCameraTest() {
    cap::FileCameraTestClock::SetEnabled(true);
    video_.width = 4;
    video_.height = 2;
    video_.rateNumerator = 30;
    video_.rateDenominator = 1;
    // The frame number goes into the first luma and the first U byte, so a picture shows which
    // frame it came from.
    for (std::uint8_t n = 0; n < 3; ++n) {
      // Y 8 bytes, U 2, V 2.
      video_.frames.push_back({std::uint8_t(n), 1, 2, 3, 4, 5, 6, 7, std::uint8_t(0x50 + n), 0x51, 0x60, 0x61});
    }
    std::filesystem::create_directories(root_.Root());
    std::ofstream(root_.Root() / "cam.y4m", std::ios::binary) << cap::WriteY4m(video_);
    std::ofstream(root_.Root() / cap::kCameraListFile, std::ios::binary)
        << R"({"cameras":[{"id":"f","name":"F","panel":"back","file":"cam.y4m",
              "modes":[{"width":4,"height":2,"rate":30},{"width":8,"height":2,"rate":30}]}]})";
  }
  ~FileCameraTest() override { cap::FileCameraTestClock::SetEnabled(false); }

  velkin_test::TempDataRoot root_;
  cap::Y4mVideo video_;
};

TEST_F(FileCameraTest, PlaysOnePicturePerTickAsPaddedNV12) {
  auto camera = cap::OpenCamera("f");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->Panel(), platform::media::devices::Panel::Back);
  ASSERT_EQ(camera->Modes().size(), 2u);
  // The list offers 8 x 2, but the file holds 4 x 2, so starting that mode is refused.
  EXPECT_FALSE(camera->Start(camera->Modes()[1], [](auto&&, auto, auto, auto) {}, nullptr));  // not the file's size

  std::mutex m;
  std::condition_variable cv;
  std::vector<std::vector<std::uint8_t>> got;
  std::uint32_t pitch = 0;
  ASSERT_TRUE(camera->Start(
      camera->Modes()[0],
      [&](std::vector<std::uint8_t>&& nv12, std::uint32_t, std::uint32_t, std::uint32_t p) {
        std::lock_guard g(m);
        pitch = p;
        got.push_back(std::move(nv12));
        cv.notify_all();
      },
      nullptr));
  cap::FileCameraTestClock::Tick(4);  // the fourth picture is the first again
  {
    std::unique_lock g(m);
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(60), [&] { return got.size() == 4; }));
  }
  // The pictures are read below without the lock, which relies on no callback running after Stop.
  camera->Stop();
  ASSERT_EQ(pitch, 64u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& f = got[i];
    const std::uint8_t n = static_cast<std::uint8_t>(i % 3);
    // Rows of 4 are padded to 64: two luma rows take 128 bytes and the one chroma row 64, so
    // chroma starts at 128.
    ASSERT_EQ(f.size(), 64u * 2 * 3 / 2);
    EXPECT_EQ(f[0], n);
    EXPECT_EQ(f[3], 3);
    EXPECT_EQ(f[64], 4);  // second luma row
    EXPECT_EQ(f[64 + 3], 7);
    // Interleaved chroma: U V U V.
    EXPECT_EQ(f[128], 0x50 + n);
    EXPECT_EQ(f[129], 0x60);
    EXPECT_EQ(f[130], 0x51);
    EXPECT_EQ(f[131], 0x61);
  }
  EXPECT_EQ(cap::OpenCamera("missing"), nullptr);
}

}  // namespace
