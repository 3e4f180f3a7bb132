// A video call drawn into a panel: A's synthetic camera goes to B over two
// engines joined on loopback, and B's remote renderer draws through the
// drawing render module into a headless swap-chain panel, fitted, with a
// local preview child over it where its rectangle says.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/imaging/png_encoder.h"
#include "platform/media/draw/shaders.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/vexa/call/video/video_test_support.h"
#include "vexa/call/video_render.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/media/render/video_render_d3d.h"
#include "vexa/media/render/video_render_windows_impl.h"
#include "vexa/media/video/picture_functions.h"
#include "vexa/media/video/synthetic_camera.h"

namespace voip {
namespace {

using namespace std::chrono_literals;
using platform::xaml::controls::SwapChainBackgroundPanel;
using video_test::LoopTransport;
using video_test::WaitFor;
using Colour = std::array<int, 3>;  // R, G, B

// The window is wider than the 4:3 card: fitted, the card fills the height
// and leaves bars of the cleared grey at the sides.
constexpr int kWindowW = 400, kWindowH = 240;
constexpr int kCardW = 320, kCardH = 240;
constexpr int kBarW = (kWindowW - kCardW) / 2;
// The preview's rectangle: 80 x 60 pixels at (280, 144); its 4:3 frames fill it.
constexpr float kPreview[4] = {0.7f, 0.6f, 0.9f, 0.85f};
constexpr int kPreviewX0 = 280, kPreviewY0 = 144, kPreviewX1 = 360, kPreviewY1 = 204;
// The sampled block at the picture's centre.
constexpr int kBlock = 16;

// The centre blocks of the last frames A's camera captured.
class CapturedCentres : public ViEFrameCallback {
 public:
  struct Block {
    std::uint8_t y[kBlock][kBlock];
    std::uint8_t u[kBlock / 2][kBlock / 2];
    std::uint8_t v[kBlock / 2][kBlock / 2];
  };
  void DeliverFrame(RawVideoFrame& frame) override {
    if (frame.width != kCardW || frame.height != kCardH || frame.length < I420Size(kCardW, kCardH)) return;
    Block b{};
    const int x0 = kCardW / 2 - kBlock / 2, y0 = kCardH / 2 - kBlock / 2;
    const std::uint8_t* u = frame.buffer + kCardW * kCardH;
    const std::uint8_t* v = u + (kCardW / 2) * (kCardH / 2);
    for (int r = 0; r < kBlock; ++r)
      for (int c = 0; c < kBlock; ++c) b.y[r][c] = frame.buffer[(y0 + r) * kCardW + x0 + c];
    for (int r = 0; r < kBlock / 2; ++r)
      for (int c = 0; c < kBlock / 2; ++c) {
        b.u[r][c] = u[(y0 / 2 + r) * (kCardW / 2) + x0 / 2 + c];
        b.v[r][c] = v[(y0 / 2 + r) * (kCardW / 2) + x0 / 2 + c];
      }
    std::lock_guard<std::mutex> guard(lock_);
    ++count_;
    blocks_.push_back(b);
    if (blocks_.size() > 60) blocks_.pop_front();
  }
  std::deque<Block> Blocks() {
    std::lock_guard<std::mutex> guard(lock_);
    return blocks_;
  }
  int Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
  }

