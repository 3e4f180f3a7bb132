// The big avatar: the default picture, the big address shown, the default
// on failure or when both addresses are empty, the same-address rule, null
// values, Clear, and addresses of other schemes.
#include "GUI/contact/big_avatar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "GUI/main/gui_types.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/scoped_string_table.h"

namespace big_avatar_test {
namespace {

using GUI::BigAvatar;
using GUI::BigAvatarArgs;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
using xaml::media::imaging::BitmapImage;

constexpr const char16_t* kMissing = u"ms-appx:///Resources/ContactList/tazu/no-such-avatar.png";
constexpr const char16_t* kDefault = u"ms-appx:///Resources/ContactList/default.png";
constexpr const char16_t* kOtherDefault = u"ms-appx:///Resources/ContactList/other.png";

class BigAvatarTest : public ::testing::Test {
 protected:
  BigAvatarTest() {
    namespace fs = std::filesystem;
    fs::copy(fs::path(VELKIN_SOURCE_DIR) / "GUI/views", strings_.Root(), fs::copy_options::recursive);
    GUI::RegisterProgramTypes();
    avatar_ = make<BigAvatar>();
  }
  String Shown() const {
    auto image = platform::as<BitmapImage>(avatar_->mpAvatarImage->Source());
    return image ? image->UriSource() : String(u"<none>");
  }
  // Runs the UI loop until the picture shown is `uri`, for at most ten
  // seconds (the failure of a load is reported later, on the UI loop).
  bool ShowsAfterLoad(const String& uri) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      driver_.RunIdle();
      if (Shown() == uri) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  velkin_test::ScopedStringTable strings_;
  xaml::testing::XamlTestDriver driver_;
  Ref<BigAvatar> avatar_;
};

TEST_F(BigAvatarTest, AFreshControlShowsTheDefaultBigAvatar) {
  ASSERT_TRUE(avatar_->mpAvatarImage);
  EXPECT_EQ(avatar_->Image(), avatar_->mpAvatarImage);
  EXPECT_EQ(Shown(), u"ms-appx:///Resources/ContactList/tazu/avatar_big.png");
  EXPECT_FALSE(avatar_->Avatar());
}

TEST_F(BigAvatarTest, ValuesAndWhatTheyShow) {
  const struct {
    const char16_t *small, *big;
    const char16_t* shown;
  } rows[] = {
      {u"", u"http://127.0.0.1:1/a.png", u"http://127.0.0.1:1/a.png"},
      {u"http://127.0.0.1:1/s.png", u"", kDefault},
      {u"", u"https://127.0.0.1:1/b.png", u"https://127.0.0.1:1/b.png"},
      {u"", u"", kDefault},
      {u"", u"file:///etc/passwd", kDefault},
      {u"", u"ftp://127.0.0.1/a.png", kDefault},
      {u"", u"/etc/passwd", kDefault},
      {u"", u"ms-appdata:///local/a.png", kDefault},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(String(r.big).ToUtf8());
    auto args = make<BigAvatarArgs>(r.small, r.big, kDefault);
    avatar_->Avatar(args);
    EXPECT_EQ(avatar_->Avatar(), args);
    EXPECT_EQ(Shown(), r.shown);
  }
  // An unusable default shows the control's own default.
  avatar_->Avatar(make<BigAvatarArgs>(u"", u"", u"file:///etc/passwd"));
  EXPECT_EQ(Shown(), BigAvatar::kDefaultPicture);
}

TEST_F(BigAvatarTest, AFailedPictureShowsTheCurrentDefault) {
  avatar_->Avatar(make<BigAvatarArgs>(u"", kMissing, kDefault));
  EXPECT_EQ(Shown(), kMissing);
  // The same big address with another default changes nothing: the
  // failure shows the first value's default.
  auto same = make<BigAvatarArgs>(u"x", kMissing, kOtherDefault);
  auto first = avatar_->Avatar();
  avatar_->Avatar(same);
  EXPECT_EQ(avatar_->Avatar(), first);
  EXPECT_TRUE(ShowsAfterLoad(kDefault));
  // The default failing too (it is not packaged here) is left as it is.
  for (int i = 0; i < 5; ++i) driver_.RunIdle();
  EXPECT_EQ(Shown(), kDefault);
}

TEST_F(BigAvatarTest, CaseCountsNullIsIgnoredAndTheDependencyPropertyApplies) {
  avatar_->Avatar(make<BigAvatarArgs>(u"", u"http://127.0.0.1:1/A.png", kDefault));
  avatar_->Avatar(make<BigAvatarArgs>(u"", u"http://127.0.0.1:1/a.png", kDefault));
  EXPECT_EQ(Shown(), u"http://127.0.0.1:1/a.png");
  auto current = avatar_->Avatar();
  avatar_->Avatar(nullptr);
  EXPECT_EQ(avatar_->Avatar(), current);
  avatar_->SetValue(BigAvatar::AvatarProperty(), make<BigAvatarArgs>(u"", u"https://127.0.0.1:1/c.png", kDefault));
  EXPECT_EQ(Shown(), u"https://127.0.0.1:1/c.png");
  current = avatar_->Avatar();
  avatar_->SetValue(BigAvatar::AvatarProperty(), nullptr);
  avatar_->SetValue(BigAvatar::AvatarProperty(), platform::box(String(u"not an avatar")));
  EXPECT_EQ(avatar_->Avatar(), current);
  EXPECT_EQ(Shown(), u"https://127.0.0.1:1/c.png");
}

TEST_F(BigAvatarTest, ClearKeepsTheValueSoTheSameAddressStaysEmpty) {
  avatar_->Avatar(make<BigAvatarArgs>(u"", kMissing, kDefault));
  avatar_->Clear();
  EXPECT_FALSE(avatar_->mpAvatarImage->Source());
  avatar_->Avatar(make<BigAvatarArgs>(u"", kMissing, kDefault));
  // Nor does the earlier load's failure bring a picture back.
  for (int i = 0; i < 20; ++i) {
    driver_.RunIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(avatar_->mpAvatarImage->Source());
  avatar_->Avatar(make<BigAvatarArgs>(u"", u"http://127.0.0.1:1/new.png", kDefault));
  EXPECT_EQ(Shown(), u"http://127.0.0.1:1/new.png");
}

}  // namespace
}  // namespace big_avatar_test
