// The validating text field, driven by focus and typing on the UI loop:
// the error colour and the 254 x 100 bubble under the field in the root
// frame's coordinates on leaving an invalid field, White and closed on
// entering it, IsErrorShown, a bubble closed by a tap elsewhere, the error
// text of an open bubble, and its own events raised before the display
// changes, with the control as sender.
#include <gtest/gtest.h>

#include <vector>

#include "GUI/Controls/validatable_text_box_control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/media/media.h"
#include "tests/GUI/main/main_screen_fixture.h"

namespace main_screen_test {
namespace {

using GUI::ValidatableTextBoxControl;

class ValidatableTextBoxTest : public MainScreenTest {
 protected:
  ValidatableTextBoxTest() {
    field_->Width(300);
    field_->Margin(xaml::Thickness{30, 40, 0, 0});
    field_->HorizontalAlignment(xaml::HorizontalAlignment::Left);
    field_->VerticalAlignment(xaml::VerticalAlignment::Top);
    other_->Margin(xaml::Thickness{30, 200, 0, 0});
    other_->VerticalAlignment(xaml::VerticalAlignment::Top);
    auto page = make<xaml::controls::Grid>();
    page->Children()->Append(field_);
    page->Children()->Append(other_);
    Frame()->Content(page);
    driver_.RunIdle();
  }
  xaml::Color Background() const {
    auto brush = platform::as<xaml::media::SolidColorBrush>(field_->mpText->Background());
    return brush ? brush->Color() : xaml::Color{};
  }
  bool Open() const { return field_->ErrorPopup()->IsOpen(); }
  void Enter() { ASSERT_TRUE(driver_.Focus(field_->mpText)); }
  void Leave() { ASSERT_TRUE(driver_.Focus(other_)); }
  // The bubble stands at the field's place in the root frame, under it.
  void ExpectUnderTheField() const {
    const auto& popup = field_->ErrorPopup();
    EXPECT_EQ(popup->HorizontalOffset(), 30);
    EXPECT_EQ(popup->VerticalOffset(), 40);
    EXPECT_EQ(popup->Margin().Top, field_->ActualHeight() - 2);
    EXPECT_GT(field_->ActualHeight(), 2);
  }

