#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/media/draw/device.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace platform::xaml::controls {
namespace {

namespace draw = ::platform::draw;

std::shared_ptr<draw::SwapChain> ChainOf(std::uint8_t shade) {
  auto chain = std::make_shared<draw::SwapChain>(3, 2, 2);
  auto back = chain->GetBuffer(0);
  for (std::uint32_t y = 0; y < 2; ++y) std::memset(back->Row(y), shade, 3 * 4);
  return chain;
}

TEST(SwapChainPanel, KeepsTheLatestPresentedPictureOfTheAttachedChain) {
  testing::XamlTestDriver driver;
  auto panel = make<SwapChainBackgroundPanel>();
  auto chain = ChainOf(7);
  ASSERT_EQ(panel->SetSwapChain(chain), draw::kOk);
  EXPECT_TRUE(panel->HasSwapChain());
  std::thread([&] { EXPECT_EQ(chain->Present(1), draw::kOk); }).join();
  EXPECT_EQ(panel->Picture(), nullptr);  // arrives on the UI thread
  driver.RunIdle();
  ASSERT_NE(panel->Picture(), nullptr);
  EXPECT_EQ(panel->Picture()->width, 3u);
  EXPECT_EQ(panel->Picture()->height, 2u);
  EXPECT_EQ(panel->Picture()->bgra, std::vector<std::uint8_t>(24, 7));
  EXPECT_EQ(panel->PicturesReceived(), 1u);

  // Detaching drops the picture; the old chain's presents go nowhere.
  ASSERT_EQ(panel->SetSwapChain(nullptr), draw::kOk);
  EXPECT_FALSE(panel->HasSwapChain());
  EXPECT_EQ(panel->Picture(), nullptr);
  chain->Present(1);
  driver.RunIdle();
  EXPECT_EQ(panel->Picture(), nullptr);
  EXPECT_EQ(panel->PicturesReceived(), 1u);
}

TEST(SwapChainPanel, APictureOfAReplacedChainStillInFlightIsNotShown) {
  testing::XamlTestDriver driver;
  auto panel = make<SwapChainBackgroundPanel>();
  auto first = ChainOf(1), second = ChainOf(2);
  panel->SetSwapChain(first);
  first->Present(1);
  panel->SetSwapChain(second);
  driver.RunIdle();
  EXPECT_EQ(panel->Picture(), nullptr);
  second->Present(1);
  driver.RunIdle();
  ASSERT_NE(panel->Picture(), nullptr);
  EXPECT_EQ(panel->Picture()->bgra[0], 2);
}

TEST(SwapChainPanel, APanelGoneBeforeItsPictureArrivesIsSafe) {
  testing::XamlTestDriver driver;
  auto chain = ChainOf(3);
  {
    auto panel = make<SwapChainBackgroundPanel>();
    panel->SetSwapChain(chain);
    chain->Present(1);
  }
  driver.RunIdle();
  EXPECT_EQ(chain->Present(1), draw::kOk);  // no presenter left
}

}  // namespace
}  // namespace platform::xaml::controls
