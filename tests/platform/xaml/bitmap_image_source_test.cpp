// An image given its picture as bytes: decoded at once, its pixels kept
// premultiplied for the window, and replaced by a later address.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/core/exception.h"
#include "platform/imaging/png_encoder.h"
#include "platform/storage/random_access_stream.h"
#include "platform/ui/core_dispatcher.h"
#include "platform/xaml/media/media.h"

namespace platform::xaml::media::imaging {
namespace {

using platform::storage::InMemoryRandomAccessStream;

// A PNG of w x h pixels, every one of them (B, G, R, A).
Ref<InMemoryRandomAccessStream> Png(std::uint32_t w, std::uint32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                                    std::uint8_t a) {
  platform::imaging::DecodedImage image;
  image.width = w;
  image.height = h;
  for (std::uint32_t i = 0; i < w * h; ++i) image.bgra.insert(image.bgra.end(), {b, g, r, a});
  auto bytes = platform::imaging::EncodePng(image);
  EXPECT_TRUE(bytes);
  return make<InMemoryRandomAccessStream>(bytes ? *bytes : std::vector<std::uint8_t>{});
}

TEST(BitmapImageSourceTest, ThePictureIsDecodedAtOnceAndKeptPremultiplied) {
  auto image = make<BitmapImage>();
  int opened = 0, failed = 0;
  image->ImageOpened.add([&](auto, auto) { ++opened; });
  image->ImageFailed.add([&](auto, auto) { ++failed; });
  auto stream = Png(3, 2, 200, 100, 50, 128);
  stream->Seek(5);  // read from its start whatever its position
  image->SetSource(stream);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(image->PixelWidth(), 3);
  EXPECT_EQ(image->PixelHeight(), 2);
  EXPECT_EQ(stream->Position(), 5u);
  const auto& px = image->SourcePixels();
  ASSERT_EQ(px.size(), 3u * 2u * 4u);
  // 200 * 128 / 255, 100 * 128 / 255, 50 * 128 / 255, rounded.
  EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.begin() + 4), (std::vector<std::uint8_t>{100, 50, 25, 128}));
  EXPECT_TRUE(image->UriSource().IsEmpty());

  // An opaque picture keeps its colours; a second source replaces the first.
  image->SetSource(Png(1, 1, 1, 2, 3, 255));
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(image->SourcePixels(), (std::vector<std::uint8_t>{1, 2, 3, 255}));
  EXPECT_EQ(image->PixelWidth(), 1);
}

TEST(BitmapImageSourceTest, UnreadableBytesThrowAndLeaveTheImageAsItWas) {
  auto image = make<BitmapImage>();
  image->SetSource(Png(2, 2, 0, 0, 255, 255));
  int opened = 0, failed = 0;
  image->ImageOpened.add([&](auto, auto) { ++opened; });
  image->ImageFailed.add([&](auto, auto) { ++failed; });
  auto cut = Png(4, 4, 1, 1, 1, 255)->ReadAll();
  cut.resize(cut.size() / 2);
  const std::vector<std::vector<std::uint8_t>> bad = {
      {}, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}, cut, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}};
  for (const auto& bytes : bad) {
    EXPECT_THROW(image->SetSource(make<InMemoryRandomAccessStream>(bytes)), FailureException);
  }
  EXPECT_THROW(image->SetSource(nullptr), NullReferenceException);
  EXPECT_EQ(opened + failed, 0);
  EXPECT_EQ(image->PixelWidth(), 2);
  EXPECT_EQ(image->SourcePixels().size(), 2u * 2u * 4u);
}

TEST(BitmapImageSourceTest, AnAddressReplacesThePictureAndAPictureDropsAPendingLoad) {
  auto dispatcher = ui::CoreDispatcher::Create();
  auto image = make<BitmapImage>();
  image->SetSource(Png(2, 2, 0, 0, 255, 255));
  image->UriSource(u"ms-appx:///Assets/none.png");
  EXPECT_TRUE(image->SourcePixels().empty());
  dispatcher->RunUntilIdle();

  // A load still pending when a picture arrives reports nothing.
  auto late = make<BitmapImage>();
  int opened = 0, failed = 0;
  late->ImageOpened.add([&](auto, auto) { ++opened; });
  late->ImageFailed.add([&](auto, auto) { ++failed; });
  late->UriSource(u"ms-appx:///Assets/none.png");
  late->SetSource(Png(5, 1, 9, 9, 9, 255));
  dispatcher->RunUntilIdle();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(late->PixelWidth(), 5);
  EXPECT_FALSE(late->SourcePixels().empty());
}

}  // namespace
}  // namespace platform::xaml::media::imaging
