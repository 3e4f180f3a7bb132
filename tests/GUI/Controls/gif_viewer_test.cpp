// The GIF viewer: decoding runs over GIF files written out by hand into a
// package of the test (frames, offsets, disposals, transparency, no control
// extension, interlace, a cut file, failures), publication on the UI thread,
// and playback on the shared 150 ms timer of the test clock.
#include "GUI/Controls/gif_viewer.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "GUI/Controls/controls_types.h"
#include "platform/resources/package_root.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gif_bytes.h"
#include "tests/support/temp_folder.h"

namespace gif_viewer_test {
namespace {

using GUI::GifViewer;
using platform::make;
using platform::Ref;
using platform::String;
using velkin_test::Bytes;
namespace gif = velkin_test::gif;
namespace imaging = platform::xaml::media::imaging;

using Pixel = std::array<std::uint8_t, 4>;  // B, G, R, A
constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kRed{0, 0, 255, 255};  // palette index 0, opaque over anything
// Green, blue and black, like red, are exact over white: a channel already at 255 blends to 255 +
// (0 * 255 >> 8) = 255. Over a channel at 0 the same byte gives 254, so a test that draws green
// over red needs its own value.
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kBlue{255, 0, 0, 255};
constexpr Pixel kBlack{0, 0, 0, 255};

// n one-pixel-high frames of width 1 at x = i, each in colour i % 4.
Bytes Strip(unsigned n, unsigned disposal = 1) {
  // The declared screen is n x 1, and frame i fills just column i, so each composed picture tells
  // which frame it belongs to by how far the colours have got.
  Bytes b = gif::Header(n, 1, gif::Palette());
  for (unsigned i = 0; i < n; ++i) {
    const Bytes c = gif::Control(disposal, 10);
    const Bytes f = gif::Frame(i, 0, 1, 1, {static_cast<std::uint8_t>(i % 4)});
    b.insert(b.end(), c.begin(), c.end());
    b.insert(b.end(), f.begin(), f.end());
  }
  // The GIF trailer byte ends the stream. It is also the last byte that
  // ACutFilePublishesTheFramesBeforeTheCut takes off.
  b.push_back(0x3B);
  return b;
}

// Each test gets its own UI driver and its own package folder holding the viewer's XAML. The timer
// is static and outlives a test, so the fixture resets the shared state on both sides; otherwise
// the subscription counts would depend on the tests run before.
class GifViewerTest : public ::testing::Test {
 protected:
  GifViewerTest() {
    GifViewer::ResetSharedStateForTest();
    const auto view = std::filesystem::path(VELKIN_SOURCE_DIR) / "GUI/views/Controls/gif/GifViewer.xaml";
    std::filesystem::create_directories(package_.Path() / "Controls/gif");
    // The viewer loads its view from the package, so the real XAML is copied there before the
    // first viewer is made.
    std::filesystem::copy_file(view, package_.Path() / "Controls/gif/GifViewer.xaml");
    std::filesystem::create_directories(package_.Path() / "Smiles");
    platform::resources::SetPackageRoot(package_.Path());
  }
  ~GifViewerTest() override {
    // This body runs before the members are destroyed, so the shared state is let go while driver_
    // still exists, and the package root is cleared before package_ goes.
    GifViewer::ResetSharedStateForTest();
    platform::resources::SetPackageRoot({});
  }

