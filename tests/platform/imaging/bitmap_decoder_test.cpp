// The multi-frame GIF decoder: frames with their own sizes, metadata by key,
// Bgra8 pixels (transparency, interlace), and the bounds and failures of
// outside input, over GIF files written out by hand.
#include "platform/imaging/bitmap_decoder.h"

#include <gtest/gtest.h>

#include "tests/support/gif_bytes.h"
#include "tests/support/hex_bytes.h"

namespace bitmap_decoder_test {
namespace {

using platform::imaging::BitmapDecoder;
using velkin_test::Bytes;
using velkin_test::Hex;
namespace gif = velkin_test::gif;
namespace imaging = platform::imaging;

platform::Ref<BitmapDecoder> Open(const Bytes& b) {
  return BitmapDecoder::CreateFromBytes(BitmapDecoder::GifDecoderId(), b.data(), b.size());
}

// The result is read at once with no wait, so these tests need the operation to be complete when
// it is returned.
platform::Ref<imaging::BitmapFrame> FrameAt(const platform::Ref<BitmapDecoder>& d, std::uint32_t i) {
  return d->GetFrameAsync(i)->GetResults();
}

// The bytes cover the frame's own rectangle, four per pixel, and not the whole screen. Damaged
// pixel data shows up here, not when the frame is opened.
Bytes Pixels(const platform::Ref<imaging::BitmapFrame>& f) {
  return f
      ->GetPixelDataTransformedAsync(imaging::BitmapPixelFormat::Bgra8, imaging::BitmapAlphaMode::Premultiplied,
                                     platform::make<imaging::BitmapTransform>(),
                                     imaging::ExifOrientationMode::IgnoreExifOrientation,
                                     imaging::ColorManagementMode::DoNotColorManage)
      ->GetResults()
      ->DetachPixelData();
}

// An absent key already throws in GetPropertiesAsync, before the lookup is reached.
platform::Ref<platform::Object> Property(const platform::Ref<imaging::BitmapFrame>& f, const char16_t* key) {
  return f->BitmapProperties()->GetPropertiesAsync({platform::String(key)})->GetResults()->Lookup(key)->Value();
}

// Seven codes of three bits make 21 bits, which fill three bytes; that is the 03 in front of them.
// The clear code 4 in the middle empties the table before it grows enough to need four-bit codes.
TEST(GifBytesTest, PixelDataAsTheFormatPacksIt) {
  // Codes 4 0 1 4 2 3 5, three bits each from the low bit up:
  // 0x44 = 01 000 100, 0xA8 = 1 010 100 0, 0x15 = 101 0 1.
  EXPECT_EQ(gif::Data({0, 1, 2, 3}), Hex("02 03 44 A8 15 00"));
}

TEST(BitmapDecoderTest, OneFrameWrittenOutWhole) {
  // 2 x 2 screen, palette red/green/blue/black, no extension, one frame.
  const Bytes file = Hex(
      "47 49 46 38 39 61 02 00 02 00 81 00 00"
      "FF 00 00 00 FF 00 00 00 FF 00 00 00"
      "2C 00 00 00 00 02 00 02 00 00"
      "02 03 44 A8 15 00"
      "3B");
  auto d = Open(file);
  ASSERT_EQ(d->FrameCount(), 1u);
  auto f = FrameAt(d, 0);
  EXPECT_EQ(f->PixelWidth(), 2u);
  EXPECT_EQ(f->PixelHeight(), 2u);
  // The palette stores red first, the output blue first with alpha last, so the entry FF 00 00
  // becomes 00 00 FF FF.
  EXPECT_EQ(Pixels(f), Hex("0000FFFF 00FF00FF FF0000FF 000000FF"));
  // The offsets come from the image descriptor, which every frame has, so this key exists without
  // a control extension.
  EXPECT_EQ(platform::unbox<std::uint16_t>(Property(f, u"/imgdesc/Left")), 0);
  // No control extension: its keys are not there.
  try {
    // The throw is expected from the request itself, so no result is fetched. The try block is
    // there to check the HRESULT as well as the type.
    f->BitmapProperties()->GetPropertiesAsync({platform::String(u"/grctlext/Delay")});
    FAIL() << "a missing key must throw";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.HResult(), imaging::kPropertyNotFound);
  }
}

TEST(BitmapDecoderTest, FramesKeepTheirOwnSizeOffsetsAndControl) {
  const Bytes file = gif::Concat({gif::Header(4, 3, gif::Palette()), gif::Loop(0), gif::Control(2, 7, 1),
                                  gif::Frame(0, 0, 2, 1, {0, 1}), gif::Control(3, 300),
                                  gif::Frame(1, 2, 3, 1, {2, 2, 3}), gif::Trailer()});
  auto d = Open(file);
  ASSERT_EQ(d->FrameCount(), 2u);
  auto f0 = FrameAt(d, 0), f1 = FrameAt(d, 1);
  EXPECT_EQ(f0->PixelWidth(), 2u);
  // The frames are 2 and 3 pixels wide on a screen of 4 x 3: each is reported in its own size and
  // not drawn onto the screen.
  EXPECT_EQ(f1->PixelWidth(), 3u);
  EXPECT_EQ(f1->PixelHeight(), 1u);
  EXPECT_EQ(platform::unbox<std::uint8_t>(Property(f0, u"/grctlext/Disposal")), 2);
  EXPECT_EQ(platform::unbox<std::uint16_t>(Property(f0, u"/grctlext/Delay")), 7);
  EXPECT_EQ(platform::unbox<std::uint8_t>(Property(f1, u"/grctlext/Disposal")), 3);
  // 300 does not fit in one byte, so this also shows that both bytes of the delay are read.
  EXPECT_EQ(platform::unbox<std::uint16_t>(Property(f1, u"/grctlext/Delay")), 300);
  EXPECT_EQ(platform::unbox<std::uint16_t>(Property(f1, u"/imgdesc/Left")), 1);
  EXPECT_EQ(platform::unbox<std::uint16_t>(Property(f1, u"/imgdesc/Top")), 2);
  auto set = f0->BitmapProperties()->GetPropertiesAsync({u"/grctlext/Disposal"})->GetResults();
  EXPECT_EQ(set->Lookup(u"/grctlext/Disposal")->Type(), platform::PropertyType::UInt8);
  // The set holds only the keys that were asked for, even though this frame does have a delay.
  EXPECT_THROW(set->Lookup(u"/grctlext/Delay"), platform::OutOfBoundsException);
  // Index 1 is transparent in the first frame only.
  EXPECT_EQ(Pixels(f0), Hex("0000FFFF 00000000"));
  EXPECT_EQ(Pixels(f1), Hex("FF0000FF FF0000FF 000000FF"));
  EXPECT_THROW(d->GetFrameAsync(2), platform::OutOfBoundsException);
}

TEST(BitmapDecoderTest, InterlacedRowsArePutBackInOrder) {
  // 1 x 8: the file stores rows 0, 4, 2, 6, 1, 3, 5, 7.
  const std::vector<std::uint8_t> stored = {0, 1, 2, 3, 0, 1, 2, 3};
  auto d = Open(gif::Concat({gif::Header(1, 8, gif::Palette()), gif::Frame(0, 0, 1, 8, stored, true),
                             gif::Trailer()}));
  const Bytes px = Pixels(FrameAt(d, 0));
  const std::uint32_t order[8] = {0, 4, 2, 6, 1, 3, 5, 7};
  const Bytes colour[4] = {Hex("0000FFFF"), Hex("00FF00FF"), Hex("FF0000FF"), Hex("000000FF")};
  // Must stop the test on a wrong size, because the loop below indexes px without checks. One
  // pixel in each of 8 rows gives 32 bytes.
  ASSERT_EQ(px.size(), 32u);
  for (int i = 0; i < 8; ++i) {
    // The row stored at position i belongs at row order[i]. For i = 1 that is row 4, so bytes 16
    // to 19 must be green; left in file order, they would hold the red of stored[4].
    EXPECT_EQ(Bytes(px.begin() + order[i] * 4, px.begin() + order[i] * 4 + 4), colour[stored[i]]) << i;
  }
}

TEST(BitmapDecoderTest, ACutFrameCountsButOnlyItsPixelsFail) {
  Bytes file = gif::Concat({gif::Header(2, 1, gif::Palette()), gif::Frame(0, 0, 2, 1, {0, 1}),
                            gif::Frame(0, 0, 2, 1, {2, 3}), gif::Frame(0, 0, 2, 1, {3, 3}), gif::Trailer()});
  // Cut inside the second frame's data.
  const Bytes second = gif::Frame(0, 0, 2, 1, {2, 3});
  const std::size_t first_end = gif::Header(2, 1, gif::Palette()).size() + gif::Frame(0, 0, 2, 1, {0, 1}).size();
  // Drops the whole third frame and the last three bytes of the second. The second frame's
  // descriptor stays complete, so its size can still be read.
  file.resize(first_end + second.size() - 3);
  auto d = Open(file);
  // The cut frame counts because its descriptor was read, and the frame before it still decodes.
  ASSERT_EQ(d->FrameCount(), 2u);
  EXPECT_EQ(Pixels(FrameAt(d, 0)).size(), 8u);
  auto cut = FrameAt(d, 1);
  EXPECT_EQ(cut->PixelWidth(), 2u);
  try {
    Pixels(cut);
    FAIL() << "cut pixel data must fail";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.HResult(), imaging::kBadImageData);
  }
}