 private:
  std::mutex lock_;
  std::deque<Block> blocks_;
  int count_ = 0;
};

Colour Convert(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  const auto c = platform::draw::I420PixelShader(y / 255.0f, u / 255.0f, v / 255.0f);
  return {platform::draw::ToUnorm8(c.r), platform::draw::ToUnorm8(c.g), platform::draw::ToUnorm8(c.b)};
}

class DrawnCall : public ::testing::Test {
 protected:
  void SetUp() override {
    SyntheticCameraScript::Reset();
    previousMaker_ = SetRenderModuleMaker(webrtc::DrawingRenderModuleMaker());
    webrtc::SetRenderWaitBound(2000ms);
    driver_.SetWindowSize(kWindowW, kWindowH);
    // The module's device asks the UI thread for the window: made elsewhere.
    OffUi([&] { remote_ = VoIP_VideoRender::Create(panel_); });
    ASSERT_NE(remote_, nullptr);
    IVoIP_VideoRender* child = nullptr;
    ASSERT_EQ(remote_->CreateChild(&child), 0);
    preview_ = child;
    remote_->SetRect(0, 0, 1, 1);
    preview_->SetRect(kPreview[0], kPreview[1], kPreview[2], kPreview[3]);
    remote_->Start();
    preview_->Start();

    a_ = std::make_unique<ViEWrap>(vie::CreateVideoEngine());
    b_ = std::make_unique<ViEWrap>(vie::CreateVideoEngine());
    ASSERT_EQ(a_->CreateChannel(&aChannel_, &toB_, nullptr), 0);
    ASSERT_EQ(b_->CreateChannel(&bChannel_, &toA_, dynamic_cast<ViEFrameCallback*>(remote_)), 0);
    toB_.Join(b_.get(), bChannel_);
    toA_.Join(a_.get(), aChannel_);
    ASSERT_EQ(a_->SetSendCodec(aChannel_, "VP8", kCardW, kCardH, -6, 20), 0);
    ASSERT_EQ(b_->Engine()->Base()->StartReceive(bChannel_), 0);
    ASSERT_EQ(a_->Engine()->Base()->StartReceive(aChannel_), 0);
    a_->AddPreview(&captured_);
  }

  void TearDown() override {
    DumpOnFailure("drawn_call");
    if (a_) a_->RemovePreview(&captured_);
    a_.reset();
    b_.reset();
    if (preview_ != nullptr) preview_->Release(true);
    if (remote_ != nullptr) remote_->Release(true);
    // The renderer's state ends on its own thread; the UI thread keeps going meanwhile.
    PumpUntil([] { return webrtc::VideoRenderDirect3D::LiveStates() == 0; });
    webrtc::SetRenderWaitBound(std::nullopt);
    SetRenderModuleMaker(previousMaker_);
  }

  void OffUi(const std::function<void()>& work) {
    bool done = false;
    std::mutex m;
    std::thread other([&] {
      work();
      std::lock_guard<std::mutex> guard(m);
      done = true;
    });
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(m);
        if (done) break;
      }
      if (!driver_.Dispatcher()->RunOne()) std::this_thread::yield();
    }
    other.join();
    driver_.RunIdle();
  }
  bool PumpUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound = 20s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!driver_.Dispatcher()->RunOne()) std::this_thread::sleep_for(1ms);
    }
    driver_.RunIdle();
    return true;
  }
  void PumpFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, span + 1s);
  }

  Colour Shown(int x, int y) const {
    const auto& p = panel_->Picture();
    if (!p || x < 0 || y < 0 || std::uint32_t(x) >= p->width || std::uint32_t(y) >= p->height) return {-1, -1, -1};
    const std::uint8_t* px = p->bgra.data() + (std::size_t(y) * p->width + x) * 4;
    return {px[2], px[1], px[0]};
  }
  // Mean absolute difference per channel between the drawn centre block and
  // the conversion of a captured one (chroma of the texel's own sample).
  double Difference(const CapturedCentres::Block& b) const {
    const int x0 = kBarW + kCardW / 2 - kBlock / 2, y0 = kCardH / 2 - kBlock / 2;
    double sum = 0;
    for (int r = 0; r < kBlock; ++r)
      for (int c = 0; c < kBlock; ++c) {
        const Colour want = Convert(b.y[r][c], b.u[r / 2][c / 2], b.v[r / 2][c / 2]);
        const Colour got = Shown(x0 + c, y0 + r);
        for (int i = 0; i < 3; ++i) sum += std::abs(want[i] - got[i]);
      }
    return sum / (kBlock * kBlock * 3);
  }
  void DumpOnFailure(const std::string& name) {
    if (!::testing::Test::HasFailure() || !panel_->Picture()) return;
    const auto& p = panel_->Picture();
    const auto png = platform::imaging::EncodePng({p->width, p->height, p->bgra});
    if (!png) return;
    const std::string path = name + ".png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    std::cerr << "picture dumped to " << path << "\n";
  }

  platform::xaml::testing::XamlTestDriver driver_;
  platform::Ref<SwapChainBackgroundPanel> panel_ = platform::make<SwapChainBackgroundPanel>();
  RenderModuleMaker previousMaker_;
  VoIP_VideoRender* remote_ = nullptr;
  IVoIP_VideoRender* preview_ = nullptr;
  std::unique_ptr<ViEWrap> a_, b_;
  LoopTransport toB_, toA_;
  int aChannel_ = -1, bChannel_ = -1;
  CapturedCentres captured_;
};