  String Put(const std::string& name, const Bytes& bytes) {
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before a decoding run can open it.
    std::ofstream(package_.Path() / "Smiles" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return String::FromUtf8("ms-appx:///Smiles/" + name);
  }

  // Runs the UI thread until the viewer's run was published (bounded).
  void WaitForPublication(const Ref<GifViewer>& viewer) {
    // PendingFrames is set while a run is outstanding and null once it is published. Publication
    // needs both the pool and the UI thread, so the loop alternates between draining the
    // dispatcher and sleeping 1 ms. The bound allows about 20 seconds of sleep.
    for (int i = 0; i < 20000 && viewer->PendingFrames(); ++i) {
      driver_.RunIdle();
      if (viewer->PendingFrames()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A failed ASSERT returns from this helper alone; the calling test goes on, so its own checks
    // on the frames still have to hold by themselves.
    ASSERT_FALSE(viewer->PendingFrames()) << "the run was not published";
  }

  // Returns with the frames published but no tick fired, because the test clock moves just through
  // AdvanceClock. The first Tick after Play therefore shows frame 0.
  Ref<GifViewer> Play(const String& path) {
    auto v = make<GifViewer>();
    v->Path(path);
    WaitForPublication(v);
    return v;
  }

  static Ref<imaging::WriteableBitmap> Bitmap(const Ref<GifViewer>& v, std::uint32_t i) {
    return v->Frames()->GetAt(i)->Image();
  }
  // The buffer is packed row by row at four bytes a pixel: on a canvas 3 wide, (2, 1) starts at
  // byte (1 * 3 + 2) * 4 = 20.
  static Pixel At(const Ref<imaging::WriteableBitmap>& b, int x, int y) {
    const auto& px = b->PixelBuffer();
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(b->PixelWidth()) + x) * 4;
    return {px[at], px[at + 1], px[at + 2], px[at + 3]};
  }
  // Walks the alpha bytes, which sit at offsets 3, 7, 11 and so on, and stops at the first one
  // that is not 255.
  static void ExpectOpaque(const Ref<GifViewer>& v) {
    for (const auto& frame : *v->Frames()) {
      const auto& px = frame->Image()->PixelBuffer();
      for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << "pixel " << i / 4;
    }
  }
  // What the image control displays now. It is null until a tick sets it, even when frames have
  // been published.
  Ref<platform::xaml::media::ImageSource> Shown(const Ref<GifViewer>& v) { return v->mpImage->Source(); }
  // Exactly one timer interval, so each call moves playback by one frame.
  void Tick() { driver_.AdvanceClock(150); }

  // Declared before package_, so it is built first and destroyed last.
  platform::xaml::testing::XamlTestDriver driver_;
  velkin_test::TempFolder package_;
};

TEST_F(GifViewerTest, ConstructionLoadsTheViewAndTheSharedParts) {
  EXPECT_FALSE(GifViewer::SharedTimer());
  EXPECT_FALSE(GUI::AlphaOverTableBuilt());
  auto v = make<GifViewer>();
  ASSERT_TRUE(v->mpImage);
  EXPECT_EQ(v->GetRuntimeClassName(), u"GUI.GifViewer");
  EXPECT_TRUE(GUI::AlphaOverTableBuilt());
  const auto& timer = GifViewer::SharedTimer();
  ASSERT_TRUE(timer);
  EXPECT_TRUE(timer->IsEnabled());
  // Durations count units of 100 ns: 1500000 of them are 150 ms.
  EXPECT_EQ(timer->Interval().Duration, 1500000);
  auto second = make<GifViewer>();
  EXPECT_EQ(GifViewer::SharedTimer(), timer);  // one timer for every viewer
  // No path was set, so there is no list at all. Setting one gives an empty list at once, which
  // the next test sees before publication.
  EXPECT_FALSE(v->Frames());
  EXPECT_FALSE(v->IsPlaying());
  EXPECT_TRUE(v->Path().IsEmpty());
}

TEST_F(GifViewerTest, OneFrameIsPublishedOnTheUiThreadAndShownOnEveryTick) {
  const String path = Put("one.gif", gif::Concat({gif::Header(2, 1, gif::Palette()),
                                                  gif::Frame(0, 0, 2, 1, {2, 0}), gif::Trailer()}));
  auto v = make<GifViewer>();
  v->Path(path);
  // The run ends on the pool; its completion waits for the UI thread.
  for (int i = 0; i < 20000 && driver_.Dispatcher()->PendingCount() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The completion is queued but has not run, since nothing has called RunIdle yet. The checks
  // that follow see the state between the end of decoding and publication: an empty list and no
  // playback.
  ASSERT_GT(driver_.Dispatcher()->PendingCount(), 0u);
  EXPECT_EQ(v->Frames()->Size(), 0u);
  EXPECT_FALSE(v->IsPlaying());
  WaitForPublication(v);
  ASSERT_EQ(v->Frames()->Size(), 1u);
  // The file has no control extension, for which ReadFrameInfo reports 100; the published frame
  // carries the timer's 150 instead.
  EXPECT_EQ(v->Frames()->GetAt(0)->Delay(), 150);
  auto b = Bitmap(v, 0);
  EXPECT_EQ(b->PixelWidth(), 2);
  EXPECT_EQ(b->PixelHeight(), 1);
  EXPECT_EQ(At(b, 0, 0), kBlue);
  EXPECT_EQ(At(b, 1, 0), kRed);
  ExpectOpaque(v);
  EXPECT_TRUE(v->IsPlaying());
  // Publication starts playback without touching the image; the first tick sets it.
  EXPECT_FALSE(Shown(v));
  // With a single frame the index wraps to 0 on each tick, so the same bitmap stays in place.
  for (int i = 0; i < 3; ++i) {
    Tick();
    EXPECT_EQ(Shown(v), b);
  }
}

TEST_F(GifViewerTest, FramesAtOffsetsWithEachDisposal) {
  // Screen 1 x 1 (the canvas ignores it): frames grow the canvas to 3 x 2.
  const String path = Put(
      "disposals.gif",
      gif::Concat({gif::Header(1, 1, gif::Palette()), gif::Loop(1),
                   gif::Control(0, 0), gif::Frame(0, 0, 2, 1, {0, 0}),         // red red at (0,0)
                   gif::Control(2, 5), gif::Frame(1, 1, 2, 1, {1, 1}),         // green at (1,1), then erased
                   gif::Control(3, 1000), gif::Frame(2, 0, 1, 2, {2, 2}),      // blue column at x 2, then undone
                   gif::Control(1, 10), gif::Frame(0, 1, 1, 1, {3}),           // black at (0,1)
                   gif::Trailer()}));
  auto v = Play(path);
  ASSERT_EQ(v->Frames()->Size(), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    // The canvas is the furthest reach of the frames: the width is max(0 + 2, 1 + 2, 2 + 1, 0 + 1)
    // = 3 and the height max(0 + 1, 1 + 1, 0 + 2, 1 + 1) = 2. All bitmaps have this size, even
    // that of the 1 x 1 frame.
    EXPECT_EQ(Bitmap(v, i)->PixelWidth(), 3);
    EXPECT_EQ(Bitmap(v, i)->PixelHeight(), 2);
  }
  using Row = std::array<Pixel, 3>;
  // Indexed as [frame][y][x]. Each entry is the whole canvas right after that frame is drawn; its
  // disposal takes effect just in the next entry. So green is present in entry 1 and gone in entry
  // 2, and blue is present in entry 2 and gone in entry 3.
  const std::array<Row, 2> expected[4] = {
      {Row{kRed, kRed, kWhite}, Row{kWhite, kWhite, kWhite}},
      {Row{kRed, kRed, kWhite}, Row{kWhite, kGreen, kGreen}},
      {Row{kRed, kRed, kBlue}, Row{kWhite, kWhite, kBlue}},    // green erased before
      {Row{kRed, kRed, kWhite}, Row{kBlack, kWhite, kWhite}},  // the blue frame undone
  };
  for (std::uint32_t i = 0; i < 4; ++i) {
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) EXPECT_EQ(At(Bitmap(v, i), x, y), expected[i][y][x]) << i << ":" << x << "," << y;
    }
  }
  ExpectOpaque(v);
}

TEST_F(GifViewerTest, TransparentIndexShowsWhatIsBelow) {
  const String path = Put("transparent.gif",
                          gif::Concat({gif::Header(2, 1, gif::Palette()), gif::Control(1, 10, 3),
                                       gif::Frame(0, 0, 2, 1, {3, 0}), gif::Control(0, 10, 3),
                                       gif::Frame(0, 0, 2, 1, {1, 3}), gif::Trailer()}));
  auto v = Play(path);
  ASSERT_EQ(v->Frames()->Size(), 2u);
  EXPECT_EQ(At(Bitmap(v, 0), 0, 0), kWhite);  // black is the transparent index: the white base shows
  EXPECT_EQ(At(Bitmap(v, 0), 1, 0), kRed);
  // The pixel below is still white, because frame 0 was transparent here, so green keeps its full
  // 255; over red it would be 254.
  EXPECT_EQ(At(Bitmap(v, 1), 0, 0), kGreen);
  EXPECT_EQ(At(Bitmap(v, 1), 1, 0), kRed);  // kept from the frame before
  ExpectOpaque(v);
}

TEST_F(GifViewerTest, NoControlExtensionReadsAsDisposalZeroAndDelayOneHundred) {
  const Bytes bytes = gif::Concat({gif::Header(1, 1, gif::Palette()), gif::Frame(0, 0, 1, 1, {0}),
                                   gif::Frame(0, 0, 1, 1, {1}), gif::Trailer()});
  // The decoder reads straight from memory, so the frame info is checked without a viewer or a
  // run.
  auto decoder = platform::imaging::BitmapDecoder::CreateFromBytes(platform::imaging::BitmapDecoder::GifDecoderId(),
                                                                    bytes.data(), bytes.size());
  // Frame indexes start at 0, so 1 is the second and last frame, and 2 below is one past the end
  // and gives null.
  auto info = GifViewer::ReadFrameInfo(decoder, 1);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Disposal(), 0);
  EXPECT_EQ(info->Delay(), 100);
  EXPECT_EQ(info->Left(), 0);
  EXPECT_TRUE(info->Frame());
  EXPECT_FALSE(GifViewer::ReadFrameInfo(decoder, 2));
  // The metadata query itself finds nothing; the disposal of 0 and the delay of 100 are defaults
  // that ReadFrameInfo puts in its place.
  EXPECT_FALSE(GifViewer::QueryFrameProperty(info->Frame(), u"/grctlext/Disposal"));
  auto v = Play(Put("plain.gif", bytes));
  ASSERT_EQ(v->Frames()->Size(), 2u);
  // Green over the first frame's red: 0 + (255 * 255 >> 8) = 254, and red
  // 255 + (-255 * 255 >> 8) = 0.
  EXPECT_EQ(At(Bitmap(v, 1), 0, 0), (Pixel{0, 254, 0, 255}));
}

// The write callback for giflib. UserData is the pointer given to EGifOpen, here the output
// vector, and the return value must equal n, since giflib takes a smaller count as a failed write.
int AppendTo(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// A file from giflib's encoder: a 256-colour table (so the pixel data uses
// every code width up to 12 bits), 40 x 30 frames of a changing pattern,
// the second at (10, 5) with disposal 2 and a transparent index, the third
// interlaced.
Bytes EncodedWithGiflib(std::vector<std::vector<GifPixelType>>& frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendTo, &error);
  GifColorType colors[256];
  for (int i = 0; i < 256; ++i) {
    // Red, green, blue in giflib's order, with blue wrapping at 256: index 100 gives 100, 155 and
    // 300 - 256 = 44. The colour lambda of the test below repeats this formula in B, G, R order,
    // so the two must change together.
    colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), static_cast<GifByteType>(i * 3)};
  }
  ColorMapObject* map = GifMakeMapObject(256, colors);
  // Graphics control extensions belong to GIF89a. The version goes out with the screen descriptor,
  // so it has to be set before that call.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 50, 35, 8, 0, map);
  // A transparent index of -1 is giflib's value for none.
  const struct {
    int left, top, disposal, transparent;
    bool interlace;
  } shape[3] = {{0, 0, 1, -1, false}, {10, 5, 2, 7, false}, {0, 0, 0, -1, true}};
  for (int f = 0; f < 3; ++f) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = shape[f].disposal;
    gcb.DelayTime = 5;
    gcb.TransparentColor = shape[f].transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    // A control extension applies to the image that follows it, so it is written before the image
    // descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, shape[f].left, shape[f].top, 40, 30, shape[f].interlace, nullptr);
    std::vector<GifPixelType> pixels(40 * 30);
    // Steps by f + 3 along a row plus 7 more for each row, so that frames and rows differ: for f =
    // 1, pixel 41 (row 1, column 1) has index 41 * 4 + 7 = 171.
    for (int i = 0; i < 40 * 30; ++i) pixels[i] = static_cast<GifPixelType>((i * (f + 3) + i / 40 * 7) % 256);
    // giflib takes an interlaced frame's rows in file order.
    const auto rows = [&] {
      std::vector<int> order;
      if (!shape[f].interlace) {
        for (int y = 0; y < 30; ++y) order.push_back(y);
        return order;
      }
      // The four interlace passes over 30 rows: 4 rows from 0, 4 from 4, 7 from 2 and 15 from 1,
      // which together cover each row once.
      for (int y = 0; y < 30; y += 8) order.push_back(y);
      for (int y = 4; y < 30; y += 8) order.push_back(y);
      for (int y = 2; y < 30; y += 4) order.push_back(y);
      for (int y = 1; y < 30; y += 2) order.push_back(y);
      return order;
    }();
    // Only the order of writing changes; pixels stays in picture order from the top. The caller
    // can thus look up frames[f][y * 40 + x] for the interlaced frame as for the others.
    for (int y : rows) EGifPutLine(gif, pixels.data() + y * 40, 40);
    frames.push_back(pixels);
  }
  // Closing writes the end of the file through AppendTo, so it must come before out is returned.
  EGifCloseFile(gif, &error);
  // giflib made its own copy of the map for the screen descriptor, so this one is still ours to
  // free.
  GifFreeMapObject(map);
  return out;
}

