// The unread-message badge: its packaged view and part, the text of each
// count, the uncapped getter, and the dependency property that only a new
// Int32 reaches.
#include <gtest/gtest.h>

#include <cstdint>

#include "GUI/Controls/unread_message_flag_control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace unread_badge_test {
namespace {

using GUI::UnreadMessageFlagControl;
using platform::make;
using platform::String;
namespace xaml = platform::xaml;

class UnreadMessageFlagControlTest : public ::testing::Test {
 protected:
  std::string Shown() const { return badge_->mpMessageCount->Text().ToUtf8(); }

  xaml::testing::XamlTestDriver driver_;
  platform::Ref<UnreadMessageFlagControl> badge_ = make<UnreadMessageFlagControl>();
};

TEST_F(UnreadMessageFlagControlTest, LoadsItsViewOnce) {
  ASSERT_TRUE(badge_->mpMessageCount);
  EXPECT_TRUE(badge_->IsLoadedComponent());
  EXPECT_EQ(badge_->UnreadMessage(), 0);
  EXPECT_EQ(badge_->GetRuntimeClassName(), u"GUI.UnreadMessageFlagControl");
  auto part = badge_->mpMessageCount;
  badge_->InitializeComponent();
  EXPECT_EQ(badge_->mpMessageCount, part);
}

TEST_F(UnreadMessageFlagControlTest, TextOfEachCount) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {1, "1"}, {99, "99"}, {100, "99+"}, {5000, "99+"}, {-3, "-3"}, {INT32_MIN, "-2147483648"},
  };
  for (const auto& [count, text] : cases) {
    badge_->UnreadMessage(count);
    EXPECT_EQ(Shown(), text) << count;
    EXPECT_EQ(badge_->UnreadMessage(), count);
  }
  badge_->UnreadMessage(150);
  EXPECT_EQ(badge_->UnreadMessage(), 150);  // the count, not what shows
}

TEST_F(UnreadMessageFlagControlTest, OnlyANewInt32ReachesTheBadgeThroughTheProperty) {
  const auto& dp = UnreadMessageFlagControl::UnreadMessageProperty();
  EXPECT_EQ(dp->Name(), u"UnreadMessage");
  EXPECT_FALSE(badge_->GetValue(dp));  // null default
  badge_->SetValue(dp, platform::box(std::int32_t{120}));
  EXPECT_EQ(Shown(), "99+");
  EXPECT_EQ(badge_->UnreadMessage(), 120);
  badge_->ClearValue(dp);
  badge_->SetValue(dp, platform::box(String(u"7")));
  badge_->SetValue(dp, platform::box(7.0));
  EXPECT_EQ(Shown(), "99+");
  EXPECT_EQ(badge_->UnreadMessage(), 120);
  auto args = make<xaml::DependencyPropertyChangedEventArgs>(dp, nullptr, platform::box(std::int32_t{3}));
  EXPECT_THROW(UnreadMessageFlagControl::OnUnreadMessageChanged(make<xaml::controls::Border>(), args),
               platform::InvalidCastException);
  UnreadMessageFlagControl::OnUnreadMessageChanged(badge_, args);
  EXPECT_EQ(Shown(), "3");
}

}  // namespace
}  // namespace unread_badge_test
