/*
 * Tests the Video4Linux camera code without a device. For streaming, a scripted camera's functions
 * take the place of the system calls, and the test follows its pictures from the driver's layout
 * to the NV12 callback and on to the failure that ends the stream. For listing, scripted nodes in
 * a folder show which ones count as cameras and how their ids are made. The pixel conversion is
 * also checked alone, with bytes small enough to work out by hand.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <string>
#include <vector>
#include <mutex>

#include "tests/support/scripted_v4l2_camera.h"
#include "tests/support/scripted_v4l2_nodes.h"

namespace {

namespace cap = platform::media::capture;
using velkin_test::ScriptedV4l2Camera;

class V4l2CameraTest : public ::testing::Test {
 protected:
  V4l2CameraTest() {
    script_ = std::make_shared<ScriptedV4l2Camera>();
    // Intervals are given in seconds per picture, as the driver does, so {1, 15} has to come out
    // as the rate 15/1.
    script_->formats = {
        {V4L2_PIX_FMT_YUYV, {{640, 480, {{1, 30}, {1, 15}}}, {32, 24, {{1, 30}}}}},
        {V4L2_PIX_FMT_MJPEG, {{1280, 720, {{1, 30}}}}},
    };
    // The replacement holds for the whole process, so it is set before a test opens a camera and
    // taken out again in the destructor.
    cap::SetV4l2CallsForTest(std::make_shared<const cap::V4l2Calls>(script_->Calls()));
  }
  ~V4l2CameraTest() override { cap::SetV4l2CallsForTest(nullptr); }

  std::shared_ptr<ScriptedV4l2Camera> script_;
};

TEST_F(V4l2CameraTest, ListsItsModes) {
  auto camera = cap::V4l2Camera::Open(script_->path);
  ASSERT_NE(camera, nullptr);
  const auto modes = camera->Modes();
  // One mode for each format, size and interval: 640 x 480 has two intervals and the other two
  // sizes one each. They keep the script's order, which the table below relies on.
  ASSERT_EQ(modes.size(), 4u);
  struct Expected {
    std::uint32_t w, h, num, den;
    const char* subtype;
  } expected[] = {{640, 480, 30, 1, "YUY2"}, {640, 480, 15, 1, "YUY2"}, {32, 24, 30, 1, "YUY2"},
                  {1280, 720, 30, 1, "MJPG"}};
  for (std::size_t i = 0; i < modes.size(); ++i) {
    EXPECT_EQ(modes[i].width, expected[i].w) << i;
    EXPECT_EQ(modes[i].height, expected[i].h) << i;
    EXPECT_EQ(modes[i].rateNumerator, expected[i].num) << i;
    EXPECT_EQ(modes[i].rateDenominator, expected[i].den) << i;
    EXPECT_EQ(modes[i].subtype, expected[i].subtype) << i;
  }
  EXPECT_EQ(camera->Panel(), platform::media::devices::Panel::Unknown);
  EXPECT_EQ(cap::V4l2Camera::Open("/dev/video0"), nullptr);  // not there
}

TEST(V4l2CameraIdTest, TheBusInfoNamesACameraAndTheCardAndOrderTellSharedOnesApart) {
  using Nodes = std::vector<cap::V4l2NodeInfo>;
  struct Case {
    const char* name;
    Nodes nodes;
    std::vector<std::string> ids;
  };
  // An id gets only as much as it needs to be unique. Bus info of its own is used alone; if nodes
  // share it, the card is added after a slash; if the card is the same too, the second and later
  // nodes get #2, #3 in list order. Without bus info the path is the id, and that one changes with
  // the node number.
  const std::vector<Case> cases = {
      {"one camera", {{"/dev/video0", "HD Webcam", "usb-0000:00:14.0-2"}}, {"usb-0000:00:14.0-2"}},
      {"two of a kind on two ports",
       {{"/dev/video0", "HD Webcam", "usb-0000:00:14.0-1"}, {"/dev/video2", "HD Webcam", "usb-0000:00:14.0-2"}},
       {"usb-0000:00:14.0-1", "usb-0000:00:14.0-2"}},
      {"one device, two cards",
       {{"/dev/video0", "Integrated C", "usb-0000:00:14.0-5"}, {"/dev/video2", "Integrated I", "usb-0000:00:14.0-5"}},
       {"usb-0000:00:14.0-5/Integrated C", "usb-0000:00:14.0-5/Integrated I"}},
      {"one device, one card twice",
       {{"/dev/video0", "Grabber", "PCI:0000:03:00.0"},
        {"/dev/video1", "Grabber", "PCI:0000:03:00.0"},
        {"/dev/video4", "Grabber", "PCI:0000:03:00.0"}},
       {"PCI:0000:03:00.0/Grabber", "PCI:0000:03:00.0/Grabber#2", "PCI:0000:03:00.0/Grabber#3"}},
      {"no bus info: the path",
       {{"/dev/video3", "Loopback", ""}, {"/dev/video4", "Loopback", ""}},
       {"/dev/video3", "/dev/video4"}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(cap::V4l2CameraIds(c.nodes), c.ids) << c.name;
}

TEST(V4l2CameraIdTest, CaptureNodesAreListedWithTheirFieldsAndFoundByTheirIdAfterReplugging) {
  velkin_test::ScriptedV4l2Nodes nodes;
  nodes.Add("video0", {"Cam A", "usb-1"});
  nodes.Add("video1", {"Cam A", "usb-1", /*capture=*/false});  // its metadata node
  nodes.Add("video10", {"Loopback", ""});
  nodes.Add("video2", {"Cam B", "usb-2"});
  // Its bus info is fine, but a node that cannot be opened is neither listed nor found by id.
  nodes.Add("video3", {"Gone", "usb-3", true, /*opens=*/false});
  std::ofstream(nodes.PathOf("audio0")).flush();
  nodes.Install();
  const auto listed = cap::ListV4l2CaptureNodes(nodes.Folder());
  // Left are video0, video2 and video10: the metadata node, the node that does not open and the
  // file not named like a video node drop out.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].path, nodes.PathOf("video0"));
  EXPECT_EQ(listed[0].card, "Cam A");
  EXPECT_EQ(listed[0].busInfo, "usb-1");
  EXPECT_EQ(listed[1].path, nodes.PathOf("video2"));
  // Nodes are ordered by number, not by text, which would put video10 before video2.
  EXPECT_EQ(listed[2].path, nodes.PathOf("video10"));
  EXPECT_EQ(cap::V4l2CameraIds(listed), (std::vector<std::string>{"usb-1", "usb-2", nodes.PathOf("video10")}));
  // Each node opened to ask for its capabilities has been closed again.
  EXPECT_EQ(nodes.OpenCount(), 0u);
  EXPECT_EQ(cap::V4l2NodePathOf("usb-2", nodes.Folder()), nodes.PathOf("video2"));
  EXPECT_EQ(cap::V4l2NodePathOf("usb-3", nodes.Folder()), "");  // cannot be opened
  // An empty id finds nothing, although the loopback node's bus info is empty as well.
  EXPECT_EQ(cap::V4l2NodePathOf("", nodes.Folder()), "");
  // Plugged in again in the other order: new node numbers, the same ids.
  nodes.Clear();
  nodes.Add("video4", {"Cam B", "usb-2"});
  nodes.Add("video6", {"Cam A", "usb-1"});
  // The path is looked up anew from the folder on each call, so usb-1 is now found at video6 and
  // no longer at video0.
  EXPECT_EQ(cap::V4l2NodePathOf("usb-1", nodes.Folder()), nodes.PathOf("video6"));
  EXPECT_EQ(cap::V4l2NodePathOf("usb-2", nodes.Folder()), nodes.PathOf("video4"));
  EXPECT_EQ(cap::V4l2NodePathOf("usb-9", nodes.Folder()), "");
}

