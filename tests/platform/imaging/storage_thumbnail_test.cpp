// Thumbnails of stored files: pictures scaled into a PNG, other files none.
#include "platform/imaging/storage_thumbnail.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/exception.h"
#include "platform/imaging/png_encoder.h"
#include "tests/support/temp_folder.h"

namespace storage_thumbnail_test {
namespace {

using platform::imaging::DecodedImage;
using platform::imaging::ThumbnailMode;

// Gives all four bytes of a pixel, alpha included, the same value, so a test may check any byte
// for the flat colour. Widening w first makes the size product come out in size_t, not in 32 bits.
DecodedImage Solid(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
  DecodedImage image;
  image.width = w;
  image.height = h;
  image.bgra.assign(static_cast<std::size_t>(w) * h * 4, value);
  return image;
}

// The stream is a temporary that is destroyed at the end of its statement, so the bytes are
// flushed and the file closed before the StorageFile over it is made.
platform::Ref<platform::storage::StorageFile> Write(const std::filesystem::path& path,
                                                    const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return platform::make<platform::storage::StorageFile>(path);
}

TEST(StorageThumbnailTest, ScalingKeepsProportionsAndNeverEnlarges) {
  struct Case {
    std::uint32_t w, h, box, out_w, out_h;
  } cases[] = {{400, 200, 96, 96, 48}, {200, 400, 96, 48, 96}, {50, 20, 96, 50, 20}, {1000, 1, 96, 96, 1}};
  // The longer side shrinks to the box: 400 x 200 becomes 96 x 48, as 200 * 96 / 400 = 48. 50 x 20
  // already fits and stays as it is. For 1000 x 1 the height would come to 0.096, so the expected
  // 1 checks that no side drops to zero.
  for (const Case& c : cases) {
    const DecodedImage out = platform::imaging::ScaleToFit(Solid(c.w, c.h, 200), c.box);
    EXPECT_EQ(out.width, c.out_w);
    EXPECT_EQ(out.height, c.out_h);
    ASSERT_EQ(out.bgra.size(), static_cast<std::size_t>(out.width) * out.height * 4);
    EXPECT_EQ(out.bgra[0], 200);  // a box filter keeps a flat colour
  }
}

TEST(StorageThumbnailTest, APictureGivesAPngAndOtherFilesNone) {
  velkin_test::TempFolder dir;
  auto png = platform::imaging::EncodePng(Solid(300, 150, 90));
  ASSERT_TRUE(png);
  auto picture = Write(dir.Path() / "photo.txt", *png);  // the bytes decide, not the name
  auto stream = platform::imaging::GetThumbnailAsync(picture, ThumbnailMode::DocumentsView).get();
  ASSERT_TRUE(stream);
  const auto bytes = stream->ReadAll();
  auto thumb = platform::imaging::DecodePng(bytes.data(), bytes.size());
  ASSERT_TRUE(thumb);
  // The call names no size, so the default applies: 300 x 150 comes out as 96 wide and 150 * 96 /
  // 300 = 48 high.
  EXPECT_EQ(thumb->width, 96u);
  EXPECT_EQ(thumb->height, 48u);

  // The reverse of photo.txt: a picture name over plain text. Bytes that can't be decoded give a
  // null stream, not an exception; the empty file and the PNG cut in half below must end the same
  // way.
  auto text = Write(dir.Path() / "notes.png", {'h', 'e', 'l', 'l', 'o'});
  EXPECT_FALSE(platform::imaging::GetThumbnailAsync(text, ThumbnailMode::DocumentsView).get());
  auto empty = Write(dir.Path() / "empty.png", {});
  EXPECT_FALSE(platform::imaging::GetThumbnailAsync(empty, ThumbnailMode::DocumentsView).get());
  std::vector<std::uint8_t> cut(png->begin(), png->begin() + static_cast<std::ptrdiff_t>(png->size() / 2));
  EXPECT_FALSE(platform::imaging::GetThumbnailAsync(Write(dir.Path() / "cut.png", cut), ThumbnailMode::DocumentsView)
                   .get());
}

TEST(StorageThumbnailTest, AMissingFileFailsTheTask) {
  velkin_test::TempFolder dir;
  auto missing = platform::make<platform::storage::StorageFile>(dir.Path() / "gone.png");
  // A file that can't be read is an error, unlike one that holds no picture, which yields null.
  EXPECT_THROW(platform::imaging::GetThumbnailAsync(missing, ThumbnailMode::DocumentsView).get(), platform::Exception);
}

}  // namespace
}  // namespace storage_thumbnail_test