  Ref<ValidatableTextBoxControl> field_ = make<ValidatableTextBoxControl>();
  Ref<xaml::controls::TextBox> other_ = make<xaml::controls::TextBox>();
};

TEST_F(ValidatableTextBoxTest, InvalidOnLeavingValidOnEntering) {
  EXPECT_TRUE(field_->IsValid());
  EXPECT_FALSE(field_->IsErrorShown());
  EXPECT_FALSE(Open());
  const auto& bubble = field_->ErrorBubble();
  EXPECT_EQ(field_->ErrorPopup()->Child(), bubble);
  EXPECT_TRUE(field_->ErrorPopup()->IsLightDismissEnabled());
  EXPECT_EQ(bubble->Width(), 254);
  EXPECT_EQ(bubble->Height(), 100);

  Enter();
  Leave();  // valid: White, no bubble
  EXPECT_EQ(Background(), xaml::Colors::White());
  EXPECT_FALSE(Open());

  Enter();
  field_->IsValid(false);  // nothing on screen until the field is left
  EXPECT_EQ(Background(), xaml::Colors::White());
  Leave();
  EXPECT_EQ(Background(), ValidatableTextBoxControl::ErrorColor());
  EXPECT_EQ(Background(), xaml::Color::FromArgb(180, 231, 157, 142));
  EXPECT_TRUE(Open());
  EXPECT_TRUE(field_->IsErrorShown());
  ExpectUnderTheField();

  Enter();
  EXPECT_EQ(Background(), xaml::Colors::White());
  EXPECT_FALSE(Open());
  EXPECT_FALSE(field_->IsErrorShown());
  // Leaving again while invalid opens it at the field's place now.
  field_->Margin(xaml::Thickness{50, 60, 0, 0});
  driver_.RunIdle();
  Leave();
  EXPECT_TRUE(Open());
  EXPECT_EQ(field_->ErrorPopup()->HorizontalOffset(), 50);
  EXPECT_EQ(field_->ErrorPopup()->VerticalOffset(), 60);
}

TEST_F(ValidatableTextBoxTest, IsValidAndIsErrorShown) {
  int opened = 0;
  field_->ErrorPopup()->Opened.add([&](auto, auto) { ++opened; });
  field_->IsValid(false);
  Enter();
  Leave();
  ASSERT_TRUE(Open());
  field_->IsValid(true);  // kept until the next loss of focus
  EXPECT_TRUE(Open());
  Enter();  // a valid field keeps its display on entering
  EXPECT_TRUE(Open());
  Leave();
  EXPECT_FALSE(Open());
  EXPECT_EQ(opened, 1);

  field_->IsValid(false);
  field_->IsErrorShown(true);
  field_->Margin(xaml::Thickness{80, 90, 0, 0});
  driver_.RunIdle();
  field_->IsErrorShown(true);  // opened once, not moved
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(field_->ErrorPopup()->HorizontalOffset(), 30);
  EXPECT_EQ(field_->ErrorPopup()->VerticalOffset(), 40);
  EXPECT_EQ(Background(), ValidatableTextBoxControl::ErrorColor());
  field_->IsErrorShown(false);
  EXPECT_FALSE(Open());
  EXPECT_EQ(Background(), xaml::Colors::White());

  field_->IsErrorShown(true);
  EXPECT_TRUE(Open());
  field_->IsValid(true);
  field_->IsErrorShown(true);  // on a valid field: hidden
  EXPECT_FALSE(Open());
  EXPECT_FALSE(field_->IsErrorShown());
}

TEST_F(ValidatableTextBoxTest, ATapElsewhereClosesTheBubbleForGood) {
  field_->IsValid(false);
  field_->IsErrorShown(true);
  ASSERT_TRUE(Open());
  EXPECT_GE(driver_.LightDismiss(), 1);
  EXPECT_FALSE(Open());
  EXPECT_FALSE(field_->IsErrorShown());
  field_->IsErrorShown(true);  // the next error shows again
  EXPECT_TRUE(Open());
  EXPECT_TRUE(field_->IsErrorShown());
}

TEST_F(ValidatableTextBoxTest, ErrorTextOfTheOpenBubble) {
  field_->ErrorText(u"Wrong number");
  field_->IsValid(false);
  field_->IsErrorShown(true);
  EXPECT_EQ(field_->ErrorBubble()->mpMessage->Text(), u"Wrong number");
  field_->ErrorText(u"Still wrong");
  EXPECT_EQ(field_->ErrorText(), u"Still wrong");
  EXPECT_EQ(field_->ErrorBubble()->mpMessage->Text(), u"Still wrong");
}

TEST_F(ValidatableTextBoxTest, OwnEventsComeFirstWithTheControlAsSender) {
  Leave();  // the field asked for the focus when it was made
  std::vector<std::string> events;
  platform::Object* const self = static_cast<xaml::DependencyObject*>(field_.get());
  field_->TextChanged.add([&](const Ref<platform::Object>& sender, const auto&) {
    EXPECT_EQ(sender.get(), self);
    events.push_back("changed:" + field_->Text().ToUtf8());
  });
  field_->TextBoxGotFocus.add([&](const Ref<platform::Object>& sender, const auto&) {
    EXPECT_EQ(sender.get(), self);
    events.push_back(Open() ? "got:open" : "got:closed");
  });
  // The page checks the text as the field is left: that decides.
  field_->TextBoxLostFocus.add([&](const Ref<platform::Object>& sender, const auto&) {
    EXPECT_EQ(sender.get(), self);
    events.push_back("lost");
    field_->IsValid(field_->Text().View().find(u'@') != std::u16string_view::npos);
  });
  Enter();
  driver_.TypeText(field_->mpText, u"ab");
  Leave();
  EXPECT_TRUE(Open());
  Enter();
  field_->Text(u"a@b");
  field_->MoveCaretToEnd();
  EXPECT_EQ(field_->mpText->SelectionStart(), 3);
  EXPECT_EQ(field_->mpText->SelectionLength(), 0);
  Leave();
  EXPECT_FALSE(Open());
  EXPECT_EQ(Background(), xaml::Colors::White());
  ASSERT_GE(events.size(), 6u);
  EXPECT_EQ(events.front(), "got:closed");
  EXPECT_NE(std::find(events.begin(), events.end(), "changed:ab"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "got:open"), events.end());  // raised before it closed
  EXPECT_EQ(events.back(), "lost");
  field_->Text(String());
  field_->MoveCaretToEnd();
  EXPECT_EQ(field_->mpText->SelectionStart(), 0);
}

}  // namespace
}  // namespace main_screen_test