// Rebuilds the three canvases pixel by pixel from the palette indexes and compares them with the
// bitmaps. This checks the decoder's long codes, the frame offset, transparency, disposal and
// interlace order together.
TEST_F(GifViewerTest, FramesFromGiflibsEncoder) {
  std::vector<std::vector<GifPixelType>> frames;
  auto v = Play(Put("encoded.gif", EncodedWithGiflib(frames)));
  ASSERT_EQ(v->Frames()->Size(), 3u);
  const auto colour = [](int index) {
    return Pixel{static_cast<std::uint8_t>(index * 3), static_cast<std::uint8_t>(255 - index),
                 static_cast<std::uint8_t>(index), 255};
  };
  // An opaque source byte over a canvas byte: d + ((s - d) * 255 >> 8),
  // which is s when s <= d and s - 1 when s > d.
  const auto over = [&](int index, Pixel d) {
    const Pixel s = colour(index);
    // Alpha is left alone, since d is opaque already. For example, 100 over 255 gives 100, while
    // 100 over 50 gives 50 + (50 * 255 >> 8) = 99.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(s[c] > d[c] ? s[c] - 1 : s[c]);
    return d;
  };
  // Canvas 50 x 35: the second frame at (10, 5) reaches it.
  const auto first = Bitmap(v, 0), second = Bitmap(v, 1), third = Bitmap(v, 2);
  EXPECT_EQ(first->PixelWidth(), 50);
  EXPECT_EQ(first->PixelHeight(), 35);
  for (int y = 0; y < 35; ++y) {
    for (int x = 0; x < 50; ++x) {
      const bool in0 = x < 40 && y < 30;
      // No upper bounds are needed: the frame ends at 10 + 40 = 50 and 5 + 30 = 35, the edges of
      // the canvas.
      const bool in1 = x >= 10 && y >= 5;
      const Pixel base = in0 ? over(frames[0][y * 40 + x], kWhite) : kWhite;
      ASSERT_EQ(At(first, x, y), base) << x << "," << y;
      Pixel expect1 = base;
      if (in1) {
        const int index = frames[1][(y - 5) * 40 + (x - 10)];
        // Index 7 is this frame's transparent one, so the first frame's pixel shows through.
        if (index != 7) expect1 = over(index, base);
      }
      ASSERT_EQ(At(second, x, y), expect1) << x << "," << y;
      // Disposal 2 erased the second frame's rectangle to white.
      Pixel expect2 = in1 ? kWhite : base;
      // The third frame covers x < 40 and y < 30. At (10, 5) it is drawn over erased white, at (0,
      // 0) over the first frame's colour, and at (45, 32) it draws nothing and the erased white
      // stays.
      if (in0) expect2 = over(frames[2][y * 40 + x], expect2);
      ASSERT_EQ(At(third, x, y), expect2) << x << "," << y;
    }
  }
}

