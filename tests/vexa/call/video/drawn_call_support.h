// A one-way video call drawn into a swap-chain panel, shared by the headless
// check and the real window's: A's synthetic camera goes to B over two
// engines joined on loopback; B's remote renderer draws through the drawing
// render module into the panel, with a local preview child over it. The
// caller's UI thread is pumped by the `pump` it hands over (one step of the
// UI loop), the drawn picture read through `shown`.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/draw/shaders.h"
#include "platform/xaml/controls/panels.h"
#include "tests/vexa/call/video/video_test_support.h"
#include "vexa/call/video_render.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/media/render/video_render_d3d.h"
#include "vexa/media/render/video_render_windows_impl.h"
#include "vexa/media/video/picture_functions.h"
#include "vexa/media/video/synthetic_camera.h"

namespace voip::drawn_call {

using Colour = std::array<int, 3>;  // R, G, B
inline constexpr Colour kGrey = {18, 18, 18};  // the cleared target

// The window is wider than the 4:3 card: fitted, the card fills the height
// and leaves bars of the cleared grey at the sides.
inline constexpr int kWindowW = 400, kWindowH = 240;
inline constexpr int kCardW = 320, kCardH = 240;
inline constexpr int kBarW = (kWindowW - kCardW) / 2;
// The preview's rectangle: 80 x 60 pixels at (280, 144); its 4:3 frames fill it.
inline constexpr float kPreview[4] = {0.7f, 0.6f, 0.9f, 0.85f};
inline constexpr int kPreviewX0 = 280, kPreviewY0 = 144, kPreviewX1 = 360, kPreviewY1 = 204;
// The compared block at the picture's centre.
inline constexpr int kBlock = 16;

inline Colour Convert(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  const auto c = platform::draw::I420PixelShader(y / 255.0f, u / 255.0f, v / 255.0f);
  return {platform::draw::ToUnorm8(c.r), platform::draw::ToUnorm8(c.g), platform::draw::ToUnorm8(c.b)};
}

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

class Call {
 public:
  using Pump = std::function<void()>;
  using Shown = std::function<Colour(int x, int y)>;

  Call(platform::Ref<platform::xaml::controls::SwapChainBackgroundPanel> panel, Pump pump)
      : panel_(std::move(panel)), pump_(std::move(pump)) {}
  ~Call() { End(); }

  // Renderers on the panel (the device asks the UI thread for the window:
  // made on another thread while the UI thread is pumped), then both engines.
  void Setup() {
    SyntheticCameraScript::Reset();
    previousMaker_ = SetRenderModuleMaker(webrtc::DrawingRenderModuleMaker());
    webrtc::SetRenderWaitBound(std::chrono::milliseconds(2000));
    made_ = true;
    std::mutex m;
    bool done = false;
    std::thread other([&] {
      VoIP_VideoRender* made = VoIP_VideoRender::Create(panel_);
      std::lock_guard<std::mutex> guard(m);
      remote_ = made;
      done = true;
    });
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(m);
        if (done) break;
      }
      pump_();
    }
    other.join();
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

  // The preview gets a flat red 64 x 48 picture (what the conversion makes
  // of Y 81, U 90, V 240); A's camera sends for a second with the card
  // shown, then stops, and the pump runs until the drawn picture settles.
  void RunUntilTheLastCardStays(const Shown& shown, const std::function<bool()>& samePictureAsBefore) {
    std::vector<std::uint8_t> red(I420Size(64, 48));
    std::fill(red.begin(), red.begin() + 64 * 48, std::uint8_t(81));
    std::fill(red.begin() + 64 * 48, red.begin() + 64 * 48 * 5 / 4, std::uint8_t(90));
    std::fill(red.begin() + 64 * 48 * 5 / 4, red.end(), std::uint8_t(240));
    ASSERT_EQ(preview_->PutFrame(red.data(), static_cast<int>(red.size()), 64, 48, 0, 0), 0);

    ASSERT_EQ(a_->Engine()->Base()->StartSend(aChannel_), 0);
    ASSERT_EQ(a_->SetVideoDevice(kSyntheticCameraId), 0);
    ASSERT_EQ(a_->StartCapture(), 0);
    ASSERT_EQ(a_->Engine()->Capture()->ConnectCaptureDevice(a_->CaptureId(), aChannel_), 0);
    ASSERT_TRUE(PumpUntil(
        [&] {
          const Colour centre = shown(kWindowW / 2, kWindowH / 2);
          return captured_.Count() >= 30 && centre[0] >= 0 && centre != kGrey;
        },
        std::chrono::seconds(60)))
        << "captured " << captured_.Count();
    a_->StopCapture();
    ASSERT_TRUE(PumpUntil(
        [&] {
          PumpFor(std::chrono::milliseconds(300));
          return samePictureAsBefore();
        },
        std::chrono::seconds(20)))
        << "the picture did not settle";
  }

