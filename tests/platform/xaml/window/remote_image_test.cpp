// Pictures behind http addresses: fetched from a loopback server off the UI
// thread, reported to the BitmapImage on the UI thread, drawn once arrived.
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window/remote_images.h"
#include "platform/xaml/window/tree_renderer.h"
#include "tests/servers/http_test_server.h"

namespace platform::xaml::window {
namespace {

using namespace platform::xaml::controls;
using media::imaging::BitmapImage;

// A 2 x 2 GIF written out by hand (red, green / blue, transparent); see the
// imaging tests for its fields.
const std::string kGif = std::string(
    "GIF89a\x02\x00\x02\x00\x91\x00\x00"
    "\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff"
    "\x21\xf9\x04\x01\x00\x00\x00\x00"
    "\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00"
    "\x02\x04\x0c\xc5\x11\x05\x00\x3b",
    51);

std::string Route(const velkin_test::HttpRequestRecord& r) {
  if (r.target == "/pic.gif") return velkin_test::HttpTestServer::Answer(200, kGif, "Content-Type: image/gif\r\n");
  if (r.target == "/text") return velkin_test::HttpTestServer::Answer(200, "no picture here");
  if (r.target == "/big") return velkin_test::HttpTestServer::Answer(200, kGif + std::string(400, '\0'));
  return velkin_test::HttpTestServer::Answer(404, "");
}

struct Outcome {
  int opened = 0, failed = 0;
  bool on_ui_thread = true;
};

Ref<BitmapImage> Watched(const std::string& uri, Outcome& o) {
  auto b = make<BitmapImage>(String::FromUtf8(uri));
  const auto ui = std::this_thread::get_id();
  b->ImageOpened.add([&o, ui](auto, auto) {
    ++o.opened;
    o.on_ui_thread = o.on_ui_thread && std::this_thread::get_id() == ui;
  });
  b->ImageFailed.add([&o, ui](auto, auto) {
    ++o.failed;
    o.on_ui_thread = o.on_ui_thread && std::this_thread::get_id() == ui;
  });
  return b;
}

class RemoteImageTest : public ::testing::Test {
 protected:
  // The renderer here stands for a window's: http(s) images are its to
  // fetch and report, as in the program.
  void SetUp() override {
    media::imaging::BitmapImage::CountWindowRemoteLoader(+1);
    driver_.SetWindowSize(100, 100);
  }
  void TearDown() override { media::imaging::BitmapImage::CountWindowRemoteLoader(-1); }
  // Pumps the UI thread until `done` or five seconds.
  template <class Done>
  bool PumpUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      driver_.RunIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  velkin_test::HttpTestServer server_{Route};
  testing::XamlTestDriver driver_;
};

std::array<int, 3> PixelAt(cairo_surface_t* s, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(s);
  const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4);
  return {static_cast<int>((px >> 16) & 0xFF), static_cast<int>((px >> 8) & 0xFF), static_cast<int>(px & 0xFF)};
}

TEST_F(RemoteImageTest, AnHttpPictureIsDrawnOnceItArrived) {
  Outcome o;
  auto root = make<Grid>();
  auto image = make<Image>();
  image->Width(40);
  image->Height(40);
  image->HorizontalAlignment(HorizontalAlignment::Left);
  image->VerticalAlignment(VerticalAlignment::Top);
  image->Source(Watched(server_.Base() + "/pic.gif", o));
  root->Children()->Append(image);
  driver_.SetContent(root);

  TreeRenderer renderer;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
  auto draw = [&] {
    cairo_t* cr = cairo_create(s);
    renderer.DrawWindow(cr, *driver_.Window());
    cairo_destroy(cr);
    cairo_surface_flush(s);
  };
  draw();  // asks for the picture: nothing yet
  EXPECT_EQ(PixelAt(s, 10, 10), (std::array<int, 3>{255, 255, 255}));
  ASSERT_TRUE(PumpUntil([&] { return o.opened + o.failed > 0; }));
  EXPECT_EQ(o.opened, 1);
  EXPECT_EQ(o.failed, 0);
  EXPECT_TRUE(o.on_ui_thread);
  auto bitmap = as<BitmapImage>(image->Source());
  EXPECT_EQ(bitmap->PixelWidth(), 2);
  EXPECT_EQ(bitmap->PixelHeight(), 2);
  draw();
  // The 2 x 2 picture scaled to 40 x 40: one colour a quadrant, the
  // transparent one showing the window's white.
  EXPECT_EQ(PixelAt(s, 8, 8), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(PixelAt(s, 31, 8), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(PixelAt(s, 8, 31), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(PixelAt(s, 31, 31), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(PixelAt(s, 60, 60), (std::array<int, 3>{255, 255, 255}));
  draw();  // drawn from the cache: fetched once
  EXPECT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(o.opened, 1);
  // Another image of the same address hears of the picture too.
  Outcome second;
  auto other = make<Image>();
  other->Width(10);
  other->Height(10);
  other->HorizontalAlignment(HorizontalAlignment::Right);
  other->VerticalAlignment(VerticalAlignment::Bottom);
  other->Source(Watched(server_.Base() + "/pic.gif", second));
  root->Children()->Append(other);
  driver_.RunIdle();
  draw();
  driver_.RunIdle();
  EXPECT_EQ(second.opened, 1);
  EXPECT_EQ(server_.RequestCount(), 1u);
  cairo_surface_destroy(s);
}

TEST_F(RemoteImageTest, FailuresAreReportedAndNothingButHttpIsFetched) {
  RemoteImages::Options options;
  options.max_bytes = 200;
  RemoteImages loader(options);
  Outcome missing, text, big, good;
  auto a = Watched(server_.Base() + "/missing.gif", missing);
  auto b = Watched(server_.Base() + "/text", text);
  auto c = Watched(server_.Base() + "/big", big);
  auto d = Watched(server_.Base() + "/pic.gif", good);
  for (auto& img : {a, b, c, d}) EXPECT_FALSE(loader.Take(img->UriSource(), img));
  EXPECT_EQ(loader.InFlight(), 4u);
  ASSERT_TRUE(PumpUntil([&] { return loader.InFlight() == 0; }));
  EXPECT_EQ(missing.failed, 1);
  EXPECT_EQ(text.failed, 1);
  EXPECT_EQ(big.failed, 1);  // above the bound
  EXPECT_EQ(good.opened, 1);
  EXPECT_EQ(missing.opened + text.opened + big.opened + good.failed, 0);
  auto pixels = loader.Take(d->UriSource(), d);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->width, 2u);
  // A failed address is not fetched again; another image of it hears of
  // the failure once.
  EXPECT_FALSE(loader.Take(a->UriSource(), a));
  EXPECT_EQ(loader.InFlight(), 0u);
  Outcome again;
  auto a2 = Watched(server_.Base() + "/missing.gif", again);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(loader.Take(a2->UriSource(), a2));
    driver_.RunIdle();
  }
  EXPECT_EQ(again.failed, 1);
  EXPECT_EQ(missing.failed, 1);

  const std::size_t requests = server_.RequestCount();
  for (const char* uri : {"ftp://127.0.0.1/pic.gif", "file:///etc/passwd", "ms-appx:///x.png", "javascript:1", ""}) {
    EXPECT_FALSE(RemoteImages::IsRemote(String::FromUtf8(uri))) << uri;
    EXPECT_FALSE(loader.Take(String::FromUtf8(uri), nullptr));
  }
  EXPECT_TRUE(RemoteImages::IsRemote(u"HTTPS://example.invalid/a.png"));
  EXPECT_EQ(loader.InFlight(), 0u);
  EXPECT_EQ(server_.RequestCount(), requests);
}

TEST_F(RemoteImageTest, ALoaderGoneBeforeTheAnswerDropsIt) {
  Outcome o;
  auto img = Watched(server_.Base() + "/pic.gif", o);
  {
    RemoteImages loader;
    loader.Take(img->UriSource(), img);
  }
  // Whatever arrives later finds no loader.
  for (int i = 0; i < 50; ++i) {
    driver_.RunIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(o.opened + o.failed, 0);
}

}  // namespace
}  // namespace platform::xaml::window