TEST_F(GifViewerTest, InterlacedFrame) {
  auto v = Play(Put("interlaced.gif", gif::Concat({gif::Header(1, 4, gif::Palette()),
                                                   gif::Frame(0, 0, 1, 4, {0, 1, 2, 3}, true), gif::Trailer()})));
  ASSERT_EQ(v->Frames()->Size(), 1u);
  // Stored rows 0, 2, 1, 3.
  EXPECT_EQ(At(Bitmap(v, 0), 0, 0), kRed);
  // With four rows the pass that starts at row 4 is empty, so the second stored row, green,
  // belongs to row 2, and blue and black fill rows 1 and 3.
  EXPECT_EQ(At(Bitmap(v, 0), 0, 2), kGreen);
  EXPECT_EQ(At(Bitmap(v, 0), 0, 1), kBlue);
  EXPECT_EQ(At(Bitmap(v, 0), 0, 3), kBlack);
}

TEST_F(GifViewerTest, ACutFilePublishesTheFramesBeforeTheCut) {
  Bytes bytes = Strip(3);
  // Four bytes take away the trailer and the last three bytes of the frame. That frame is then
  // dropped whole rather than shown half decoded.
  bytes.resize(bytes.size() - 4);  // into the last frame's data
  auto v = Play(Put("cut.gif", bytes));
  ASSERT_EQ(v->Frames()->Size(), 2u);
  EXPECT_TRUE(v->IsPlaying());
  ExpectOpaque(v);
}

