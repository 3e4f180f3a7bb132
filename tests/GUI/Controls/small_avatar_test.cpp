// The small avatar: the default picture, the fallback of an empty, refused
// or failing address (package, application data and a loopback HTTP
// server), the same-address rule, and a failing fallback that stays.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "GUI/Controls/small_avatar.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/servers/http_test_server.h"
#include "tests/support/temp_data_root.h"

namespace small_avatar_test {
namespace {

using GUI::SmallAvatar;
using GUI::SmallAvatarArgs;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
using xaml::media::imaging::BitmapImage;

// A well-formed package address with no file behind it: it is accepted by the setter and fails
// only when loaded, unlike a refused address, which never starts to load.
constexpr const char16_t* kMissing = u"ms-appx:///Resources/ContactList/tazu/no-such-avatar.png";
constexpr const char16_t* kFallback = u"ms-appx:///Resources/ContactList/tazu/avatar.png";

// A whole 1 x 1 PNG (signature, IHDR, IDAT, IEND).
std::string OnePixelPng() {
  static const unsigned char bytes[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
      0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
      0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The length is passed explicitly because the data contains zero bytes, at which a plain C
  // string would end.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class SmallAvatarTest : public ::testing::Test {
 protected:
  // Reads the image part afresh on each call, since a failure changes what is shown. A test that
  // must follow one particular picture keeps the returned Ref.
  Ref<BitmapImage> Shown() const { return platform::as<BitmapImage>(avatar_->mpAvatarImage->Source()); }
  // Gives a null String when the image has no bitmap, so a comparison fails instead of
  // dereferencing null.
  String ShownUri() const { return Shown() ? Shown()->UriSource() : String(); }
  static Ref<SmallAvatarArgs> Args(const String& picture, const String& fallback) {
    return make<SmallAvatarArgs>(picture, fallback);
  }
  // Runs the UI loop until `done` holds, for at most ten seconds.
  template <class Pred>
  bool RunUntil(Pred done) {
    // A steady clock is used, so a change of the system time can neither shorten nor extend the
    // wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      driver_.RunIdle();
      // The condition is tested before the deadline, so a result that arrives in the last pass
      // still counts.
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      // The pause leaves time for the loopback server to answer between two passes of the loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The driver is declared before the control, so it is built first and destroyed last, and the
  // control lives wholly within it.
  xaml::testing::XamlTestDriver driver_;
  Ref<SmallAvatar> avatar_ = make<SmallAvatar>();
};

TEST_F(SmallAvatarTest, ShowsTheDefaultPictureAtStart) {
  ASSERT_TRUE(avatar_->mpAvatarImage);
  EXPECT_EQ(avatar_->GetRuntimeClassName(), u"GUI.SmallAvatar");
  // The default picture is only shown: neither Avatar() nor the property reports it as a value.
  EXPECT_FALSE(avatar_->Avatar());
  EXPECT_EQ(ShownUri(), SmallAvatar::kDefaultPicture);
  auto picture = Shown();
  driver_.RunIdle();
  EXPECT_EQ(picture->PixelWidth(), 40);  // the packaged picture opened
  // Opening the picture fills in its size but does not exchange the object.
  EXPECT_EQ(Shown(), picture);
  EXPECT_FALSE(avatar_->GetValue(SmallAvatar::AvatarProperty()));
}

TEST_F(SmallAvatarTest, EmptyOrRefusedAddressesShowTheFallbackAtOnce) {
  // None of these is an address the control loads: a relative name, schemes it does not accept and
  // a bare path.
  const char16_t* pictures[] = {u"", u"avatar.png", u"file:///etc/passwd", u"ftp://127.0.0.1/a.png", u"/etc/passwd"};
  for (const char16_t* picture : pictures) {
    auto args = Args(picture, String(u"ms-appx:///Resources/ContactList/tazu/avatar.png?") + String(picture));
    avatar_->Avatar(args);
    EXPECT_EQ(avatar_->Avatar(), args);
    ASSERT_TRUE(Shown());
    // No loop pass has run since the setter, so the fallback is put in place by the setter itself.
    // Only the start of the address is compared, because the text after "?" differs from round to
    // round.
    EXPECT_EQ(Shown()->UriSource().ToUtf8().find("ms-appx:///Resources/ContactList/tazu/avatar.png"), 0u)
        << String(picture).ToUtf8();
  }
  // A null picture address counts as empty.
  avatar_->Avatar(Args(u"ms-appx:///x.png", kFallback));
  avatar_->Avatar(Args(String(), kMissing));
  // Checked before the loop runs, while the missing fallback has been set but has not yet had a
  // chance to fail.
  EXPECT_EQ(ShownUri(), kMissing);
  // An unusable fallback shows the default picture; nothing throws.
  avatar_->Avatar(Args(u"bad", u"file:///etc/passwd"));
  EXPECT_EQ(ShownUri(), SmallAvatar::kDefaultPicture);
}

TEST_F(SmallAvatarTest, AMissingPackageFileEndsOnTheFallback) {
  avatar_->Avatar(Args(kMissing, kFallback));
  // The address is accepted, so it is shown first; the failure is delivered by the loop, and only
  // then does the fallback replace it.
  EXPECT_EQ(ShownUri(), kMissing);
  driver_.RunIdle();
  EXPECT_EQ(ShownUri(), kFallback);
  EXPECT_GT(Shown()->PixelWidth(), 0);
}

TEST_F(SmallAvatarTest, ApplicationDataPictures) {
  // Must exist before the ms-appdata addresses are used, and must outlive their loading, since the
  // picture is written below its local folder.
  velkin_test::TempDataRoot root;
  std::filesystem::create_directories(root.Local() / "avatars");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the control opens it.
  std::ofstream(root.Local() / "avatars" / "k.png", std::ios::binary) << OnePixelPng();
  avatar_->Avatar(Args(u"ms-appdata:///local/avatars/k.png", kMissing));
  driver_.RunIdle();
  EXPECT_EQ(ShownUri(), u"ms-appdata:///local/avatars/k.png");
  EXPECT_EQ(Shown()->PixelWidth(), 1);
  // An address that climbs out of the local folder with ".." ends on the fallback. The check comes
  // after a loop pass, so it does not matter whether the address is refused at once or fails on
  // loading.
  avatar_->Avatar(Args(u"ms-appdata:///local/../settings/x.png", kFallback));
  driver_.RunIdle();
  EXPECT_EQ(ShownUri(), kFallback);
}

TEST_F(SmallAvatarTest, ServerPicturesAndServerErrors) {
  velkin_test::HttpTestServer server([](const velkin_test::HttpRequestRecord& r) {
    if (r.target == "/ok.png") return velkin_test::HttpTestServer::Answer(200, OnePixelPng());
    return velkin_test::HttpTestServer::Answer(404, "missing");
  });
  const String ok = String::FromUtf8(server.Base() + "/ok.png");
  const String missing = String::FromUtf8(server.Base() + "/missing.png");
  avatar_->Avatar(Args(ok, kFallback));
  // The Ref is kept so that the wait watches this very picture; its width becomes 1 once the
  // served image is decoded.
  auto picture = Shown();
  ASSERT_TRUE(RunUntil([&] { return picture->PixelWidth() == 1; }));
  EXPECT_EQ(ShownUri(), ok);
  avatar_->Avatar(Args(missing, kFallback));
  ASSERT_TRUE(RunUntil([&] { return ShownUri() == String(kFallback); }));
  // One request for each picture address. The fallback is a package file and does not reach the
  // server, and a 404 is not tried again.
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(SmallAvatarTest, TheSameAddressIsIgnoredAndLateFailuresUseTheCurrentValue) {
  auto first = Args(kMissing, u"ms-appx:///Resources/ContactList/tazu/avatar.png?first");
  avatar_->Avatar(first);
  auto loading = Shown();
  // Only the picture address decides whether a value is new. This one differs in its fallback
  // alone, so the whole value is dropped and "?second" is never used.
  avatar_->Avatar(Args(kMissing, u"ms-appx:///Resources/ContactList/tazu/avatar.png?second"));
  EXPECT_EQ(avatar_->Avatar(), first);
  EXPECT_EQ(Shown(), loading);  // no new picture
  driver_.RunIdle();
  EXPECT_EQ(ShownUri(), u"ms-appx:///Resources/ContactList/tazu/avatar.png?first");

  // A newer value accepted while the older picture loads: its fallback.
  velkin_test::HttpTestServer server(
      [](const velkin_test::HttpRequestRecord&) { return velkin_test::HttpTestServer::Answer(500, ""); });
  avatar_->Avatar(Args(String::FromUtf8(server.Base() + "/a.png"), u"ms-appx:///Resources/ContactList/tazu/avatar.png?a"));
  // Set before the loop has run again. Whichever request fails, the handler reads the fallback of
  // the value in force at that moment, which is "?b".
  avatar_->Avatar(Args(String::FromUtf8(server.Base() + "/b.png"), u"ms-appx:///Resources/ContactList/tazu/avatar.png?b"));
  ASSERT_TRUE(RunUntil([&] { return ShownUri() == u"ms-appx:///Resources/ContactList/tazu/avatar.png?b"; }));
  // The property: a new value reaches the setter, a cleared one changes nothing.
  auto bound = Args(u"", kFallback);
  avatar_->SetValue(SmallAvatar::AvatarProperty(), bound);
  EXPECT_EQ(avatar_->Avatar(), bound);
  avatar_->ClearValue(SmallAvatar::AvatarProperty());
  // Clearing the property does not pass a null to the setter, so the value set last and its
  // picture remain.
  EXPECT_EQ(avatar_->Avatar(), bound);
  EXPECT_EQ(ShownUri(), kFallback);
}

TEST_F(SmallAvatarTest, AFailingFallbackIsNotTriedAgain) {
  avatar_->Avatar(Args(kMissing, u"ms-appx:///Resources/none.png"));
  driver_.RunIdle();
  auto fallback = Shown();
  EXPECT_EQ(fallback->UriSource(), u"ms-appx:///Resources/none.png");
  int failures = 0;
  // Added after the first failure has been delivered, so the counter can only see a second
  // attempt.
  fallback->ImageFailed.add([&](auto, auto) { ++failures; });
  for (int i = 0; i < 3; ++i) driver_.RunIdle();
  EXPECT_EQ(Shown(), fallback);
  EXPECT_EQ(failures, 0);  // it failed once, before; nothing reloads it
}

TEST_F(SmallAvatarTest, AControlGoneWhileLoadingIsLeftAlone) {
  avatar_->Avatar(Args(kMissing, kFallback));
  // This Ref keeps the image part alive after the control is released, so that its Source can
  // still be read.
  Ref<xaml::controls::Image> image = avatar_->mpAvatarImage;
  // Releases the fixture's reference while the load is still pending, so the failure arrives after
  // the control has gone.
  avatar_ = nullptr;
  driver_.RunIdle();  // the failure reaches a handler whose control is gone
  // The address is still the missing one: the late failure did not put the fallback in place.
  EXPECT_EQ(platform::as<BitmapImage>(image->Source())->UriSource(), kMissing);
}

}  // namespace
}  // namespace small_avatar_test
