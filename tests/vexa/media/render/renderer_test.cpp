/*
 * Tests the video renderer from single layers up to the module that wraps it, judging results by
 * the pixels that arrive in a simulated panel. Flat frames and bitmaps go into a layer, a layout
 * callback places the layer, a pass draws and presents, and the UI dispatcher carries the picture
 * to the panel, where Shown reads it. Layer tests draw directly on the test thread; renderer tests
 * have a render thread that makes its own passes. That thread asks the UI thread for the window
 * size, so tests have to keep pumping the dispatcher for passes to go on.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "picture_dump.h"
#include "ui_pump.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "vexa/media/render/d3d11_device_adapter.h"
#include "vexa/media/render/d3d_layer.h"
#include "vexa/media/render/video_render_d3d.h"
#include "vexa/media/render/video_render_windows_impl.h"
#include "vexa/media/video/raw_video_frame.h"

namespace webrtc {
namespace {

using namespace std::chrono_literals;
using platform::xaml::controls::SwapChainBackgroundPanel;
using Colour = std::array<std::uint8_t, 4>;  // B, G, R, A

// These compare exactly with the pixels read back, so the bytes must stay in the panel's blue,
// green, red, alpha order.
constexpr Colour kRed = {0, 0, 255, 255};
constexpr Colour kBlue = {255, 0, 0, 255};
constexpr Colour kGreen = {0, 255, 0, 255};
constexpr Colour kGrey = {18, 18, 18, 255};  // the cleared target
// What the video conversion makes of luma 235 and 16 with neutral chroma.
constexpr Colour kVideoWhite = {255, 254, 255, 255};
constexpr Colour kVideoBlack = {1, 0, 1, 255};
// The placement the tests hand out by default; with it a layer covers the centre and the points
// near the edges that they sample.
constexpr std::array<float, 8> kFull = {0, 1, 1, 0, 0, 1, 1, 0};

// A layout callback that places its layer at a fixed rectangle and records
// what it was asked.
class Feedback : public voip::VideoRenderFeedback {
 public:
  explicit Feedback(std::array<float, 8> place = kFull) : place_(place) {}
  std::int32_t ComputeLayout(std::uint32_t, const voip::LayerGeometry* geometry, float* placement) override {
    // In the renderer tests this runs on the render thread while the test thread reads the calls,
    // so both sides take the lock.
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(*geometry);
    std::copy(place_.begin(), place_.end(), placement);
    return 77;  // not used
  }
  // Returns a copy made under the lock, so the caller can look through it while more calls are
  // being recorded.
  std::vector<voip::LayerGeometry> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }

 private:
  std::mutex lock_;
  std::array<float, 8> place_;
  std::vector<voip::LayerGeometry> calls_;
};

// A flat I420 frame; `topY` fills the upper half of the luma plane.
void MakeFrame(voip::RawVideoFrame& f, std::uint32_t w, std::uint32_t h, std::uint8_t y, std::int16_t rotation = 0,
               int topY = -1) {
  // I420 has a full luma plane and two chroma planes of a quarter each: 320 x 240 needs 76800 + 2
  // * 19200 = 115200 bytes. The tests use even sizes, for which the division is exact.
  const std::uint32_t size = w * h * 3 / 2;
  // A failure here leaves MakeFrame only; the calling test goes on with the unfilled frame.
  ASSERT_EQ(voip::ReserveFrameBuffer(&f, size), 0);
  f.width = w;
  f.height = h;
  f.length = size;
  f.rotation = rotation;
  std::fill(f.buffer, f.buffer + w * h, y);
  // Comes after the full fill and overwrites its first half: of the 256 luma bytes of a 16 x 16
  // frame, the first 128 get topY. The default of -1 keeps the plane flat.
  if (topY >= 0) std::fill(f.buffer, f.buffer + w * h / 2, std::uint8_t(topY));
  // Both chroma planes are neutral, so the picture is grey in some shade and the luma alone
  // decides the pixel.
  std::fill(f.buffer + w * h, f.buffer + size, std::uint8_t(128));
}

// The image points into the vector of the same object, so the Bitmap has to stay in place and
// alive while the image is in use. The default 8 x 6 picture has a stride of 32 bytes and 192
// bytes in all.
struct Bitmap {
  explicit Bitmap(Colour c, int w = 8, int h = 6) : pixels(std::size_t(w) * h * 4) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::copy(c.begin(), c.end(), pixels.begin() + i);
    image = {pixels.data(), w, h, w * 4};
  }
  std::vector<std::uint8_t> pixels;
  voip::VoIPImage image;
};

class RenderFixture : public ::testing::Test {
 protected:
  // Set here, before a derived SetUp creates a device, so that the swap chain starts at 40 x 30.
  RenderFixture() { driver_.SetWindowSize(40, 30); }

  void OffUi(const std::function<void()>& work) { vexa_render_test::OffUi(driver_, work); }
  // Serves the UI queue one item at a time and tests the condition before each item, sleeping a
  // millisecond when nothing is queued. It gives up with false after the bound; on success it also
  // drains what is still queued, so follow-up work has been done when the caller looks.
  bool PumpUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound = 10s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!driver_.Dispatcher()->RunOne()) std::this_thread::sleep_for(1ms);
    }
    driver_.RunIdle();
    return true;
  }
  // Unlike a plain sleep, this keeps answering the render thread's queries, so a check that
  // nothing was presented is not met merely because the thread was stuck waiting.
  void PumpFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      if (!driver_.Dispatcher()->RunOne()) std::this_thread::sleep_for(1ms);
    }
    driver_.RunIdle();
  }
  Colour Shown(std::uint32_t x, std::uint32_t y) const {
    const auto& picture = panel_->Picture();
    // No picture, or a point outside it, gives four zero bytes. Their alpha of 0 matches none of
    // the colours above, so a comparison with one of these fails without reading outside the
    // picture.
    if (!picture || x >= picture->width || y >= picture->height) return {};
    const std::uint8_t* p = picture->bgra.data() + (std::size_t(y) * picture->width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  // In the default window this is pixel (20, 15).
  Colour Centre() const { return panel_->Picture() ? Shown(panel_->Picture()->width / 2, panel_->Picture()->height / 2) : Colour{}; }
  void DumpOnFailure(const std::string& name) {
    // HasFailure looks at the whole test so far, so this belongs at a test's end. An ASSERT that
    // fails earlier returns from the test and no picture is written.
    if (::testing::Test::HasFailure() && panel_->Picture()) {
      const auto& p = panel_->Picture();
      ADD_FAILURE() << "picture dumped to " << vexa_render_test::DumpPng(name, p->width, p->height, p->bgra);
    }
  }

  platform::xaml::testing::XamlTestDriver driver_;
  platform::Ref<SwapChainBackgroundPanel> panel_ = platform::make<SwapChainBackgroundPanel>();
};

// --- layers, on the UI thread over a device of their own ---

class LayerTest : public RenderFixture {
 protected:
  // The layers get this device by pointer. No renderer thread exists in these tests, so drawing
  // and presenting happen right here on the UI thread.
  void SetUp() override { ASSERT_EQ(device_.Init(panel_, nullptr), 0); }
  // One frame drawn with `layer` alone, shown in the panel.
  std::int32_t DrawAlone(D3DLayer& layer, bool force = false) {
    EXPECT_EQ(device_.BeginDraw(), 0);
    // Handed back rather than checked, because some tests expect -1 from a layer that has nothing
    // to draw. The frame is presented in either case, so the panel then shows the cleared grey.
    const std::int32_t result = layer.Draw(40, 30, force);
    EXPECT_EQ(device_.Present(), 0);
    driver_.RunIdle();
    return result;
  }
  bool Changed(D3DLayer& layer) {
    bool changed = false;
    EXPECT_EQ(layer.GetChanged(&changed), 0);
    return changed;
  }

  D3D11DeviceAdapter device_;
  // Handed to the layers by pointer. As a fixture member it outlives the layers, which are locals
  // of the test bodies.
  std::recursive_mutex lock_;
};

TEST_F(LayerTest, WithoutALayoutCallbackNothingIsVisible) {
  D3DBitmapLayer layer(&device_, &lock_, 1);
  Bitmap red(kRed);
  ASSERT_EQ(layer.SetPicture(&red.image, 0), 0);
  layer.SetShown(true);
  // Being shown and having a picture is not enough: without a callback the layer keeps its initial
  // placement, which covers none of the sampled pixels, the two opposite corners included.
  EXPECT_EQ(layer.Placement(), D3DLayer::kInitialPlacement);
  DrawAlone(layer);
  for (auto [x, y] : {std::pair{0u, 0u}, {20u, 15u}, {39u, 29u}}) EXPECT_EQ(Shown(x, y), kGrey) << x << "," << y;
  DumpOnFailure("layer_no_callback");
}

TEST_F(LayerTest, ALargerFrameAsksTheCallbackWithTheNewSize) {
  D3DChannel channel(&device_, &lock_, 3);
  Feedback feedback;
  channel.SetLayoutCallback(&feedback);
  channel.SetShown(true);
  voip::RawVideoFrame small, large;
  MakeFrame(small, 320, 240, 235);
  MakeFrame(large, 640, 480, 235);
  ASSERT_EQ(channel.RenderFrame(small), 0);
  ASSERT_EQ(DrawAlone(channel), 0);
  // The draw clears both flags, so the checks after the larger frame can only see what that frame
  // set.
  EXPECT_FALSE(channel.GeometryDirty());
  EXPECT_FALSE(Changed(channel));
  ASSERT_EQ(channel.RenderFrame(small), 0);  // same geometry: not asked again
  DrawAlone(channel);
  ASSERT_EQ(feedback.Calls().size(), 1u);
  ASSERT_EQ(channel.RenderFrame(large), 0);
  // The new size marks the geometry at once in RenderFrame, but the callback is asked only in the
  // draw that follows. Three draws thus give two calls: 320 x 240 first, then 640 x 480.
  EXPECT_TRUE(channel.GeometryDirty());
  EXPECT_TRUE(Changed(channel));
  DrawAlone(channel);
  const auto calls = feedback.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].targetWidth, 40.0f);
  EXPECT_EQ(calls[1].targetHeight, 30.0f);
  EXPECT_EQ(calls[1].pictureWidth, 640.0f);
  EXPECT_EQ(calls[1].pictureHeight, 480.0f);
  EXPECT_EQ(Centre(), kVideoWhite);
  DumpOnFailure("layer_larger_frame");
}

TEST_F(LayerTest, ARotationChangeAsksAgainAndDrawsRotated) {
  // A square target keeps the sample points symmetrical after a quarter turn. The chain has to be
  // resized by hand, as no render pass is there to notice the new window.
  driver_.SetWindowSize(40, 40);
  ASSERT_EQ(device_.ResizeSwapChain(), 0);
  D3DChannel channel(&device_, &lock_, 4);
  Feedback feedback;
  channel.SetLayoutCallback(&feedback);
  channel.SetShown(true);
  voip::RawVideoFrame upright, turned;
  MakeFrame(upright, 16, 16, 16, 0, 235);  // white top, black bottom
  MakeFrame(turned, 16, 16, 16, 90, 235);
  ASSERT_EQ(channel.RenderFrame(upright), 0);
  DrawAlone(channel);
  EXPECT_EQ(Shown(20, 5), kVideoWhite);
  EXPECT_EQ(Shown(20, 34), kVideoBlack);
  // The turned frame has the same size and the same bytes as the upright one; the rotation alone
  // has to trigger the second callback.
  ASSERT_EQ(channel.RenderFrame(turned), 0);
  DrawAlone(channel);
  const auto calls = feedback.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].rotation, 90);
  // Turned clockwise: the top edge is now on the right.
  EXPECT_EQ(Shown(34, 20), kVideoWhite);
  EXPECT_EQ(Shown(5, 20), kVideoBlack);
  DumpOnFailure("layer_rotation");
}

TEST_F(LayerTest, AHiddenLayerUploadsAndShowsTheLatestFrameOnceShown) {
  D3DChannel channel(&device_, &lock_, 5);
  Feedback feedback;
  channel.SetLayoutCallback(&feedback);
  voip::RawVideoFrame dark, light;
  MakeFrame(dark, 32, 24, 16);
  MakeFrame(light, 32, 24, 235);
  ASSERT_EQ(channel.RenderFrame(dark), 0);
  ASSERT_EQ(channel.RenderFrame(light), 0);
  // Frames given to a hidden layer are accepted but do not report a change, so they ask for no
  // pass. The later draw must show the second frame, not the first.
  EXPECT_FALSE(Changed(channel));
  channel.SetShown(true);  // as the renderer shows a layer
  // The frames left no change behind while the layer was hidden, so the flag is raised by hand.
  channel.SetChanged(true);
  ASSERT_EQ(DrawAlone(channel), 0);
  EXPECT_EQ(Centre(), kVideoWhite);
  EXPECT_FALSE(Changed(channel));
  DumpOnFailure("layer_hidden");
}

TEST_F(LayerTest, ANullPictureEmptiesTheLayer) {
  D3DBitmapLayer layer(&device_, &lock_, 6);
  Feedback feedback;
  layer.SetLayoutCallback(&feedback);
  layer.SetShown(true);
  Bitmap red(kRed, 10, 4);
  ASSERT_EQ(layer.SetPicture(&red.image, 0), 0);
  EXPECT_EQ(layer.PictureWidth(), 10);
  EXPECT_EQ(layer.PictureHeight(), 4);
  ASSERT_EQ(DrawAlone(layer), 0);
  EXPECT_EQ(Centre(), kRed);
  // Giving no picture is a valid call that answers 0. The emptiness shows at the next draw, which
  // returns -1 and leaves the cleared target.
  EXPECT_EQ(layer.SetPicture(nullptr, 0), 0);
  EXPECT_EQ(DrawAlone(layer), -1);  // nothing to draw
  EXPECT_EQ(Centre(), kGrey);
  // A picture whose rows do not fit its stride is refused.
  voip::VoIPImage bad = red.image;
  // A row of 10 pixels needs 40 bytes, far more than this stride.
  bad.stride = 8;
  EXPECT_EQ(layer.SetPicture(&bad, 0), -1);
}

TEST_F(LayerTest, ACallbackInstalledAfterADrawIsAskedAtTheNextDraw) {
  D3DBitmapLayer layer(&device_, &lock_, 9);
  Bitmap red(kRed);
  ASSERT_EQ(layer.SetPicture(&red.image, 0), 0);
  layer.SetShown(true);
  // The draw succeeds although nothing becomes visible, and it clears the change flag. Installing
  // the callback must raise the flag again, or a layer with a still picture would not be drawn at
  // its new place.
  ASSERT_EQ(DrawAlone(layer), 0);  // no callback yet: drawn nowhere
  EXPECT_FALSE(Changed(layer));
  Feedback feedback;
  layer.SetLayoutCallback(&feedback);
  EXPECT_TRUE(layer.GeometryDirty());
  EXPECT_TRUE(Changed(layer));
  ASSERT_EQ(DrawAlone(layer), 0);
  EXPECT_EQ(feedback.Calls().size(), 1u);
  EXPECT_EQ(Centre(), kRed);
  DumpOnFailure("layer_late_callback");
}

// Without a device even the null picture is refused, though a layer that has one answers 0 to it.
TEST_F(LayerTest, ALayerWithoutASurfaceRefusesEverything) {
  D3DChannel channel(nullptr, &lock_, 7);
  voip::RawVideoFrame frame;
  MakeFrame(frame, 8, 8, 16);
  EXPECT_EQ(channel.RenderFrame(frame), -1);
  EXPECT_EQ(channel.Draw(40, 30, true), -1);
  D3DBitmapLayer layer(nullptr, &lock_, 8);
  EXPECT_EQ(layer.SetPicture(nullptr, 0), -1);
}

// --- the renderer and its thread ---

class RendererTest : public RenderFixture {
 protected:
  // Init has to run off the UI thread, since on it the call is refused with -1. The result starts
  // at 1 so that 0 can only come from Init. Waiting for the first cleared picture keeps it out of
  // the counts that the tests mark later.
  void SetUp() override {
    renderer_ = std::make_unique<VideoRenderDirect3D>(panel_);
    std::int32_t result = 1;
    OffUi([&] { result = renderer_->Init(); });
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(PumpUntil([&] { return panel_->PicturesReceived() >= 1; }));  // the cleared frame
  }
  void TearDown() override {
    // Destroyed here, while the panel and driver still exist. The render thread may need the UI
    // queue to finish, hence the pumping until the shared state is gone.
    renderer_.reset();
    EXPECT_TRUE(PumpUntil([] { return VideoRenderDirect3D::LiveStates() == 0; }));
  }
  // The presents and pictures so far, taken before a change: the timer's
  // next pass may present the change before the test thread looks again
  // (a test thread preempted right after the change then waited for a
  // second present that nothing asked for).
  struct Seen {
    std::uint64_t presents;
    std::uint64_t pictures;
  };
  // Call this before the change under test, never after it, or the wanted present may already be
  // part of the mark.
  Seen Mark() const { return {renderer_->Presents(), panel_->PicturesReceived()}; }
  // Waits for a pass that draws after `before`, and for its picture in the panel.
  bool PresentSince(Seen before) {
    // Both counts are needed: the present is counted by the renderer, but its picture reaches the
    // panel later through the UI queue. With the first alone, a test could still read the old
    // pixels.
    return PumpUntil(
        [&] { return renderer_->Presents() > before.presents && panel_->PicturesReceived() > before.pictures; });
  }
  // The layer must exist before its callback is set, since an unknown id is answered with -1. The
  // bitmap ends with this function, so the tests rely on the renderer not needing its pixels after
  // SetBitmap has returned.
  void AddBitmap(std::uint32_t id, Colour c, std::uint32_t z, Feedback& feedback) {
    Bitmap bitmap(c);
    ASSERT_EQ(renderer_->SetBitmap(id, &bitmap.image, z, 0, true), 0);
    ASSERT_EQ(renderer_->SetLayoutCallback(id, &feedback), 0);
  }

  std::unique_ptr<VideoRenderDirect3D> renderer_;
  Feedback full_;
};

TEST_F(RendererTest, TheLowerZOrderEndsOnTopAndEqualZOrdersKeepTheFirstOnTop) {
  struct Case {
    std::uint32_t zRed, zBlue;
    std::vector<std::uint32_t> order;
    Colour top;
  };
  // Red is layer 1, added first; blue is layer 2.
  for (const Case& c : {Case{0, 1, {2, 1}, kRed}, Case{1, 0, {1, 2}, kBlue}, Case{0, 0, {2, 1}, kRed}}) {
    const Seen before = Mark();
    AddBitmap(1, kRed, c.zRed, full_);
    AddBitmap(2, kBlue, c.zBlue, full_);
    ASSERT_TRUE(PresentSince(before));
    EXPECT_EQ(renderer_->DrawingOrder(), c.order) << c.zRed << " " << c.zBlue;
    EXPECT_EQ(Centre(), c.top) << c.zRed << " " << c.zBlue;
    // Removing both layers lets the next case start empty; the second delete of the same id shows
    // that the first one worked.
    ASSERT_EQ(renderer_->DeleteChannel(1), 0);
    ASSERT_EQ(renderer_->DeleteChannel(2), 0);
    EXPECT_EQ(renderer_->DeleteChannel(2), -1);
  }
  DumpOnFailure("renderer_z_order");
}

TEST_F(RendererTest, AnExistingIdIsReplacedAndANullPictureOnlyDeletes) {
  voip::VideoRenderCallback* first = renderer_->CreateChannel(9, 0, 0, 0, 1, 1);
  ASSERT_NE(first, nullptr);
  // The new z-order of 3 tells the second channel from the first, which had 0, when it is read
  // back under the shared id.
  voip::VideoRenderCallback* second = renderer_->CreateChannel(9, 3, 0, 0, 1, 1);
  ASSERT_NE(second, nullptr);  // the first is gone: ASan would see any use of it
  std::uint32_t z = 0;
  ASSERT_EQ(renderer_->GetStreamZOrder(9, &z), 0);
  EXPECT_EQ(z, 3u);
  ASSERT_EQ(renderer_->SetLayoutCallback(9, &full_), 0);
  voip::RawVideoFrame frame;
  MakeFrame(frame, 16, 12, 235);
  Seen before = Mark();
  EXPECT_EQ(second->RenderFrame(frame), 0);
  ASSERT_TRUE(PresentSince(before));
  EXPECT_EQ(Centre(), kVideoWhite);
  // A bitmap under the same id replaces the video layer.
  before = Mark();
  AddBitmap(9, kRed, 0, full_);
  ASSERT_TRUE(PresentSince(before));
  EXPECT_EQ(Centre(), kRed);
  before = Mark();
  AddBitmap(9, kBlue, 0, full_);
  ASSERT_TRUE(PresentSince(before));
  EXPECT_EQ(Centre(), kBlue);
  // The null picture removes the old layer and adds none, with 0 as its answer. The lookups below
  // all give -1 because id 9 no longer exists.
  EXPECT_EQ(renderer_->SetBitmap(9, nullptr, 0, 0, true), 0);
  bool shown = false;
  EXPECT_EQ(renderer_->IsStreamEnabled(9, &shown), -1);
  EXPECT_EQ(renderer_->GetStreamZOrder(9, &z), -1);
  EXPECT_EQ(renderer_->SetLayoutCallback(9, &full_), -1);
  DumpOnFailure("renderer_replace");
}

TEST_F(RendererTest, ZOrderChangesRedrawAndMoveBehindNewPeers) {
  Seen before = Mark();
  AddBitmap(1, kRed, 0, full_);
  AddBitmap(2, kBlue, 1, full_);
  AddBitmap(3, kGreen, 1, full_);
  ASSERT_TRUE(PresentSince(before));
  // Layers 2 and 3 share z-order 1, and the later one lies further back; layer 1 with z-order 0 is
  // drawn last and so on top.
  EXPECT_EQ(renderer_->DrawingOrder(), (std::vector<std::uint32_t>{3, 2, 1}));
  // The same z-order: nothing moves, but the pass redraws.
  before = Mark();
  ASSERT_EQ(renderer_->SetStreamZOrder(1, 0, 0, 0, 0, 0), 0);
  ASSERT_TRUE(PresentSince(before));
  EXPECT_EQ(renderer_->DrawingOrder(), (std::vector<std::uint32_t>{3, 2, 1}));
  // Another z-order: behind the layers already there.
  before = Mark();
  // Moving layer 1 from 0 to 1 puts it among equals, where it counts as the newest and goes to the
  // very back. Blue, the oldest of the three at this z-order, comes out on top.
  ASSERT_EQ(renderer_->SetStreamZOrder(1, 1, 0, 0, 0, 0), 0);
  ASSERT_TRUE(PresentSince(before));
  EXPECT_EQ(renderer_->DrawingOrder(), (std::vector<std::uint32_t>{1, 3, 2}));
  EXPECT_EQ(Centre(), kBlue);
  EXPECT_EQ(renderer_->SetStreamZOrder(42, 1, 0, 0, 0, 0), -1);
  // Hiding drops the layer at the next pass.
  before = Mark();
  ASSERT_EQ(renderer_->EnableStream(2, false), 0);
  bool shown = true;
  // The query answers with the new setting at once, while the drawing order loses the layer with
  // the next pass.
  ASSERT_EQ(renderer_->IsStreamEnabled(2, &shown), 0);
  EXPECT_FALSE(shown);
  ASSERT_TRUE(PresentSince(before));
  EXPECT_EQ(renderer_->DrawingOrder(), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(Centre(), kGreen);
  EXPECT_EQ(renderer_->EnableStream(42, true), -1);
  DumpOnFailure("renderer_z_moves");
}

TEST_F(RendererTest, AResizeIsSeenAndRecomputesEveryPlacement) {
  float w = -1, h = -1;
  // Before any pass has read the window: 0 x 0 (a fresh renderer).
  VideoRenderDirect3D fresh(panel_);
  ASSERT_EQ(fresh.GetRenderSize(&w, &h), 0);
  EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(h, 0.0f);
  Feedback a, b;
  AddBitmap(1, kRed, 0, a);
  AddBitmap(2, kBlue, 1, b);
  // Both callbacks must have been asked before the resize, which also makes the calls to back() in
  // the next condition valid.
  ASSERT_TRUE(PumpUntil([&] { return !a.Calls().empty() && !b.Calls().empty(); }));
  driver_.SetWindowSize(1366, 768);
  // The render thread notices the new window by itself. The size it reports and the target width
  // given to both layers have to follow, though neither layer's picture changed.
  ASSERT_TRUE(PumpUntil([&] {
    renderer_->GetRenderSize(&w, &h);
    return w == 1366.0f && a.Calls().back().targetWidth == 1366.0f && b.Calls().back().targetWidth == 1366.0f;
  }));
  EXPECT_EQ(h, 768.0f);
  EXPECT_EQ(a.Calls().back().targetHeight, 768.0f);
  EXPECT_EQ(b.Calls().back().targetHeight, 768.0f);
  // The callbacks run during the drawing, before the resized picture has reached the panel, so
  // this needs a wait of its own.
  ASSERT_TRUE(PumpUntil([&] { return panel_->Picture()->width == 1366; }));
  EXPECT_EQ(panel_->Picture()->height, 768u);
}

TEST_F(RendererTest, PassesPresentOnlyWhatChangedAndNothingWhileDrawingIsOff) {
  ASSERT_NE(renderer_->CreateChannel(5, 0, 0, 0, 1, 1), nullptr);
  // Replaces the channel created just above under the same id; frames must go to this newer one.
  voip::VideoRenderCallback* input = renderer_->CreateChannel(5, 0, 0, 0, 1, 1);
  ASSERT_EQ(renderer_->SetLayoutCallback(5, &full_), 0);
  voip::RawVideoFrame frame;
  MakeFrame(frame, 16, 12, 235);
  Seen before = Mark();
  ASSERT_EQ(input->RenderFrame(frame), 0);
  ASSERT_TRUE(PresentSince(before));
  // Nothing changes: a second of timer wake-ups presents nothing.
  const std::uint64_t settled = renderer_->Presents();
  PumpFor(1s);
  // Equality matters here: the timer keeps waking the thread, but a pass without a change must not
  // present.
  EXPECT_EQ(renderer_->Presents(), settled);
  // One frame, one present.
  before = Mark();
  ASSERT_EQ(input->RenderFrame(frame), 0);
  ASSERT_TRUE(PresentSince(before));
  PumpFor(200ms);
  // The pause gives a superfluous second present time to show up. The frame is the same as before,
  // so it is its arrival, not its content, that counts as a change.
  EXPECT_EQ(renderer_->Presents(), settled + 1);
  // Drawing off: frames keep arriving, nothing is presented.
  ASSERT_EQ(renderer_->StopRender(), 0);
  PumpFor(60ms);  // a pass under way ends
  const std::uint64_t stopped = renderer_->Presents();
  for (int i = 0; i < 10; ++i) {
    // Delivering frames still succeeds while drawing is off. They leave a change behind, and the
    // present after StartRender needs no new frame.
    ASSERT_EQ(input->RenderFrame(frame), 0);
    PumpFor(30ms);
  }
  EXPECT_EQ(renderer_->Presents(), stopped);
  before = Mark();
  ASSERT_EQ(renderer_->StartRender(), 0);
  ASSERT_TRUE(PresentSince(before));
}

TEST_F(RendererTest, TheRendersOtherAnswers) {
  EXPECT_FALSE(renderer_->SpareB());
  EXPECT_EQ(renderer_->SpareC(3), -1);
  EXPECT_EQ(renderer_->SpareD(1, 2, 3, 4, 5, true), 0);
  EXPECT_EQ(renderer_->ChangeWindow(nullptr), -1);
  const Seen before = Mark();
  EXPECT_EQ(renderer_->Redraw(), 0);
  // No layer was added in this test, so the present can only come from the redraw request.
  ASSERT_TRUE(PresentSince(before));  // a redraw presents even with no layer
}

TEST_F(RenderFixture, AFailedDeviceEndsTheThreadAndRefusesLayers) {
  auto renderer = std::make_unique<VideoRenderDirect3D>(panel_);
  // Must come before Init, during which the render thread creates the device.
  platform::draw::Device::FailNextCreate();
  std::int32_t result = 0;
  OffUi([&] { result = renderer->Init(); });
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(PumpUntil([] { return VideoRenderDirect3D::RunningThreads() == 0; }));
  // After a failed Init the object can still be called, but it takes no layers: a channel comes
  // back null and a bitmap is refused.
  EXPECT_EQ(renderer->CreateChannel(1, 0, 0, 0, 1, 1), nullptr);
  Bitmap red(kRed);
  EXPECT_EQ(renderer->SetBitmap(1, &red.image, 0, 0, true), -1);
  renderer.reset();
  // No pumping is needed, since the thread has already ended and the renderer held the last share
  // of the state.
  EXPECT_EQ(VideoRenderDirect3D::LiveStates(), 0);
}

// The test body runs on the UI thread. The refusal comes without starting a thread, so there is
// nothing to wait for at the end.
TEST_F(RenderFixture, InitOnTheUiThreadAnswersAtOnce) {
  VideoRenderDirect3D renderer(panel_);
  EXPECT_EQ(renderer.Init(), -1);
  EXPECT_EQ(VideoRenderDirect3D::RunningThreads(), 0);
}

TEST_F(RenderFixture, DestroyedWhileItsThreadWaitsForAStalledUiThread) {
  auto renderer = std::make_unique<VideoRenderDirect3D>(panel_);
  std::int32_t result = -1;
  OffUi([&] { result = renderer->Init(); });
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(PumpUntil([&] { return panel_->PicturesReceived() >= 1; }));  // the cleared frame
  Feedback full;
  Bitmap red(kRed);
  ASSERT_EQ(renderer->SetBitmap(1, &red.image, 0, 0, true), 0);
  ASSERT_EQ(renderer->SetLayoutCallback(1, &full), 0);
  // This thread, the UI thread, stops serving: the next pass's size query
  // waits for it without a bound (no pass presents without one). Wait until
  // a query is queued here, and a little more for the one after a pass that
  // may have been served just before.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // Looks at the queue without running it, since serving a query here would let the render thread
  // go on. The time limit keeps a missing query from hanging the test.
  while (driver_.Dispatcher()->PendingCount() == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GT(driver_.Dispatcher()->PendingCount(), 0u);
  std::this_thread::sleep_for(100ms);
  renderer->SetStopWaitMs(300);
  const auto start = std::chrono::steady_clock::now();
  // Join keeps the UI thread blocked, so the waiting query stays unserved during the whole
  // destruction. The stop wait of 300 ms has to end it, well inside the two seconds allowed below,
  // and one thread is left running.
  std::thread([&] { renderer.reset(); }).join();  // from another thread: the stop wait runs out
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(VideoRenderDirect3D::RunningThreads(), 1);
  // Served at last, the thread ends and frees the state it shared.
  EXPECT_TRUE(PumpUntil([] { return VideoRenderDirect3D::LiveStates() == 0; }));
  EXPECT_TRUE(PumpUntil([] { return VideoRenderDirect3D::RunningThreads() == 0; }));
  // The thread that outlived its renderer still has to take the chain off the panel on its way
  // out.
  EXPECT_FALSE(panel_->HasSwapChain());
}

// --- the render module ---

// A renderer answering 7 to everything, counting calls.
class CountingRenderer : public IVideoRenderWin {
 public:
  std::int32_t Init() override { return Count(); }
  voip::VideoRenderCallback* CreateChannel(std::uint32_t, std::uint32_t, float, float, float, float) override {
    Count();
    // Points at a member, so the channel is valid as long as this renderer and needs no release.
    return &input_;
  }
  std::int32_t DeleteChannel(std::uint32_t) override { return Count(); }
  std::int32_t StartRender() override { return Count(); }
  std::int32_t StopRender() override { return Count(); }
  // A bool cannot carry the 7, so true stands for it and appears as "1" in the list of answers.
  bool SpareB() override { return Count() == 7; }
  std::int32_t SpareC(std::int32_t) override { return Count(); }
  std::int32_t SpareD(std::int32_t, std::int32_t, std::int32_t, std::uintptr_t, std::uintptr_t, bool) override {
    return Count();
  }
  std::int32_t SetBitmap(std::uint32_t, const voip::VoIPImage*, std::uint32_t, std::uintptr_t, bool) override {
    return Count();
  }
  std::int32_t ChangeWindow(void*) override { return Count(); }
  std::int32_t SetLayoutCallback(std::uint32_t, voip::VideoRenderFeedback*) override { return Count(); }
  std::int32_t Redraw() override { return Count(); }
  std::int32_t SetStreamZOrder(std::uint32_t, std::uint32_t, float, float, float, float) override { return Count(); }
  std::int32_t EnableStream(std::uint32_t, bool) override { return Count(); }
  // Fills the output with a recognisable value as well as answering 7, which lets the test tell
  // forwarded outputs from untouched ones.
  std::int32_t GetStreamZOrder(std::uint32_t, std::uint32_t* z) override {
    *z = 5;
    return Count();
  }
  std::int32_t IsStreamEnabled(std::uint32_t, bool* e) override {
    *e = true;
    return Count();
  }
  std::int32_t GetRenderSize(float* w, float* h) override {
    *w = 3;
    *h = 4;
    return Count();
  }
  int calls = 0;

 private:
  struct Input : voip::VideoRenderCallback {
    std::int32_t RenderFrame(const voip::RawVideoFrame&) override { return 0; }
  } input_;
  std::int32_t Count() {
    ++calls;
    return 7;
  }
};

// Every operation once; `expect` gives the answers as text.
std::vector<std::string> Exercise(VideoRenderWindowsImpl& module, std::uint32_t& z, bool& enabled, float& w,
                                  float& h) {
  Bitmap red(kRed);
  Feedback feedback;
  // A bool is promoted to int on the way, giving "1" or "0".
  auto s = [](auto v) { return std::to_string(v); };
  // The elements of a braced list are evaluated from left to right, so the operations run in the
  // order written and the answers line up with the expected lists.
  return {
      module.CreateChannel(1, 0, 0, 0, 1, 1) ? "channel" : "null",
      s(module.DeleteChannel(1)),
      s(module.SetStreamZOrder(1, 2, 0, 0, 0, 0)),
      s(module.EnableStream(1, true)),
      s(module.GetStreamZOrder(1, z)),
      s(module.IsStreamEnabled(1, enabled)),
      s(module.StartRender()),
      s(module.StopRender()),
      s(module.SpareB()),
      s(module.GetRenderSize(w, h)),
      s(module.SpareC(1)),
      s(module.SpareD(1, 2, 3, 4, 5, true)),
      s(module.SetBitmap(2, &red.image, 0, 0, true)),
      s(module.SetLayoutCallback(1, &feedback)),
      s(module.ChangeWindow(nullptr)),
      s(module.Redraw()),
  };
}

TEST_F(RenderFixture, TheModuleWithoutARendererAnswersItsDefaults) {
  VideoRenderWindowsImpl module(panel_, [](const auto&) { return nullptr; });
  EXPECT_EQ(module.Init(), -1);
  // The start values differ from zero to show what the module does with outputs when it has no
  // renderer: z and enabled stay as they were, while the width and height are set to 0.
  std::uint32_t z = 77;
  bool enabled = true;
  float w = 9, h = 9;
  EXPECT_EQ(Exercise(module, z, enabled, w, h),
            (std::vector<std::string>{"null", "-1", "0", "0", "0", "0", "-1", "-1", "0", "-1", "-1", "-1", "-1", "-1",
                                      "-1", "-1"}));
  EXPECT_EQ(z, 77u);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(module.SpareA(), 0);
  EXPECT_EQ(module.SpareE(1, 0, 0, 0, 0), -1);
}

TEST_F(RenderFixture, TheModuleForwardsAnswersUnchangedAndKeepsItsSparesAndPanel) {
  CountingRenderer* renderer = nullptr;
  VideoRenderWindowsImpl module(panel_, [&](const auto&) {
    auto made = std::make_unique<CountingRenderer>();
    // The module takes over the renderer; this plain pointer only lets the test read the call
    // count and is valid while the module lives.
    renderer = made.get();
    return made;
  });
  EXPECT_EQ(module.Init(), 7);
  std::uint32_t z = 0;
  bool enabled = false;
  float w = 0, h = 0;
  const auto answers = Exercise(module, z, enabled, w, h);
  EXPECT_EQ(answers, (std::vector<std::string>{"channel", "7", "7", "7", "7", "7", "7", "7", "1", "7", "7", "7", "7",
                                               "7", "7", "7"}));
  EXPECT_EQ(z, 5u);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(w, 3.0f);
  EXPECT_EQ(h, 4.0f);
  // Taken after the full round, so that the loop can show that SpareA and SpareE are answered by
  // the module itself, whatever the id, without reaching the renderer.
  const int calls = renderer->calls;
  for (std::uint32_t id : {0u, 1u, 0xFFFFFFFFu}) {
    EXPECT_EQ(module.SpareA(), 0);
    EXPECT_EQ(module.SpareE(id, 1, 2, 0.5f, 0.5f), -1);
  }
  EXPECT_EQ(renderer->calls, calls);
  EXPECT_EQ(module.Window().get(), panel_.get());
}

TEST_F(RenderFixture, TheDrawingModuleShowsAStreamInThePanel) {
  // Here the real maker is used, so a frame passes through module, renderer, render thread and
  // panel. As with the bare renderer, Init runs off the UI thread.
  auto module = DrawingRenderModuleMaker()(panel_);
  std::int32_t result = -1;
  OffUi([&] { result = module->Init(); });
  ASSERT_EQ(result, 0);
  float w = -1, h = -1;
  Feedback full;
  voip::VideoRenderCallback* input = module->CreateChannel(1, 0, 0, 0, 1, 1);
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(module->SetLayoutCallback(1, &full), 0);
  voip::RawVideoFrame frame;
  MakeFrame(frame, 32, 24, 235);
  ASSERT_EQ(input->RenderFrame(frame), 0);
  // Waits for the colour itself, because cleared pictures may arrive in the panel before the frame
  // does.
  ASSERT_TRUE(PumpUntil([&] { return Centre() == kVideoWhite; }));
  ASSERT_EQ(module->ChangeWindow(nullptr), -1);
  // The refused change must leave the module with its old panel.
  EXPECT_EQ(static_cast<VideoRenderWindowsImpl*>(module.get())->Window().get(), panel_.get());
  ASSERT_EQ(module->GetRenderSize(w, h), 0);
  EXPECT_EQ(w, 40.0f);
  EXPECT_EQ(h, 30.0f);
  // Released before the fixture's panel and driver go away, with pumping afterwards until the
  // render thread's state is freed.
  module.reset();
  EXPECT_TRUE(PumpUntil([] { return VideoRenderDirect3D::LiveStates() == 0; }));
  DumpOnFailure("module_stream");
}

}  // namespace
}  // namespace webrtc