// What the camera's callbacks leave for the test. They write under `m` and notify `cv`.
struct Collected {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::int32_t> failures;
  std::uint32_t pitch = 0;

  // `done` runs with `m` held, so it may read the fields but must not lock the mutex itself. A
  // false result means that a minute went by.
  bool WaitFor(std::function<bool()> done) {
    std::unique_lock g(m);
    return cv.wait_for(g, std::chrono::seconds(60), done);
  }
};

TEST_F(V4l2CameraTest, StreamsNV12AndReportsAVanishedDevice) {
  script_->frames = 3;
  script_->vanishAfterFrames = true;
  auto camera = cap::V4l2Camera::Open(script_->path);
  ASSERT_NE(camera, nullptr);
  Collected got;
  ASSERT_TRUE(camera->Start(
      cap::VideoMode{32, 24, 30, 1, "YUY2"},
      [&](std::vector<std::uint8_t>&& nv12, std::uint32_t w, std::uint32_t h, std::uint32_t pitch) {
        EXPECT_EQ(w, 32u);
        EXPECT_EQ(h, 24u);
        std::lock_guard g(got.m);
        got.pitch = pitch;
        got.frames.push_back(std::move(nv12));
        got.cv.notify_all();
      },
      [&](std::int32_t code, const std::string&) {
        std::lock_guard g(got.m);
        got.failures.push_back(code);
        got.cv.notify_all();
      }));
  // The script fails only after its three frames, so the one failure also marks the end of the
  // pictures.
  ASSERT_TRUE(got.WaitFor([&] { return got.failures.size() == 1; }));
  // From here on `got` is read without its lock, so the stream has to be stopped first.
  camera->Stop();
  EXPECT_EQ(script_->setWidth, 32u);
  EXPECT_EQ(script_->setFormat, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
  EXPECT_EQ(script_->setInterval.numerator, 1u);
  // The driver is asked for an interval, the inverse of the mode's rate: 30/1 becomes 1/30.
  EXPECT_EQ(script_->setInterval.denominator, 30u);
  EXPECT_EQ(got.failures[0], cap::kCameraVanished);
  ASSERT_EQ(got.frames.size(), 3u);
  ASSERT_GE(got.pitch, 32u);
  for (std::uint32_t n = 0; n < 3; ++n) {
    const auto& f = got.frames[n];
    // Any pitch of at least 32 will do, so the offsets are worked out from the reported one: 24
    // luma rows, then 12 chroma rows.
    ASSERT_EQ(f.size(), static_cast<std::size_t>(got.pitch) * 24 * 3 / 2);
    EXPECT_EQ(f[0], ScriptedV4l2Camera::LumaAt(n, 0, 0));
    // Column 7 of row 5, which catches a wrong pitch that the first byte would not show.
    EXPECT_EQ(f[5 * got.pitch + 7], ScriptedV4l2Camera::LumaAt(n, 7, 5));
    const std::uint8_t* uv = f.data() + got.pitch * 24;
    // U rises and V falls with the frame number, so swapped chroma or frames out of order would
    // show.
    EXPECT_EQ(uv[0], 0x40 + n);
    EXPECT_EQ(uv[1], 0xC0 - n);
  }
  // The buffers are unmapped and streaming is switched off even though the device vanished before
  // Stop.
  EXPECT_EQ(script_->unmaps, 4);
  EXPECT_FALSE(script_->streaming);
}

// Pixel layouts into NV12, against bytes written out by hand.
TEST(PictureToNV12, HandWrittenLayouts) {
  // 2 x 2 pictures; NV12 rows padded to 4.
  struct Case {
    std::uint32_t format;
    std::vector<std::uint8_t> in;
    // Bytes from one source row to the next, padding included: the NV12 case has rows of 3 for 2
    // pixels, and its 9s must not reach the output.
    std::uint32_t bytesPerLine;
    std::vector<std::uint8_t> out;
  } cases[] = {
      {V4L2_PIX_FMT_YUYV, {1, 50, 2, 60, 3, 51, 4, 61}, 4, {1, 2, 0, 0, 3, 4, 0, 0, 50, 60, 0, 0}},
      {V4L2_PIX_FMT_UYVY, {50, 1, 60, 2, 51, 3, 61, 4}, 4, {1, 2, 0, 0, 3, 4, 0, 0, 50, 60, 0, 0}},
      {V4L2_PIX_FMT_YUV420, {1, 2, 3, 4, 50, 60}, 2, {1, 2, 0, 0, 3, 4, 0, 0, 50, 60, 0, 0}},
      {V4L2_PIX_FMT_YVU420, {1, 2, 3, 4, 60, 50}, 2, {1, 2, 0, 0, 3, 4, 0, 0, 50, 60, 0, 0}},
      {V4L2_PIX_FMT_NV12, {1, 2, 9, 3, 4, 9, 50, 60}, 3, {1, 2, 0, 0, 3, 4, 0, 0, 50, 60, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out(12, 0);
    // The result is 4 * 2 * 3 / 2 = 12 bytes. YUYV and UYVY carry a chroma pair on each row, 50,
    // 60 and 51, 61, but NV12 has one for both rows, expected as 50, 60. YVU420 stores V first, so
    // its 60, 50 has to be swapped.
    ASSERT_TRUE(cap::PictureToNV12(c.format, c.in.data(), c.in.size(), 2, 2, c.bytesPerLine, out.data(), 4))
        << cap::SubtypeForPixelFormat(c.format);
    EXPECT_EQ(out, c.out) << cap::SubtypeForPixelFormat(c.format);
    // One byte short is refused (the last row needs no padding).
    EXPECT_FALSE(cap::PictureToNV12(c.format, c.in.data(), c.in.size() - 1, 2, 2, c.bytesPerLine, out.data(), 4));
  }
  std::vector<std::uint8_t> out(12);
  const std::uint8_t jpeg[4] = {0xFF, 0xD8, 0xFF, 0xD9};
  // Nothing but a JPEG start and end marker, so there is no picture to convert.
  EXPECT_FALSE(cap::PictureToNV12(V4L2_PIX_FMT_MJPEG, jpeg, 4, 2, 2, 0, out.data(), 4));
}

}  // namespace
