// Input routed from window points into the tree through the driver's doors,
// and text editing in the focused box; no display needed.
#include <gtest/gtest.h>

#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window/input_router.h"

namespace platform::xaml::window {
namespace {

using namespace platform::xaml::controls;
using input::VirtualKey;
using input::VirtualKeyModifiers;

class InputRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.SetWindowSize(400, 300);
    root_ = make<StackPanel>();
    button_ = make<Button>();
    button_->Content(box(String(u"Go")));
    button_->Width(100);
    button_->Height(30);
    button_->Click.add([this](auto, auto) { ++clicks_; });
    text_ = make<TextBox>();
    text_->Width(200);
    text_->Height(30);
    other_ = make<TextBox>();
    other_->Width(200);
    other_->Height(30);
    password_ = make<PasswordBox>();
    password_->Width(200);
    password_->Height(30);
    for (auto e : std::initializer_list<Ref<UIElement>>{button_, text_, other_, password_}) root_->Children()->Append(e);
    driver_.SetContent(root_);
  }
  Point Centre(const Ref<UIElement>& e) {
    const Size s = e->RenderSize();
    return e->TransformToVisual(nullptr)->TransformPoint({s.Width / 2, s.Height / 2});
  }
  void Click(Point p) {
    router_.PointerMoved(p);
    router_.PointerPressed(p, false, 1);
    router_.PointerReleased(p, false);
    driver_.RunIdle();
  }
  void Key(VirtualKey k, VirtualKeyModifiers m = VirtualKeyModifiers::None) {
    router_.KeyDown(k, m);
    router_.KeyUp(k, m);
    driver_.RunIdle();
  }

  testing::XamlTestDriver driver_;
  InputRouter router_{driver_.Window()};
  Ref<StackPanel> root_;
  Ref<Button> button_;
  Ref<TextBox> text_, other_;
  Ref<PasswordBox> password_;
  int clicks_ = 0;
};

TEST_F(InputRouterTest, AClickOnTheButtonRunsItsHandlerOnce) {
  Click(Centre(button_));
  EXPECT_EQ(clicks_, 1);
  // Pressed on the button, released elsewhere: no click.
  router_.PointerPressed(Centre(button_), false, 1);
  router_.PointerReleased(Centre(text_), false);
  EXPECT_EQ(clicks_, 1);
}

TEST_F(InputRouterTest, TypingEditingAndUndoInTheFocusedTextBox) {
  Click(Centre(text_));
  EXPECT_EQ(FocusManager::GetFocusedElement(), Ref<Object>(text_));
  router_.CommitText(u"hello world");
  EXPECT_EQ(text_->Text(), String(u"hello world"));
  Key(VirtualKey::Back);
  EXPECT_EQ(text_->Text(), String(u"hello worl"));
  Key(VirtualKey::Left, VirtualKeyModifiers::Control);  // before "worl"
  Key(VirtualKey::Right, VirtualKeyModifiers::Control | VirtualKeyModifiers::Shift);
  EXPECT_EQ(text_->SelectedText(), String(u"worl"));
  Key(VirtualKey::X, VirtualKeyModifiers::Control);
  EXPECT_EQ(text_->Text(), String(u"hello "));
  Key(VirtualKey::Home);
  Key(VirtualKey::V, VirtualKeyModifiers::Control);
  EXPECT_EQ(text_->Text(), String(u"worlhello "));
  Key(VirtualKey::Z, VirtualKeyModifiers::Control);  // the paste is undone
  EXPECT_EQ(text_->Text(), String(u"hello "));
  Key(VirtualKey::A, VirtualKeyModifiers::Control);
  Key(VirtualKey::Delete);
  EXPECT_EQ(text_->Text(), String());
}

TEST_F(InputRouterTest, TabMovesFocusThroughTheTabStopsInOrder) {
  EXPECT_TRUE(router_.MoveFocus(false));
  EXPECT_EQ(FocusManager::GetFocusedElement(), Ref<Object>(button_));
  Key(VirtualKey::Tab);
  EXPECT_EQ(FocusManager::GetFocusedElement(), Ref<Object>(text_));
  other_->TabIndex(-1);  // earlier by TabIndex
  Key(VirtualKey::Tab, VirtualKeyModifiers::Shift);
  EXPECT_EQ(FocusManager::GetFocusedElement(), Ref<Object>(button_));
  Key(VirtualKey::Tab, VirtualKeyModifiers::Shift);
  EXPECT_EQ(FocusManager::GetFocusedElement(), Ref<Object>(other_));
}

TEST_F(InputRouterTest, APasswordNeverReachesTheClipboard) {
  Click(Centre(text_));
  router_.CommitText(u"clip");
  Key(VirtualKey::A, VirtualKeyModifiers::Control);
  Key(VirtualKey::C, VirtualKeyModifiers::Control);
  Click(Centre(password_));
  router_.CommitText(u"secret");
  Key(VirtualKey::Back);
  EXPECT_EQ(password_->Password(), String(u"secre"));
  Key(VirtualKey::A, VirtualKeyModifiers::Control);
  Key(VirtualKey::C, VirtualKeyModifiers::Control);
  Click(Centre(other_));
  Key(VirtualKey::V, VirtualKeyModifiers::Control);
  EXPECT_EQ(other_->Text(), String(u"clip"));
}

TEST_F(InputRouterTest, WheelAndTouchpadScrollTheListUnderThePointer) {
  auto list = make<ListView>();
  list->Height(100);
  for (int i = 0; i < 50; ++i) list->Items()->Append(box(String::FromUtf8("Row " + std::to_string(i))));
  root_->Children()->Append(list);
  driver_.RunIdle();
  auto host = list->ScrollHost();
  ASSERT_TRUE(host);
  router_.Wheel(Centre(list), -120);
  driver_.RunIdle();
  EXPECT_DOUBLE_EQ(host->VerticalOffset(), 48);
  router_.ScrollPixels(Centre(list), 0, 10);  // less than a notch's worth: kept
  router_.ScrollPixels(Centre(list), 0, 14);
  driver_.RunIdle();
  EXPECT_DOUBLE_EQ(host->VerticalOffset(), 72);
}

TEST_F(InputRouterTest, MessageDialogTakesThePointerAndEscape) {
  auto dialog = make<ui::popups::MessageDialog>(u"Really?", u"Title");
  dialog->ShowAsync();
  Click(Centre(button_));
  EXPECT_EQ(clicks_, 0);  // modal
  EXPECT_TRUE(router_.KeyDown(VirtualKey::Escape, VirtualKeyModifiers::None));
  EXPECT_FALSE(ui::popups::MessageDialog::Showing());
}

}  // namespace
}  // namespace platform::xaml::window