TEST_F(DrawnCall, TheRemoteCardIsFittedWithThePreviewOnTop) {
  // The preview: a flat red picture of 64 x 48 (what the conversion makes
  // of Y 81, U 90, V 240).
  std::vector<std::uint8_t> red(I420Size(64, 48));
  std::fill(red.begin(), red.begin() + 64 * 48, std::uint8_t(81));
  std::fill(red.begin() + 64 * 48, red.begin() + 64 * 48 * 5 / 4, std::uint8_t(90));
  std::fill(red.begin() + 64 * 48 * 5 / 4, red.end(), std::uint8_t(240));
  ASSERT_EQ(preview_->PutFrame(red.data(), static_cast<int>(red.size()), 64, 48, 0, 0), 0);

  ASSERT_EQ(a_->Engine()->Base()->StartSend(aChannel_), 0);
  ASSERT_EQ(a_->SetVideoDevice(kSyntheticCameraId), 0);
  ASSERT_EQ(a_->StartCapture(), 0);
  ASSERT_EQ(a_->Engine()->Capture()->ConnectCaptureDevice(a_->CaptureId(), aChannel_), 0);
  // A second of the call with the card shown, then the camera stops: the
  // last picture stays.
  const Colour grey = {18, 18, 18};
  ASSERT_TRUE(PumpUntil([&] { return captured_.Count() >= 30 && Shown(kWindowW / 2, kWindowH / 2)[0] >= 0 &&
                                     Shown(kWindowW / 2, kWindowH / 2) != grey; },
                        60s))
      << "captured " << captured_.Count();
  a_->StopCapture();
  std::shared_ptr<const platform::draw::Picture> last;
  ASSERT_TRUE(PumpUntil(
      [&] {
        PumpFor(300ms);
        const bool same = last && panel_->Picture() && last->bgra == panel_->Picture()->bgra;
        last = panel_->Picture();
        return same;
      },
      20s))
      << "the picture did not settle";
  ASSERT_TRUE(last);
  ASSERT_EQ(last->width, std::uint32_t(kWindowW));
  ASSERT_EQ(last->height, std::uint32_t(kWindowH));

  // Fitted: grey bars at the sides, the card between them.
  for (int y : {2, kWindowH / 2, kWindowH - 3}) {
    EXPECT_EQ(Shown(kBarW - 3, y), grey) << y;
    EXPECT_EQ(Shown(kWindowW - kBarW + 2, y), grey) << y;
    EXPECT_NE(Shown(kBarW + 3, y), grey) << y;
  }
  // The centre is one of the last cards A's camera made, as converted.
  const auto blocks = captured_.Blocks();
  ASSERT_FALSE(blocks.empty());
  double best = 1e9;
  for (const auto& b : blocks) best = std::min(best, Difference(b));
  EXPECT_LT(best, 8.0);

  // The preview is drawn over the remote picture, filling its rectangle.
  const Colour drawnRed = Convert(81, 90, 240);
  ASSERT_EQ(drawnRed, (Colour{255, 0, 0}));
  for (int y = kPreviewY0 + 2; y < kPreviewY1 - 2; y += 3)
    for (int x = kPreviewX0 + 2; x < kPreviewX1 - 2; x += 3) ASSERT_EQ(Shown(x, y), drawnRed) << x << "," << y;
  for (auto [x, y] : std::vector<std::pair<int, int>>{{kPreviewX0 - 3, (kPreviewY0 + kPreviewY1) / 2},
                                                      {kPreviewX1 + 2, (kPreviewY0 + kPreviewY1) / 2},
                                                      {(kPreviewX0 + kPreviewX1) / 2, kPreviewY0 - 3},
                                                      {(kPreviewX0 + kPreviewX1) / 2, kPreviewY1 + 2}})
    EXPECT_NE(Shown(x, y), drawnRed) << x << "," << y;
}

}  // namespace
}  // namespace voip