TEST(BitmapDecoderTest, OutsideInputIsRefusedOrBounded) {
  EXPECT_THROW(Open(Hex("89 50 4E 47 0D 0A 1A 0A")), platform::InvalidArgumentException);
  EXPECT_THROW(Open(Bytes{}), platform::InvalidArgumentException);
  const Bytes good = gif::Concat({gif::Header(1, 1, gif::Palette()), gif::Frame(0, 0, 1, 1, {0}), gif::Trailer()});
  // The bytes are a good GIF here, so it is the decoder id that gets refused.
  EXPECT_THROW(BitmapDecoder::CreateFromBytes(platform::Guid(), good.data(), good.size()),
               platform::InvalidArgumentException);
  // Descriptors the bounds refuse end the frames before anything is read.
  for (auto [w, h] : {std::pair{0u, 1u}, std::pair{1u, 0u}, std::pair{9000u, 1u}, std::pair{8000u, 8000u}}) {
    // One good frame without a trailer, so that a second descriptor can be added by hand. Its
    // sizes are the only thing wrong with it: 9000 x 1 is a mere 9,000 pixels and fails on its
    // width, while 8000 x 8000 asks for 64,000,000.
    Bytes b = gif::Concat({gif::Header(1, 1, gif::Palette()), gif::Frame(0, 0, 1, 1, {0})});
    b.push_back(0x2C);
    gif::Put16(b, 0);
    gif::Put16(b, 0);
    gif::Put16(b, w);
    gif::Put16(b, h);
    b.push_back(0);
    // An empty run of image data and the trailer finish the file, so nothing after the descriptor
    // is cut short.
    b.insert(b.end(), {0x02, 0x00, 0x3B});
    // A refused descriptor ends the list without failing the file: the good frame before it
    // remains.
    EXPECT_EQ(Open(b)->FrameCount(), 1u) << w << "x" << h;
  }
  // No colour table at all: the frame is counted, its pixels fail.
  Bytes bare = Hex("47 49 46 38 39 61 01 00 01 00 00 00 00");
  const Bytes fr = gif::Frame(0, 0, 1, 1, {0});
  bare.insert(bare.end(), fr.begin(), fr.end());
  bare.push_back(0x3B);
  auto d = Open(bare);
  ASSERT_EQ(d->FrameCount(), 1u);
  EXPECT_THROW(Pixels(FrameAt(d, 0)), platform::COMException);
  // Only Bgra8 is produced.
  auto one = Open(good);
  EXPECT_THROW(FrameAt(one, 0)->GetPixelDataTransformedAsync(
                   imaging::BitmapPixelFormat::Rgba8, imaging::BitmapAlphaMode::Straight, nullptr,
                   imaging::ExifOrientationMode::IgnoreExifOrientation, imaging::ColorManagementMode::DoNotColorManage),
               platform::InvalidArgumentException);
}

TEST(BitmapDecoderTest, CreatesOverAStream) {
  const Bytes good = gif::Concat({gif::Header(1, 1, gif::Palette()), gif::Frame(0, 0, 1, 1, {2}), gif::Trailer()});
  auto stream = platform::make<platform::storage::InMemoryRandomAccessStream>(good);
  auto d = BitmapDecoder::CreateAsync(BitmapDecoder::GifDecoderId(), stream)->GetResults();
  ASSERT_EQ(d->FrameCount(), 1u);
  EXPECT_EQ(Pixels(FrameAt(d, 0)), Hex("FF0000FF"));
  // A null stream throws from CreateAsync directly, with no operation to ask for results.
  EXPECT_THROW(BitmapDecoder::CreateAsync(BitmapDecoder::GifDecoderId(), nullptr), platform::InvalidArgumentException);
}

}  // namespace
}  // namespace bitmap_decoder_test
