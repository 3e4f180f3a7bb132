// The open-chats strip: its view, the count text with the plural word of
// each interface language, the unread counter, the slide in and out on
// the clock, and the tap notification.
#include "GUI/contactlist/active_chat_top_block_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/resources/application_languages.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/scoped_string_table.h"

namespace strip_test {
namespace {

using GUI::ActiveChatTopBlockControl;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
using platform::resources::ApplicationLanguages;

class ActiveChatTopBlockControlTest : public ::testing::Test {
 protected:
  ActiveChatTopBlockControlTest() {
    // The strip's view in a package of its own, with plural words that
    // tell the three forms apart.
    const auto views = strings_.Root() / "Controls" / "ContactList";
    std::filesystem::create_directories(views);
    std::filesystem::copy_file(
        std::filesystem::path(VELKIN_SOURCE_DIR) / "GUI/views/Controls/ContactList/ActiveChatTopBlockControl.xaml",
        views / "ActiveChatTopBlockControl.xaml");
    strings_.Write("en-US", {{"active_chat_count_one", "one"},
                             {"active_chat_count_two", "two"},
                             {"active_chat_count_five", "five"}});
    saved_override_ = ApplicationLanguages::PrimaryLanguageOverride();
    strip_ = make<ActiveChatTopBlockControl>();
    host_->Children()->Append(strip_);
    driver_.SetContent(host_);
  }
  ~ActiveChatTopBlockControlTest() override { ApplicationLanguages::PrimaryLanguageOverride(saved_override_); }

  double Height() const { return strip_->ActualHeight(); }

  xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedStringTable strings_;
  String saved_override_;
  Ref<xaml::controls::StackPanel> host_ = make<xaml::controls::StackPanel>();
  Ref<ActiveChatTopBlockControl> strip_;
};

TEST_F(ActiveChatTopBlockControlTest, BindsItsPartsAndStartsHidden) {
  EXPECT_TRUE(strip_->mpTopBlockGrid);
  EXPECT_TRUE(strip_->mpArrowImage);
  EXPECT_TRUE(strip_->mpActiveChatText);
  EXPECT_TRUE(strip_->mpUnreadMessageField);
  EXPECT_TRUE(strip_->mpUnreadMessageCounter);
  EXPECT_FALSE(strip_->IsShown());
  EXPECT_EQ(Height(), 0.0);
  EXPECT_EQ(strip_->ActiveChatCount(), 0);
  EXPECT_EQ(strip_->UnreadMessageCount(), 0);
}

TEST_F(ActiveChatTopBlockControlTest, CountTextTakesThePluralWordOfTheLanguage) {
  struct Case {
    std::int32_t count;
    const char* ru;
    const char* en;
  };
  const Case cases[] = {
      {0, "0 five", "0 five"},   {1, "1 one", "1 one"},       {2, "2 two", "2 five"},   {5, "5 five", "5 five"},
      {11, "11 five", "11 five"}, {21, "21 one", "21 five"}, {22, "22 two", "22 five"},
  };
  for (const auto& c : cases) {
    ApplicationLanguages::PrimaryLanguageOverride(u"ru-RU");
    strip_->ActiveChatCount(c.count);
    EXPECT_EQ(strip_->mpActiveChatText->Text().ToUtf8(), c.ru) << c.count;
    ApplicationLanguages::PrimaryLanguageOverride(u"en-US");
    strip_->ActiveChatCount(c.count);
    EXPECT_EQ(strip_->mpActiveChatText->Text().ToUtf8(), c.en) << c.count;
    EXPECT_EQ(strip_->ActiveChatCount(), c.count);
  }
  // The words are read again on every write: a missing one leaves the count
  // and the space.
  strings_.Write("en-US", {});
  strip_->ActiveChatCount(3);
  EXPECT_EQ(strip_->mpActiveChatText->Text().ToUtf8(), "3 ");
}

TEST_F(ActiveChatTopBlockControlTest, UnreadCounter) {
  struct Case {
    std::int32_t count;
    const char* text;
    bool visible;
  };
  const Case cases[] = {{1, "1", true}, {99, "99", true}, {100, "99+", true}, {250, "99+", true}, {0, "0", false}};
  for (const auto& c : cases) {
    strip_->UnreadMessageCount(c.count);
    EXPECT_EQ(strip_->mpUnreadMessageCounter->Text().ToUtf8(), c.text) << c.count;
    EXPECT_EQ(strip_->mpUnreadMessageField->Visibility() == xaml::Visibility::Visible, c.visible) << c.count;
    EXPECT_EQ(strip_->UnreadMessageCount(), c.count);
  }
}

TEST_F(ActiveChatTopBlockControlTest, SlidesInAndOutOnTheClock) {
  strip_->AnimateHeightBack();  // already hidden: nothing starts
  driver_.AdvanceClock(300);
  EXPECT_EQ(Height(), 0.0);
  EXPECT_FALSE(strip_->IsShown());

  strip_->AnimateHeight();
  EXPECT_TRUE(strip_->IsShown());  // at once, not at the end
  driver_.AdvanceClock(125);
  const double halfway = Height();
  EXPECT_GT(halfway, 0.0);
  EXPECT_LT(halfway, 45.0);
  // A second request in the same state starts nothing: the slide goes on
  // from where it is rather than from 0.
  strip_->AnimateHeight();
  driver_.AdvanceClock(1);
  EXPECT_GE(Height(), halfway);
  driver_.AdvanceClock(124);  // 0.25 s in all: the default second at speed 4
  EXPECT_DOUBLE_EQ(Height(), 45.0);

  strip_->AnimateHeightBack();
  EXPECT_FALSE(strip_->IsShown());
  driver_.AdvanceClock(250);
  EXPECT_DOUBLE_EQ(Height(), 0.0);
}

TEST_F(ActiveChatTopBlockControlTest, TapRaisesOnceWithTheStripAsSender) {
  std::vector<Ref<platform::Object>> senders;
  std::vector<Ref<GUI::CActiveChatTopBlockEventArgs>> args;
  strip_->TopBlockTapped.add([&](Ref<platform::Object> s, Ref<GUI::CActiveChatTopBlockEventArgs> a) {
    senders.push_back(s);
    args.push_back(a);
  });
  strip_->AnimateHeight();
  driver_.AdvanceClock(250);
  driver_.Tap(strip_->mpTopBlockGrid);
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], Ref<platform::Object>(strip_));
  ASSERT_TRUE(args[0]);
  EXPECT_EQ(args[0]->GetRuntimeClassName(), u"GUI.CActiveChatTopBlockEventArgs");
}

}  // namespace
}  // namespace strip_test
