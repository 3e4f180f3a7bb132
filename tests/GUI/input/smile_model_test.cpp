// The smiley model: the two smiley constructors, pictures made anew on
// every read, and the defaults of groups and sets.
#include <gtest/gtest.h>

#include "GUI/input/smiles_set.h"
#include "platform/core/exception.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace smile_model_test {
namespace {

using GUI::CSmile;
using platform::make;
using platform::String;
using platform::xaml::media::imaging::BitmapImage;

// Checks the smiley value objects directly, with no menu or account around them. Texts and sizes
// are read back from freshly made objects, then changed and cleared. The tests that ask for
// pictures make a XamlTestDriver first and keep it alive for the whole body. New groups and sets
// must come with lists that exist and are empty, so a caller can append to them at once.
TEST(SmileModelTest, ThreeTextConstructorMakesAStillSmileyWithoutId) {
  auto smile = make<CSmile>(u"ms-appx:///m/001.png", u"ms-appx:///r/001.png", u":)");
  EXPECT_EQ(smile->SmileImagePath(), u"ms-appx:///m/001.png");
  EXPECT_EQ(smile->SmileImagePathRtf(), u"ms-appx:///r/001.png");
  EXPECT_EQ(smile->SmileAlt(), u":)");
  EXPECT_TRUE(smile->SmileId().IsEmpty());
  EXPECT_FALSE(smile->IsAnimated());
  EXPECT_EQ(smile->Width(), 24u);
  EXPECT_EQ(smile->Height(), 24u);
  EXPECT_EQ(smile->GetRuntimeClassName(), u"GUI.CSmile");
}

TEST(SmileModelTest, FiveValueConstructorAndSetters) {
  auto smile = make<CSmile>(u"ms-appx:///a.gif", u"ms-appx:///b.gif", u"angel", u"400", true);
  EXPECT_EQ(smile->SmileId(), u"400");
  EXPECT_TRUE(smile->IsAnimated());
  EXPECT_EQ(smile->Width(), 24u);
  // Neither constructor takes a size, so 24 by 24 is only a starting value. Setting 64 and 32
  // keeps the sides apart, so a setter that wrote the wrong one would show.
  smile->Width(64);
  smile->Height(32);
  smile->SmileAlt(u"other");
  smile->IsAnimated(false);
  EXPECT_EQ(smile->Width(), 64u);
  EXPECT_EQ(smile->Height(), 32u);
  EXPECT_EQ(smile->SmileAlt(), u"other");
  EXPECT_FALSE(smile->IsAnimated());
  // Dispose empties the texts but leaves the object readable for whoever still holds a reference.
  smile->Dispose();
  EXPECT_TRUE(smile->SmileAlt().IsEmpty());
  EXPECT_TRUE(smile->SmileImagePath().IsEmpty());
}

TEST(SmileModelTest, PicturesAreNewOnEveryRead) {
  platform::xaml::testing::XamlTestDriver driver;
  auto smile = make<CSmile>(u"ms-appx:///Smiles/a.gif", u"ms-appx:///Smiles/b.gif", u"a");
  auto one = platform::as<BitmapImage>(smile->Icon());
  auto two = platform::as<BitmapImage>(smile->Icon());
  ASSERT_TRUE(one && two);
  // The objects differ while their addresses agree; a picture kept and handed out twice would fail
  // here.
  EXPECT_NE(one.get(), two.get());
  EXPECT_EQ(one->UriSource(), two->UriSource());
  EXPECT_EQ(one->UriSource(), u"ms-appx:///Smiles/a.gif");
  auto rich = platform::as<BitmapImage>(smile->IconRtf());
  ASSERT_TRUE(rich);
  EXPECT_EQ(rich->UriSource(), u"ms-appx:///Smiles/b.gif");
}

TEST(SmileModelTest, PictureOfAPathThatIsNoAddressThrows) {
  platform::xaml::testing::XamlTestDriver driver;
  // An empty path and a relative one without a scheme. The constructor accepts both, and the error
  // comes only when a picture is asked for.
  for (const char16_t* path : {u"", u"Smiles/a.gif"}) {
    auto smile = make<CSmile>(String(path), String(path), u"a");
    EXPECT_THROW(smile->Icon(), platform::Exception) << String(path).ToUtf8();
    EXPECT_THROW(smile->IconRtf(), platform::Exception);
  }
}

TEST(SmileModelTest, NewGroupAndSetAreEmpty) {
  auto group = make<GUI::CSmilesGroup>();
  EXPECT_EQ(group->Width(), 48u);
  EXPECT_EQ(group->Height(), 48u);
  ASSERT_TRUE(group->SmilesList());
  EXPECT_EQ(group->SmilesList()->Size(), 0u);
  auto set = make<GUI::CSmilesSet>();
  ASSERT_TRUE(set->Set());
  EXPECT_EQ(set->Set()->Size(), 0u);
}

}  // namespace
}  // namespace smile_model_test
