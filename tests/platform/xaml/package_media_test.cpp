// Package images and sounds: headers read from bytes written by hand from
// the formats' layouts, files read only through the package resolver, and
// images reporting opened or failed once their element stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/resources/package_root.h"
#include "platform/ui/core_dispatcher.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/markup/xaml_loader.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/media/package_media.h"
#include "tests/support/hex_bytes.h"
#include "tests/support/temp_data_root.h"
#include "tests/support/temp_folder.h"

namespace platform::xaml::media {
namespace {

std::string Bin(std::string_view hex) {
  auto b = velkin_test::Hex(hex);
  return std::string(b.begin(), b.end());
}

// PNG: signature, IHDR length 13, "IHDR", width 2, height 3, depth, colour...
const std::string kPng = Bin("89504E470D0A1A0A 0000000D 49484452 00000002 00000003 0806000000");
// GIF89a, logical screen 5 x 7 (little-endian), flags, background, aspect.
const std::string kGif = Bin("474946383961 0500 0700 000000");
// JPEG: SOI, APP0 "JFIF" (length 16), SOF0 (length 11): precision 8,
// height 4, width 6, one component.
const std::string kJpeg = Bin("FFD8 FFE0 0010 4A46494600 0101 00 00010001 0000 FFC0 000B 08 0004 0006 01 011100");
// BMP: "BM", file size, reserved, pixel offset; info header 40, width 9,
// height -8 (rows top-down).
const std::string kBmp = Bin("424D 00000000 00000000 36000000 28000000 09000000 F8FFFFFF");
// WAV: RIFF, WAVE, "fmt " 16: PCM, mono, 8000 Hz, 16000 B/s, align 2, 16 bits;
// "data" 4 bytes.
const std::string kWav = Bin(
    "52494646 2C000000 57415645 666D7420 10000000 0100 0100 401F0000 803E0000 0200 1000 64617461 04000000 0100FFFF");

TEST(PackageMediaTest, ImageSizesFromHeaders) {
  EXPECT_EQ(SniffImageSize(kPng), (ImageSize{2, 3}));
  EXPECT_EQ(SniffImageSize(kGif), (ImageSize{5, 7}));
  EXPECT_EQ(SniffImageSize(kJpeg), (ImageSize{6, 4}));
  EXPECT_EQ(SniffImageSize(kBmp), (ImageSize{9, 8}));
  // Every header cut short is refused, as are zero and oversized sides.
  // (the bytes up to the last byte of the sides)
  for (auto [full, needed] : {std::pair{&kPng, 24}, {&kGif, 10}, {&kJpeg, 29}, {&kBmp, 26}}) {
    for (std::size_t n = 0; n < static_cast<std::size_t>(needed); ++n) {
      EXPECT_FALSE(SniffImageSize(std::string_view(*full).substr(0, n))) << n;
    }
    EXPECT_TRUE(SniffImageSize(std::string_view(*full).substr(0, static_cast<std::size_t>(needed))));
  }
  EXPECT_FALSE(SniffImageSize(Bin("89504E470D0A1A0A 0000000D 49484452 00000000 00000003")));
  EXPECT_FALSE(SniffImageSize(Bin("89504E470D0A1A0A 0000000D 49484452 00010000 00000003")));
  EXPECT_FALSE(SniffImageSize(Bin("FFD8 FFDA 0002")));  // a scan before any frame
  EXPECT_FALSE(SniffImageSize("plain text"));
}

TEST(PackageMediaTest, WaveSoundsAndTheirRefusals) {
  auto s = ParseWaveSound(kWav);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->channels, 1);
  EXPECT_EQ(s->sample_rate, 8000u);
  EXPECT_EQ(s->bits_per_sample, 16);
  EXPECT_EQ(s->samples, Bin("0100FFFF"));
  for (std::size_t n = 0; n < kWav.size(); ++n) EXPECT_FALSE(ParseWaveSound(kWav.substr(0, n))) << n;
  auto not_pcm = kWav;
  not_pcm[20] = 3;  // IEEE float
  EXPECT_FALSE(ParseWaveSound(not_pcm));
  auto huge = kWav;
  huge[40] = '\xFF', huge[41] = '\xFF', huge[42] = '\xFF', huge[43] = '\x7F';  // data longer than the file
  EXPECT_FALSE(ParseWaveSound(huge));
}

class PackageFilesTest : public ::testing::Test {
 protected:
  PackageFilesTest() {
    resources::SetPackageRoot(folder_.Path() / "package");
    Write("package/Assets/logo.png", kPng);
    Write("package/Assets/broken.png", "not an image");
    Write("package/Resources/Sounds/message.wav", kWav);
    Write("secret.wav", kWav);  // beside the root, never reachable
  }
  ~PackageFilesTest() override { resources::SetPackageRoot({}); }
  void Write(const std::string& rel, const std::string& bytes) {
    auto p = folder_.Path() / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  velkin_test::TempFolder folder_;
};

TEST_F(PackageFilesTest, SoundsReadThroughTheResolver) {
  EXPECT_EQ(LoadPackageSound(u"ms-appx:///Resources/Sounds/message.wav").sample_rate, 8000u);
  EXPECT_EQ(LoadPackageSound(u"ms-appx:///../Resources/./Sounds/message.wav").samples.size(), 4u);
  // ".." stops at the root: the file beside it is not found.
  EXPECT_THROW(LoadPackageSound(u"ms-appx:///../secret.wav"), COMException);
  EXPECT_THROW(LoadPackageSound(u"ms-appx:///Assets/logo.png"), InvalidArgumentException);
  EXPECT_THROW(LoadPackageSound(u"file:///etc/passwd"), InvalidArgumentException);
}

TEST_F(PackageFilesTest, ImagesReportOpenedOrFailedOnceTheirElementStands) {
  auto dispatcher = ui::CoreDispatcher::Create();
  auto root = as<controls::StackPanel>(markup::LoadXaml(
      R"(<StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" )"
      R"(xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml">)"
      R"(<Image x:Name="Logo" Source="ms-appx:///./Assets/logo.png"/>)"
      R"(<Image x:Name="Broken" Source="ms-appx:///Assets/broken.png"/>)"
      R"(<Image x:Name="Missing" Source="ms-appx:///../secret.wav"/></StackPanel>)",
      u"images.xaml"));
  ASSERT_TRUE(root);
  int opened = 0, failed = 0;
  std::vector<Ref<imaging::BitmapImage>> images;
  for (const char16_t* name : {u"Logo", u"Broken", u"Missing"}) {
    auto image = as<controls::Image>(root->FindName(name));
    ASSERT_TRUE(image);
    auto bitmap = as<imaging::BitmapImage>(image->Source());
    ASSERT_TRUE(bitmap);
    bitmap->ImageOpened.add([&](auto, auto) { ++opened; });
    bitmap->ImageFailed.add([&](auto, auto) { ++failed; });
    images.push_back(bitmap);
  }
  EXPECT_EQ(opened + failed, 0);  // nothing is read while the tree is built
  dispatcher->RunUntilIdle();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(images[0]->PixelWidth(), 2);
  EXPECT_EQ(images[0]->PixelHeight(), 3);
}

