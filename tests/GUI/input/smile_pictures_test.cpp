// The packaged smiley pictures: every picture the two tables name is in the
// package at the table's size; the animated ones are GIFs that the
// decoder reads whole, with more than one frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "GUI/Controls/gif_viewer.h"
#include "GUI/chat/simple_text_compiler.h"
#include "GUI/input/velkin_simple_text_compiler.h"
#include "platform/imaging/bitmap_decoder.h"
#include "platform/resources/package_root.h"
#include "platform/storage/storage_file.h"

namespace smile_pictures_test {
namespace {

using platform::String;
using Bytes = std::vector<std::uint8_t>;

// Reads the packaged smiley files from disk and compares what their bytes say with the tables that
// name them. The fixture points the package root at the resources folder of the source tree and
// resets it afterwards, so application addresses resolve there when Read opens them. One test
// walks the picker order of VelkinSimpleTextCompiler, the other the set built by
// CSimpleTextCompiler. GIFs go through the decoder, while BMP and PNG headers are read at fixed
// offsets with the byte helpers.
class SmilePicturesTest : public ::testing::Test {
 protected:
  SmilePicturesTest() {
    platform::resources::SetPackageRoot(std::filesystem::path(VELKIN_SOURCE_DIR) / "resources");
  }
  ~SmilePicturesTest() override { platform::resources::SetPackageRoot({}); }

  // The packaged file of an application address, read whole.
  static Bytes Read(const String& uri) {
    auto file = platform::storage::StorageFile::GetFileFromApplicationUri(uri);
    std::ifstream in(file->FsPath(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Low byte first, as BMP stores its numbers: the bytes 0x18 0x00 give 24.
  static std::uint32_t Le16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
  static std::uint32_t Le32(const Bytes& b, std::size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }
  // High byte first, as PNG stores its numbers. The first byte is widened before the shift,
  // because as a plain int a value of 0x80 or more would run into the sign bit.
  static std::uint32_t Be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
  }
};

TEST_F(SmilePicturesTest, EveryOwnNetworkPictureIsThereAtItsSize) {
  int pictures = 0;
  for (const auto& group : GUI::VelkinSimpleTextCompiler::PickerOrder()) {
    for (const auto& row : group.smiles) {
      const String uri(std::u16string(GUI::VelkinSimpleTextCompiler::kSmileFolder) + group.folder + u"/" + row.file);
      const std::string name = uri.ToUtf8();
      Bytes bytes;
      ASSERT_NO_THROW(bytes = Read(uri)) << name;
      ASSERT_GT(bytes.size(), 26u) << name;
      if (row.animated) {
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a") << name;
        auto decoder = platform::imaging::BitmapDecoder::CreateFromBytes(platform::imaging::BitmapDecoder::GifDecoderId(),
                                                                         bytes.data(), bytes.size());
        EXPECT_GE(decoder->FrameCount(), 2u) << name;
        const auto [width, height] = GUI::GifViewer::MeasureCanvas(decoder);
        EXPECT_EQ(width, row.width) << name;
        EXPECT_EQ(height, row.height) << name;
        // The last frame is asked for because a file cut short could still give its first one.
        auto frame = decoder->GetFrameAsync(decoder->FrameCount() - 1)->GetResults();
        EXPECT_EQ(frame->PixelWidth(), row.width) << name;
      } else {
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "BM") << name;
        // A BMP header holds the width at offset 18 and the height at 22. A picture stored top row
        // first has a negative height, which read as unsigned would not match.
        EXPECT_EQ(Le32(bytes, 18), GUI::VelkinSimpleTextCompiler::kStaticSize) << name;
        EXPECT_EQ(Le32(bytes, 22), GUI::VelkinSimpleTextCompiler::kStaticSize) << name;
        // This 24 is the colour depth in bits per pixel, not a side length.
        EXPECT_EQ(Le16(bytes, 28), 24u) << name;
      }
      ++pictures;
    }
  }
  // Pins the size of the tables as well: with an empty picker order the loops would check nothing
  // and still pass.
  EXPECT_EQ(pictures, 249);
}

TEST_F(SmilePicturesTest, EverySecondNetworkPictureIsThereInBothFolders) {
  auto compiler = platform::make<GUI::CSimpleTextCompiler>();
  compiler->BuildSmileTable();
  for (const auto& smile : *compiler->GetSmilesSet()->Set()->GetAt(0)->SmilesList()) {
    for (const String& uri : {smile->SmileImagePath(), smile->SmileImagePathRtf()}) {
      Bytes bytes;
      ASSERT_NO_THROW(bytes = Read(uri)) << uri.ToUtf8();
      // More than 24 bytes covers the header reads below, the last of which ends at byte 23.
      ASSERT_GT(bytes.size(), 24u);
      EXPECT_EQ(bytes[1], 'P');  // "\x89PNG"
      // The PNG header chunk holds the width at offset 16 and the height at 20.
      EXPECT_EQ(Be32(bytes, 16), 24u) << uri.ToUtf8();
      EXPECT_EQ(Be32(bytes, 20), 24u) << uri.ToUtf8();
    }
  }
}

}  // namespace
}  // namespace smile_pictures_test
