/*
 * Checks the two readers behind file cameras, the Y4M video parser and the camera list parser, on
 * text written out in the tests. A Y4M stream with any fault is refused as a whole, while the
 * camera list drops a broken entry and keeps the others.
 */
#include <gtest/gtest.h>

#include "platform/media/capture/media_capture.h"
#include "platform/media/capture/y4m.h"

namespace {

namespace cap = platform::media::capture;

TEST(Y4m, ReadsHandWrittenStream) {
  // Two 2 x 2 frames: 4 luma, 1 U and 1 V byte each.
  const std::string bytes = std::string("YUV4MPEG2 W2 H2 F30:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n") +
                            "FRAME\n" + std::string("\x01\x02\x03\x04\x50\x60", 6) + "FRAME Ixyz\n" +
                            std::string("\x05\x06\x07\x08\x51\x61", 6);
  auto video = cap::ParseY4m(bytes);
  ASSERT_TRUE(video.has_value());
  EXPECT_EQ(video->width, 2u);
  EXPECT_EQ(video->height, 2u);
  EXPECT_EQ(video->rateNumerator, 30u);
  EXPECT_EQ(video->rateDenominator, 1u);
  ASSERT_EQ(video->frames.size(), 2u);
  // The second frame's header carries a parameter, Ixyz, which is skipped and must not shift the
  // picture bytes.
  EXPECT_EQ(video->frames[1], (std::vector<std::uint8_t>{5, 6, 7, 8, 0x51, 0x61}));
  // Our writer's bytes read back the same.
  EXPECT_EQ(cap::ParseY4m(cap::WriteY4m(*video))->frames, video->frames);
}

TEST(Y4m, RefusesBadStreams) {
  // A complete frame for 2 x 2, 4 + 1 + 1 bytes, so that the refusals in the loop come from the
  // header.
  const std::string frame = "FRAME\n" + std::string(6, '\x10');
  const char* headers[] = {
      "YUV4MPEG W2 H2 F30:1\n",           // wrong magic
      "YUV4MPEG2 W2 F30:1\n",             // no height
      "YUV4MPEG2 W3 H2 F30:1\n",          // odd width
      "YUV4MPEG2 W2 H2 F30:1 C444\n",     // not 4:2:0
      "YUV4MPEG2 W2 H2 F30:1 It\n",       // interlaced
      "YUV4MPEG2 W2 H2 F30\n",            // bad rate
      "YUV4MPEG2 W99999 H2 F30:1\n",      // too wide
  };
  for (const char* h : headers) EXPECT_FALSE(cap::ParseY4m(std::string(h) + frame).has_value()) << h;
  EXPECT_FALSE(cap::ParseY4m("YUV4MPEG2 W2 H2 F30:1\n" + frame.substr(0, frame.size() - 1)).has_value());
  // FRAME must be followed by a space or the line's end, so a longer word is no frame header.
  EXPECT_FALSE(cap::ParseY4m("YUV4MPEG2 W2 H2 F30:1\nFRAMEX\n" + std::string(6, 0)).has_value());
  // The header line never ends.
  EXPECT_FALSE(cap::ParseY4m("YUV4MPEG2 W2 H2").has_value());
}

TEST(CameraList, ReadsEntriesAndLeavesBrokenOnesOut) {
  const auto cameras = cap::ParseCameraList(R"({"cameras":[
      {"id":"a","name":"A","panel":"back","file":"a.y4m","modes":[
        {"width":640,"height":480,"rate":30,"subtype":"NV12"},
        {"width":320,"height":240,"rate":30000,"rateDenominator":1001}]},
      {"id":"b","name":"B","file":"/abs/b.y4m","modes":[{"width":0,"height":480}]},
      {"id":"c","name":"C","file":"c.y4m","modes":[{"width":"640","height":480}]},
      {"id":"","name":"D","file":"d.y4m","modes":[]},
      {"id":"e","name":"E","panel":"front","file":"/abs/e.y4m","modes":[]},
      7]})",
                                            "/root");
  // Only a and e remain: b has a width of 0, c gives its width as text, d has an empty id and 7 is
  // no object. An empty list of modes does not make an entry broken, as e shows.
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[0].id, "a");
  EXPECT_EQ(cameras[0].panel, platform::media::devices::Panel::Back);
  // A relative file is taken from the given root; an absolute one such as e's needs no root.
  EXPECT_EQ(cameras[0].file, "/root/a.y4m");
  ASSERT_EQ(cameras[0].modes.size(), 2u);
  EXPECT_EQ(cameras[0].modes[1].rateNumerator, 30000u);
  EXPECT_EQ(cameras[0].modes[1].rateDenominator, 1001u);
  // The second mode names no subtype, so NV12 is the default.
  EXPECT_EQ(cameras[0].modes[1].subtype, "NV12");
  EXPECT_EQ(cameras[1].id, "e");
  EXPECT_EQ(cameras[1].panel, platform::media::devices::Panel::Front);
  EXPECT_TRUE(cap::ParseCameraList("not json", "/root").empty());
  // "cameras" has to be an array; an object gives an empty list, not an error.
  EXPECT_TRUE(cap::ParseCameraList(R"({"cameras":{}})", "/root").empty());
}

}  // namespace