// Application-data pictures: read below their folder of the data root
// only; every other scheme fails once the element stands, never read.
class AppDataImagesTest : public ::testing::Test {
 protected:
  void Write(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Opened or failed (or neither) once the dispatcher ran.
  std::string Outcome(const String& uri) {
    auto dispatcher = ui::CoreDispatcher::Create();
    auto image = make<controls::Image>();
    auto bitmap = make<imaging::BitmapImage>(uri);
    std::string outcome = "none";
    bitmap->ImageOpened.add([&](auto, auto) { outcome = "opened"; });
    bitmap->ImageFailed.add([&](auto, auto) { outcome = outcome == "none" ? "failed" : "twice"; });
    image->Source(bitmap);
    dispatcher->RunUntilIdle();
    return outcome;
  }
  velkin_test::TempDataRoot root_;
};

TEST_F(AppDataImagesTest, ReadsOnlyBelowItsFolder) {
  Write(root_.Local() / "avatars" / "a b.png", kPng);
  Write(root_.Root() / "roaming" / "r.gif", kGif);
  Write(root_.Root() / "temp" / "t.png", kPng);
  Write(root_.Root() / "settings" / "secret.png", kPng);  // beside the folders
  Write(root_.Base() / "outside.png", kPng);
  std::filesystem::create_directories(root_.Local() / "links");
  std::filesystem::create_symlink(root_.Base() / "outside.png", root_.Local() / "links" / "out.png");
  const std::pair<const char16_t*, bool> cases[] = {
      {u"ms-appdata:///local/avatars/a%20b.png", true},
      {u"MS-APPDATA:///Local/avatars/./a%20b.png?x=1#f", true},
      {u"ms-appdata:///roaming/r.gif", true},
      {u"ms-appdata:///temp/t.png", true},
      {u"ms-appdata:///local/../settings/secret.png", false},      // stays in local
      {u"ms-appdata:///local/%2E%2E/settings/secret.png", false},  // escaped dots too
      {u"ms-appdata:///local/links/out.png", false},               // a link leaving the folder
      {u"ms-appdata:///local/missing.png", false},
      {u"ms-appdata:///settings/secret.png", false},
      {u"ms-appdata:///local/avatars%5Ca b.png", false},
      {u"ms-appdata:///local/bad%2", false},
  };
  for (const auto& [uri, found] : cases) {
    EXPECT_EQ(ReadAppDataImageFile(uri).has_value(), found) << String(uri).ToUtf8();
    EXPECT_EQ(Outcome(uri), found ? "opened" : "failed") << String(uri).ToUtf8();
  }
  auto dispatcher = ui::CoreDispatcher::Create();
  auto bitmap = make<imaging::BitmapImage>(u"ms-appdata:///roaming/r.gif");
  dispatcher->RunUntilIdle();
  EXPECT_EQ(bitmap->PixelWidth(), 5);
  EXPECT_EQ(bitmap->PixelHeight(), 7);
}

TEST_F(AppDataImagesTest, OtherSchemesFailOnceAndAreNeverRead) {
  for (const char16_t* uri : {u"ftp://127.0.0.1/a.png", u"data:image/png;base64,AAAA", u"relative/a.png",
                              u"ms-settings:privacy"}) {
    EXPECT_EQ(Outcome(uri), "failed") << String(uri).ToUtf8();
  }
  // Local files stay the window's to read and report.
  EXPECT_EQ(Outcome(u"file:///etc/passwd"), "none");
  // A newer address drops the older load's outcome.
  auto dispatcher = ui::CoreDispatcher::Create();
  Write(root_.Local() / "p.png", kPng);
  auto bitmap = make<imaging::BitmapImage>(u"ms-appdata:///local/missing.png");
  int opened = 0, failed = 0;
  bitmap->ImageOpened.add([&](auto, auto) { ++opened; });
  bitmap->ImageFailed.add([&](auto, auto) { ++failed; });
  bitmap->UriSource(u"ms-appdata:///local/p.png");
  dispatcher->RunUntilIdle();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace platform::xaml::media
