// A video call drawn into a headless panel: A's synthetic camera goes to B
// over two engines joined on loopback, and B's remote renderer draws through
// the drawing render module, fitted, with a local preview child over it
// where its rectangle says (drawn_call_support.h). A failed check dumps the
// picture as drawn_call.png.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "platform/imaging/png_encoder.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/vexa/call/video/drawn_call_support.h"

namespace voip {
namespace {

using namespace std::chrono_literals;
using namespace drawn_call;
using platform::xaml::controls::SwapChainBackgroundPanel;

class DrawnCall : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.SetWindowSize(kWindowW, kWindowH);
    call_.Setup();
  }
  void TearDown() override {
    DumpOnFailure("drawn_call");
    call_.End();
  }

  void PumpOnce() {
    if (!driver_.Dispatcher()->RunOne()) std::this_thread::sleep_for(1ms);
    driver_.RunIdle();
  }
  Colour Shown(int x, int y) const {
    const auto& p = panel_->Picture();
    if (!p || x < 0 || y < 0 || std::uint32_t(x) >= p->width || std::uint32_t(y) >= p->height) return {-1, -1, -1};
    const std::uint8_t* px = p->bgra.data() + (std::size_t(y) * p->width + x) * 4;
    return {px[2], px[1], px[0]};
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
  Call call_{panel_, [this] { PumpOnce(); }};
};

TEST_F(DrawnCall, TheRemoteCardIsFittedWithThePreviewOnTop) {
  auto shown = [this](int x, int y) { return Shown(x, y); };
  std::shared_ptr<const platform::draw::Picture> last;
  call_.RunUntilTheLastCardStays(shown, [&] {
    const bool same = last && panel_->Picture() && last->bgra == panel_->Picture()->bgra;
    last = panel_->Picture();
    return same;
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(last);
  ASSERT_EQ(last->width, std::uint32_t(kWindowW));
  ASSERT_EQ(last->height, std::uint32_t(kWindowH));
  call_.CheckPicture(shown);
}

}  // namespace
}  // namespace voip
