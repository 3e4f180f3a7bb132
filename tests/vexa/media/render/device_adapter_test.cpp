/*
 * Drives the Direct3D device adapter against a simulated XAML window and panel, from Init through
 * resizing, clearing and presenting to destruction. The test thread plays the UI thread, so
 * anything queued for the UI, such as a size query or a presented picture, moves on only when the
 * test runs the dispatcher. Reference counts and a weak pointer show who still holds the panel and
 * the swap chain.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "ui_pump.h"
#include "vexa/media/render/d3d11_device_adapter.h"

namespace webrtc {
namespace {

namespace draw = platform::draw;
using platform::xaml::controls::SwapChainBackgroundPanel;

class DeviceAdapterTest : public ::testing::Test {
 protected:
  // Runs `work` on the render thread while this thread, the UI thread, keeps
  // its dispatcher going.
  void OnRenderThread(const std::function<void()>& work) { vexa_render_test::OffUi(driver_, work); }
  // Needs a picture in the panel already. Rows are packed without padding at four bytes a pixel:
  // in a picture 64 wide, pixel (20, 30) starts at (30 * 64 + 20) * 4 = 7760.
  const std::uint8_t* ShownPixel(std::uint32_t x, std::uint32_t y) const {
    return panel_->Picture()->bgra.data() + (std::size_t(y) * panel_->Picture()->width + x) * 4;
  }

  // Declared before the panel, so it is destroyed after it.
  platform::xaml::testing::XamlTestDriver driver_;
  platform::Ref<SwapChainBackgroundPanel> panel_ = platform::make<SwapChainBackgroundPanel>();
};

TEST_F(DeviceAdapterTest, InitWithoutPanelFailsAndCreatesNothing) {
  D3D11DeviceAdapter adapter;
  EXPECT_EQ(adapter.Init(nullptr, nullptr), -1);
  EXPECT_EQ(adapter.device(), nullptr);
  EXPECT_EQ(adapter.swapChain(), nullptr);
  EXPECT_EQ(adapter.vertexBuffer(), nullptr);
}

TEST_F(DeviceAdapterTest, InitFailsWhenTheDeviceCannotBeMadeOrThePanelTakesNoChain) {
  {
    D3D11DeviceAdapter adapter;
    // Armed just before Init, so that this adapter's device is the one that fails. The second half
    // of the test then fails for another reason: a Grid is a XAML element that takes no swap
    // chain.
    draw::Device::FailNextCreate();
    EXPECT_EQ(adapter.Init(panel_, nullptr), -1);
    EXPECT_FALSE(panel_->HasSwapChain());
  }
  D3D11DeviceAdapter adapter;
  auto not_a_panel = platform::make<platform::xaml::controls::Grid>();
  EXPECT_EQ(adapter.Init(not_a_panel, nullptr), -1);
}

TEST_F(DeviceAdapterTest, InitAttachesAChainOfTheWindowSizeAndKeepsOneReference) {
  D3D11DeviceAdapter adapter;
  // Taken before Init, so the adapter's own reference shows as one more. The second Init must not
  // leave two behind.
  const int refs = panel_->RefCount();
  ASSERT_EQ(adapter.Init(panel_, nullptr), 0);
  EXPECT_EQ(panel_->RefCount(), refs + 1);
  EXPECT_TRUE(panel_->HasSwapChain());
  EXPECT_EQ(adapter.vertexBuffer()->Size(), 80u);
  EXPECT_EQ(adapter.swapChain()->BufferCount(), 2u);
  EXPECT_EQ(adapter.swapChain()->GetBuffer(0)->Width(), 1366u);
  EXPECT_EQ(adapter.swapChain()->GetBuffer(0)->Height(), 768u);
  ASSERT_EQ(adapter.Init(panel_, nullptr), 0);
  EXPECT_EQ(panel_->RefCount(), refs + 1);
}

TEST_F(DeviceAdapterTest, ResizeKeepsTheChainAndMatchesTheViewport) {
  D3D11DeviceAdapter adapter;
  ASSERT_EQ(adapter.Init(panel_, nullptr), 0);
  const auto chain = adapter.swapChain();
  driver_.SetWindowSize(800, 600);
  ASSERT_EQ(adapter.ResizeSwapChain(), 0);
  EXPECT_EQ(adapter.swapChain(), chain);
  // Looking at the width of one buffer and the height of the other covers both buffers of the
  // chain.
  EXPECT_EQ(chain->GetBuffer(0)->Width(), 800u);
  EXPECT_EQ(chain->GetBuffer(1)->Height(), 600u);
  const draw::Viewport& vp = adapter.device()->ImmediateContext().GetViewport();
  EXPECT_EQ(vp.width, 800.0f);
  EXPECT_EQ(vp.height, 600.0f);
  EXPECT_EQ(vp.x, 0.0f);
  EXPECT_EQ(vp.max_depth, 1.0f);
}

// Rounding would give 1367 x 768 here; the expected 1366 x 767 drops the fractions.
TEST_F(DeviceAdapterTest, FractionalBoundsAreTruncated) {
  D3D11DeviceAdapter adapter;
  ASSERT_EQ(adapter.Init(panel_, nullptr), 0);
  driver_.SetWindowSize(1366.6, 767.9);
  std::int32_t w = -1, h = -1;
  ASSERT_EQ(adapter.GetWindowSize(&w, &h), 0);
  EXPECT_EQ(w, 1366);
  EXPECT_EQ(h, 767);
  // The same through the UI thread's queue from the render thread.
  w = h = -1;
  OnRenderThread([&] { EXPECT_EQ(adapter.GetWindowSize(&w, &h), 0); });
  EXPECT_EQ(w, 1366);
  EXPECT_EQ(h, 767);
}

// The query from the other thread cannot be served while this thread sits in join. After the bound
// of two seconds the adapter answers 0 with the last size it knew, 1366 x 768, although the window
// is already 640 x 480. Once the queue runs again, a new query gets the new size.
TEST_F(DeviceAdapterTest, AStalledUiThreadCostsTheRenderThreadOnlyTheBound) {
  D3D11DeviceAdapter adapter;
  ASSERT_EQ(adapter.Init(panel_, nullptr), 0);  // size 1366 x 768 known
  adapter.SetWindowSizeWaitBound(std::chrono::milliseconds(2000));
  driver_.Window()->SetSizeForTest(640, 480);
  std::int32_t w = 0, h = 0, result = -1;
  // This thread, the UI thread, does not run its queue meanwhile.
  std::thread([&] { result = adapter.GetWindowSize(&w, &h); }).join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(w, 1366);
  EXPECT_EQ(h, 768);
  driver_.RunIdle();  // the late query runs harmlessly
  OnRenderThread([&] { result = adapter.GetWindowSize(&w, &h); });
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

TEST_F(DeviceAdapterTest, AFailedQueryLeavesTheOutputsAlone) {
  D3D11DeviceAdapter fresh;  // no panel: nothing to ask
  std::int32_t w = 7, h = 9;
  // The start values 7 and 9 would show any write made on the failing path.
  EXPECT_NE(fresh.GetWindowSize(&w, &h), 0);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 9);
}

TEST_F(DeviceAdapterTest, AClearedFramePresentsTheGreyToThePanel) {
  D3D11DeviceAdapter adapter;
  // Set before Init, which sizes the chain from the window.
  driver_.SetWindowSize(64, 48);
  ASSERT_EQ(adapter.Init(panel_, nullptr), 0);
  EXPECT_EQ(adapter.IsRenderingSuspended(), 0);
  EXPECT_EQ(adapter.IsContentLost(), 0);
  ASSERT_EQ(adapter.BeginDraw(), 0);
  ASSERT_EQ(adapter.Present(), 0);
  // The presented picture reaches the panel through the UI queue, so the queue must run before the
  // pixels are read.
  driver_.RunIdle();
  ASSERT_NE(panel_->Picture(), nullptr);
  EXPECT_EQ(panel_->Picture()->width, 64u);
  for (const auto& [x, y] : {std::pair{0u, 0u}, {63u, 47u}, {20u, 30u}}) {
    const std::uint8_t* p = ShownPixel(x, y);
    EXPECT_EQ(p[0], 18);
    EXPECT_EQ(p[1], 18);
    EXPECT_EQ(p[2], 18);
    EXPECT_EQ(p[3], 255);
  }
  // A failed present answers 1, not the -1 that a failed Init gives.
  adapter.swapChain()->FailPresents(true);
  EXPECT_EQ(adapter.Present(), 1);
}

TEST_F(DeviceAdapterTest, DeletingTheAdapterDetachesTheChainFirst) {
  auto adapter = std::make_unique<D3D11DeviceAdapter>();
  ASSERT_EQ(adapter->Init(panel_, nullptr), 0);
  const int refs = panel_->RefCount();
  // A weak pointer does not keep the chain alive, so its expiry after the reset proves that
  // neither adapter nor panel still holds it.
  std::weak_ptr<draw::SwapChain> chain = adapter->swapChain();
  adapter->BeginDraw();
  adapter->Present();
  driver_.RunIdle();
  ASSERT_NE(panel_->Picture(), nullptr);
  adapter.reset();
  EXPECT_FALSE(panel_->HasSwapChain());
  EXPECT_EQ(panel_->Picture(), nullptr);
  EXPECT_TRUE(chain.expired());
  EXPECT_EQ(panel_->RefCount(), refs - 1);
}

}  // namespace
}  // namespace webrtc