TEST_F(GifViewerTest, PathsThatGiveNoFramesPublishAnEmptyListAndPlay) {
  const String not_gif = Put("not.gif", Bytes{'P', 'N', 'G', 0, 1, 2});
  // One path for each way to fail: a file that is no GIF, a missing file, a path that climbs out
  // of the package, another scheme, and text that is no address.
  for (const String& path : {not_gif, String(u"ms-appx:///Smiles/missing.gif"),
                             String(u"ms-appx:///../../etc/passwd"), String(u"file:///etc/passwd"),
                             String(u"no address")}) {
    auto v = Play(path);
    EXPECT_EQ(v->Frames()->Size(), 0u) << path.ToUtf8();
    // A failed run is still published, with an empty list, and counts as playing. The tick below
    // must therefore cope with a list of no frames.
    EXPECT_TRUE(v->IsPlaying());
    Tick();
    EXPECT_FALSE(Shown(v));
  }
}

TEST_F(GifViewerTest, OneFramePerTickWrappingRoundAndTwoViewersOnTheSameTicks) {
  auto three = Play(Put("three.gif", Strip(3)));
  auto two = Play(Put("two.gif", Strip(2)));
  ASSERT_EQ(three->Frames()->Size(), 3u);
  ASSERT_EQ(two->Frames()->Size(), 2u);
  // Seven ticks cover one common period of 3 and 2 frames, which is 6, and one more, so both
  // viewers are back at frame 0 on the last. Neither gets a tick before both are published, so
  // they start together.
  const std::uint32_t three_seq[] = {0, 1, 2, 0, 1, 2, 0};
  const std::uint32_t two_seq[] = {0, 1, 0, 1, 0, 1, 0};
  for (int i = 0; i < 7; ++i) {
    Tick();
    EXPECT_EQ(Shown(three), Bitmap(three, three_seq[i])) << i;
    EXPECT_EQ(Shown(two), Bitmap(two, two_seq[i])) << i;
  }
  // Half a tick changes nothing.
  driver_.AdvanceClock(100);
  EXPECT_EQ(Shown(three), Bitmap(three, 0));
}