  // The picture: fitted (grey bars at the sides, the card between them), its
  // centre one of the last cards A's camera made as converted, the preview
  // over it filling its rectangle.
  void CheckPicture(const Shown& shown) {
    for (int y : {2, kWindowH / 2, kWindowH - 3}) {
      EXPECT_EQ(shown(kBarW - 3, y), kGrey) << y;
      EXPECT_EQ(shown(kWindowW - kBarW + 2, y), kGrey) << y;
      EXPECT_NE(shown(kBarW + 3, y), kGrey) << y;
    }
    std::vector<Colour> centre;
    const int x0 = kBarW + kCardW / 2 - kBlock / 2, y0 = kCardH / 2 - kBlock / 2;
    for (int r = 0; r < kBlock; ++r)
      for (int c = 0; c < kBlock; ++c) centre.push_back(shown(x0 + c, y0 + r));
    const auto blocks = captured_.Blocks();
    ASSERT_FALSE(blocks.empty());
    double best = 1e9;
    for (const auto& b : blocks) {
      double sum = 0;
      for (int r = 0; r < kBlock; ++r)
        for (int c = 0; c < kBlock; ++c) {
          const Colour want = Convert(b.y[r][c], b.u[r / 2][c / 2], b.v[r / 2][c / 2]);
          for (int i = 0; i < 3; ++i) sum += std::abs(want[i] - centre[std::size_t(r * kBlock + c)][std::size_t(i)]);
        }
      best = std::min(best, sum / (kBlock * kBlock * 3));
    }
    EXPECT_LT(best, 8.0) << "mean difference per channel from the nearest card";

    const Colour red = Convert(81, 90, 240);
    ASSERT_EQ(red, (Colour{255, 0, 0}));
    for (int y = kPreviewY0 + 2; y < kPreviewY1 - 2; y += 3)
      for (int x = kPreviewX0 + 2; x < kPreviewX1 - 2; x += 3) ASSERT_EQ(shown(x, y), red) << x << "," << y;
    const int mx = (kPreviewX0 + kPreviewX1) / 2, my = (kPreviewY0 + kPreviewY1) / 2;
    for (auto [x, y] : std::vector<std::pair<int, int>>{
             {kPreviewX0 - 3, my}, {kPreviewX1 + 2, my}, {mx, kPreviewY0 - 3}, {mx, kPreviewY1 + 2}})
      EXPECT_NE(shown(x, y), red) << x << "," << y;
  }

  // Engines first (no frame reaches a renderer after), then the renderers;
  // their state ends on the render thread while the UI thread is pumped.
  void End() {
    if (!made_) return;
    made_ = false;
    if (a_) a_->RemovePreview(&captured_);
    a_.reset();
    b_.reset();
    if (preview_ != nullptr) preview_->Release(true);
    if (remote_ != nullptr) remote_->Release(true);
    preview_ = nullptr;
    remote_ = nullptr;
    EXPECT_TRUE(PumpUntil([] { return webrtc::VideoRenderDirect3D::LiveStates() == 0; }, std::chrono::seconds(20)));
    webrtc::SetRenderWaitBound(std::nullopt);
    SetRenderModuleMaker(previousMaker_);
  }

  bool PumpUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > end) return false;
      pump_();
    }
    return true;
  }
  void PumpFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) pump_();
  }

 private:
  platform::Ref<platform::xaml::controls::SwapChainBackgroundPanel> panel_;
  Pump pump_;
  bool made_ = false;
  RenderModuleMaker previousMaker_;
  VoIP_VideoRender* remote_ = nullptr;
  IVoIP_VideoRender* preview_ = nullptr;
  std::unique_ptr<ViEWrap> a_, b_;
  video_test::LoopTransport toB_, toA_;
  int aChannel_ = -1, bChannel_ = -1;
  CapturedCentres captured_;
};

}  // namespace voip::drawn_call