TEST_F(GifViewerTest, TheSamePathAgainDoesNothing) {
  const String path = Put("three.gif", Strip(3));
  auto v = Play(path);
  Tick();
  Tick();
  // Keeps the list itself: a new run would put another list in its place and set PendingFrames.
  const auto frames = v->Frames();
  v->Path(path);
  EXPECT_EQ(v->Frames(), frames);
  EXPECT_FALSE(v->PendingFrames());
  Tick();
  // Two ticks have shown frames 0 and 1, so frame 2 proves that playback went on; a restart would
  // show frame 0.
  EXPECT_EQ(Shown(v), Bitmap(v, 2));
  // Null and "" are one string.
  auto fresh = make<GifViewer>();
  // A fresh viewer's path is empty already, so neither call starts a run and Frames stays null,
  // unlike a failing path, which leaves an empty list.
  fresh->Path(String());
  fresh->Path(String(u""));
  EXPECT_FALSE(fresh->Frames());
}

TEST_F(GifViewerTest, APathChangeMidRunPublishesOnlyTheLatestRun) {
  // The frame counts tell the runs apart: 4 for a and a2, 2 for b.
  const String a = Put("a.gif", Strip(4));
  const String a2 = Put("a2.gif", Strip(4, 2));
  const String b = Put("b.gif", Strip(2, 0));
  auto v = Play(a);
  Tick();
  const auto shown_before = Shown(v);
  v->Path(a2);  // its run is still going, or ended, when the next starts
  v->Path(b);
  EXPECT_EQ(Shown(v), shown_before);  // the old picture stays until the new frames come
  WaitForPublication(v);
  // Let any older completion reach the UI thread too.
  for (int i = 0; i < 50; ++i) {
    driver_.RunIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A late completion of a2 would have left 4 frames here.
  ASSERT_EQ(v->Frames()->Size(), 2u);
  Tick();
  EXPECT_EQ(Shown(v), Bitmap(v, 0));  // playback starts again at the first frame
  Tick();
  EXPECT_EQ(Shown(v), Bitmap(v, 1));
  // Replacing the frames must not add a second handler, or the viewer would be stepped twice on
  // each tick.
  EXPECT_EQ(GifViewer::SharedTimer()->Tick.size(), 1u);  // still one subscription
}

TEST_F(GifViewerTest, AViewerDestroyedMidRunMakesPublicationDoNothing) {
  const String path = Put("three.gif", Strip(3));
  auto v = make<GifViewer>();
  v->Path(path);
  // Shares ownership of the run's state, so the test can still look at it and count its owners
  // after the viewer is gone.
  const auto holder = v->PendingFrames();
  platform::WeakRef<GifViewer> weak(v);
  v = nullptr;
  // The viewer dies while its run may still be going, which shows that neither the run nor the
  // timer holds it strongly.
  EXPECT_TRUE(weak.expired());
  // Dropped is atomic because the run on the pool may read it while the UI thread sets it.
  EXPECT_TRUE(holder->Dropped.load());
  // RunIdle is needed as well as the sleep: a completion queued on the dispatcher holds a
  // reference until it has run.
  for (int i = 0; i < 20000 && holder.use_count() > 1; ++i) {
    driver_.RunIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(holder.use_count(), 1);  // the run and its completion let go
  Tick();
  EXPECT_EQ(GifViewer::SharedTimer()->Tick.size(), 0u);
}

TEST_F(GifViewerTest, TheTimerHoldsOnlyLiveViewers) {
  const String path(u"ms-appx:///Smiles/missing.gif");
  std::vector<Ref<GifViewer>> kept;
  // Makes 20 * 50 = 1000 viewers. A missing file is enough, since an empty list also starts
  // playback and so subscribes to the timer.
  for (int round = 0; round < 20; ++round) {
    std::vector<Ref<GifViewer>> batch;
    for (int i = 0; i < 50; ++i) {
      batch.push_back(make<GifViewer>());
      batch.back()->Path(path);
    }
    for (const auto& v : batch) WaitForPublication(v);
    for (const auto& v : batch) ASSERT_TRUE(v->IsPlaying());
    // Keeps one viewer from rounds 0 and 10, two in all; the others die with batch at the end of
    // their round.
    if (round % 10 == 0) kept.push_back(batch.front());
  }
  // Checked before any tick, so the dead viewers' handlers must already be gone and not wait for
  // the next tick to be cleared.
  EXPECT_EQ(GifViewer::SharedTimer()->Tick.size(), kept.size());
  Tick();
  EXPECT_EQ(GifViewer::SharedTimer()->Tick.size(), kept.size());
}

TEST_F(GifViewerTest, TypeTableSetsPathAsAMember) {
  platform::xaml::markup::XamlTypeRegistry registry;
  GUI::RegisterControlsTypes(registry);
  auto member = registry.FindMember(u"GUI.GifViewer", u"Path");
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->type, u"String");
  const String path = Put("one.gif", Strip(1));
  auto v = make<GifViewer>();
  // The markup setter takes a boxed value and goes through the same property as code does, so it
  // also starts a run, which is published below.
  member->setter(v, platform::box(path));
  EXPECT_EQ(v->Path(), path);
  EXPECT_EQ(platform::unbox<String>(member->getter(v)), path);
  WaitForPublication(v);
  EXPECT_EQ(v->Frames()->Size(), 1u);
}

TEST(WriteableBitmapSizeTest, ASideOfZeroIsRefused) {
  EXPECT_THROW(imaging::WriteableBitmap(0, 1), platform::InvalidArgumentException);
  EXPECT_THROW(imaging::WriteableBitmap(1, 0), platform::InvalidArgumentException);
  EXPECT_THROW(imaging::WriteableBitmap(16385, 1), platform::InvalidArgumentException);
  // Four bytes a pixel: 2 * 3 * 4 = 24.
  EXPECT_EQ(imaging::WriteableBitmap(2, 3).PixelBuffer().size(), 24u);
}

}  // namespace
}  // namespace gif_viewer_test
