// Input routed from window points into the tree through the driver's doors,
// and text editing in the focused box; no display needed.
#include <gtest/gtest.h>

#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window/input_router.h"

namespace platform::xaml::window {
namespace {

using namespace platform::xaml::controls;
using input::VirtualKey;
using input::VirtualKeyModifiers;

// Each test starts from a new 400 by 300 window whose StackPanel holds a button, two text boxes
// and a password box. Pointer and key input goes in through router_, never straight to a control,
// and the results are read back from the controls, the focus manager or the click counters. Click
// and Key each end with RunIdle, so that work the input has queued is finished before a test looks
// at the outcome.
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
    // The append order is also the layout order, top to bottom, and the order in which Tab visits
    // the controls; the focus test depends on it. The list is spelled with the base type because
    // its members are of different classes.
    for (auto e : std::initializer_list<Ref<UIElement>>{button_, text_, other_, password_}) root_->Children()->Append(e);
    driver_.SetContent(root_);
  }
  // Takes the middle in the element's own coordinates, (50, 15) for the 100 by 30 button, and
  // transforms it to window coordinates, which the router expects. It reads RenderSize, so an
  // element added by a test must be laid out first, hence the RunIdle calls before it is used.
  Point Centre(const Ref<UIElement>& e) {
    const Size s = e->RenderSize();
    return e->TransformToVisual(nullptr)->TransformPoint({s.Width / 2, s.Height / 2});
  }
  // Sends a whole left click at one point: move, press, release. The bool passed to the press and
  // the release is true where tests click with the right button.
  void Click(Point p) {
    router_.PointerMoved(p);
    router_.PointerPressed(p, false, 1);
    router_.PointerReleased(p, false);
    driver_.RunIdle();
  }
  // Drops the result of KeyDown; a test that needs to know whether the key was taken calls the
  // router itself.
  void Key(VirtualKey k, VirtualKeyModifiers m = VirtualKeyModifiers::None) {
    router_.KeyDown(k, m);
    router_.KeyUp(k, m);
    driver_.RunIdle();
  }

  testing::XamlTestDriver driver_;
  // Must stay below driver_: members are initialised in the order of declaration, and this
  // initialiser asks driver_ for its window.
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
  // The count stays at 1 from the click above, so a press alone does not count, nor does a release
  // over another element.
  router_.PointerReleased(Centre(text_), false);
  EXPECT_EQ(clicks_, 1);
}

// The point hit belongs to a TextBlock inside a StackPanel inside the button, so the press has to
// find its way up to the button. The count is a local one; clicks_ belongs to the fixture's other
// button.
TEST_F(InputRouterTest, AClickOnTheElementsAButtonShowsClicksIt) {
  auto pictured = make<Button>();
  auto panel = make<StackPanel>();
  auto caption = make<TextBlock>();
  caption->Text(u"Connect");
  panel->Children()->Append(caption);
  pictured->Content(panel);
  int clicks = 0;
  pictured->Click.add([&clicks](auto, auto) { ++clicks; });
  root_->Children()->Append(pictured);
  // Lays out the new button; until then the caption has no size or place from which Centre could
  // work out a point.
  driver_.RunIdle();
  Click(Centre(caption));
  EXPECT_EQ(clicks, 1);
}

TEST_F(InputRouterTest, TypingEditingAndUndoInTheFocusedTextBox) {
  Click(Centre(text_));
  EXPECT_EQ(FocusManager::GetFocusedElement(), Ref<Object>(text_));
  // Text comes in through CommitText, while Key carries only editing keys and shortcuts.
  router_.CommitText(u"hello world");
  EXPECT_EQ(text_->Text(), String(u"hello world"));
  Key(VirtualKey::Back);
  EXPECT_EQ(text_->Text(), String(u"hello worl"));
  Key(VirtualKey::Left, VirtualKeyModifiers::Control);  // before "worl"
  // From offset 6, just after "hello ", the selection grows to the end of the word at offset 10,
  // which is also the end of the text.
  Key(VirtualKey::Right, VirtualKeyModifiers::Control | VirtualKeyModifiers::Shift);
  EXPECT_EQ(text_->SelectedText(), String(u"worl"));
  // The cut both shortens the text and fills the clipboard that the paste below reads.
  Key(VirtualKey::X, VirtualKeyModifiers::Control);
  EXPECT_EQ(text_->Text(), String(u"hello "));
  // Moves the caret to offset 0, so the paste lands in front of "hello " and not at its end, where
  // the cut left it.
  Key(VirtualKey::Home);
  Key(VirtualKey::V, VirtualKeyModifiers::Control);
  EXPECT_EQ(text_->Text(), String(u"worlhello "));
  Key(VirtualKey::Z, VirtualKeyModifiers::Control);  // the paste is undone
  // One undo takes back the whole paste and no more: the cut before it stays done, otherwise
  // "worl" would be back at the end.
  EXPECT_EQ(text_->Text(), String(u"hello "));
  Key(VirtualKey::A, VirtualKeyModifiers::Control);
  Key(VirtualKey::Delete);
  EXPECT_EQ(text_->Text(), String());
}

TEST_F(InputRouterTest, TabMovesFocusThroughTheTabStopsInOrder) {
  // Called before any click or key of this test, it lands on the first tab stop, the button.
  EXPECT_TRUE(router_.MoveFocus(false));
  EXPECT_EQ(FocusManager::GetFocusedElement(), Ref<Object>(button_));
  Key(VirtualKey::Tab);
  EXPECT_EQ(FocusManager::GetFocusedElement(), Ref<Object>(text_));
  // The order is now other_, button_, text_, password_, because the rest keep their default index
  // and their append order. Going back from text_ therefore gives button_ and then other_, which
  // was behind both of them before.
  other_->TabIndex(-1);  // earlier by TabIndex
  Key(VirtualKey::Tab, VirtualKeyModifiers::Shift);
  EXPECT_EQ(FocusManager::GetFocusedElement(), Ref<Object>(button_));
  Key(VirtualKey::Tab, VirtualKeyModifiers::Shift);
  EXPECT_EQ(FocusManager::GetFocusedElement(), Ref<Object>(other_));
}

TEST_F(InputRouterTest, APasswordNeverReachesTheClipboard) {
  Click(Centre(text_));
  // Puts a known text on the clipboard first. If copying from the password box worked, the last
  // paste would give "secre" in place of "clip".
  router_.CommitText(u"clip");
  Key(VirtualKey::A, VirtualKeyModifiers::Control);
  Key(VirtualKey::C, VirtualKeyModifiers::Control);
  Click(Centre(password_));
  router_.CommitText(u"secret");
  // Shows that the password box does act on keys, so the copy below is not without effect merely
  // because no key arrives there.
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
  // Fifty rows in a list 100 high leave plenty to scroll, so the offsets below are not cut short
  // at the end.
  for (int i = 0; i < 50; ++i) list->Items()->Append(box(String::FromUtf8("Row " + std::to_string(i))));
  root_->Children()->Append(list);
  driver_.RunIdle();
  auto host = list->ScrollHost();
  ASSERT_TRUE(host);
  router_.Wheel(Centre(list), -120);
  driver_.RunIdle();
  // A negative delta scrolls down: -120 moves the offset from 0 to 48.
  EXPECT_DOUBLE_EQ(host->VerticalOffset(), 48);
  router_.ScrollPixels(Centre(list), 0, 10);  // less than a notch's worth: kept
  router_.ScrollPixels(Centre(list), 0, 14);
  driver_.RunIdle();
  // 48 + 10 + 14 = 72. If the first small movement were dropped, the offset would be 62.
  EXPECT_DOUBLE_EQ(host->VerticalOffset(), 72);
}

// A list row shown by a data template: a right click and a tap on its text
// reach the template's own handlers first, and the tap selects the row all
// the same (once); a row without a template takes the tap itself.
TEST_F(InputRouterTest, ARowsDataTemplateSeesTheClicksOnItsElements) {
  int right_taps = 0;
  int taps = 0;
  auto list = make<ListView>();
  list->Height(120);
  // The template is a function that builds a new Grid, with its own handlers, for a row. The
  // counters are captured by reference so that the test sees what those handlers count.
  list->ItemTemplate(make<DataTemplate>([&right_taps, &taps] {
    auto grid = make<Grid>();
    grid->Height(30);
    // A panel without a background takes no pointer input where it is empty. The transparent brush
    // makes the whole row area of the grid respond, not just its text.
    grid->Background(make<media::SolidColorBrush>(Colors::Transparent()));
    auto text = make<TextBlock>();
    text->Text(u"row");
    grid->Children()->Append(text);
    grid->RightTapped.add([&right_taps](auto, const Ref<input::RightTappedRoutedEventArgs>& e) {
      ++right_taps;
      e->Handled(true);
    });
    grid->Tapped.add([&taps](auto, const Ref<input::TappedRoutedEventArgs>& e) {
      ++taps;
      e->Handled(true);
    });
    return Ref<UIElement>(grid);
  }));
  list->Items()->Append(box(String(u"a")));
  root_->Children()->Append(list);
  driver_.RunIdle();
  // The container exists only once the list has been laid out, so the RunIdle above is needed; the
  // assertion stops the test if there is none.
  auto row = as<ListViewItem>(list->ContainerFromIndex(0));
  ASSERT_TRUE(row);
  const Point p = Centre(row);
  router_.PointerPressed(p, true, 1);
  router_.PointerReleased(p, true);
  driver_.RunIdle();
  EXPECT_EQ(right_taps, 1);
  Click(p);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(list->SelectedIndex(), 0);
  list->SelectionMode(ListViewSelectionMode::Multiple);
  // The tap above has already selected the row. Clearing makes the toggle start from nothing: one
  // toggle gives a size of 1, two would give 0 again.
  list->SelectedItems()->Clear();
  Click(p);  // taken once: a second toggle would undo it
  EXPECT_EQ(list->SelectedItems()->Size(), 1u);

  auto plain = make<ListView>();
  // The fixture's four controls take 120 and the first list 120, so by the heights set here 60 of
  // the window's 300 remain, just enough for this list's row to be within reach of a click.
  plain->Height(60);
  plain->Items()->Append(box(String(u"b")));
  root_->Children()->Append(plain);
  driver_.RunIdle();
  auto plain_row = as<ListViewItem>(plain->ContainerFromIndex(0));
  ASSERT_TRUE(plain_row);
  Click(Centre(plain_row));
  EXPECT_EQ(plain->SelectedIndex(), 0);
}

// The shell's right click: one that no element handles opens the page's app
// bar and the next closes it; a handled one leaves the bar alone. The open
// bar lies above the page: a click on its button reaches it.
TEST_F(InputRouterTest, AnUnhandledRightClickOpensAndClosesThePagesAppBar) {
  auto page = make<Page>();
  auto bar = make<AppBar>();
  bar->Height(40);
  auto command = make<Button>();
  command->Content(box(String(u"Command")));
  int commands = 0;
  command->Click.add([&commands](auto, auto) { ++commands; });
  bar->Content(command);
  page->BottomAppBar(bar);
  auto grid = make<Grid>();
  // The background lets the grid itself receive the right clicks at (200, 100), where no child
  // lies.
  grid->Background(make<media::SolidColorBrush>(Colors::White()));
  auto handled = make<Border>();
  handled->Width(50);
  handled->Height(50);
  // Keeps the handling square in the corner, from (0, 0) to (50, 50), away from (200, 100). The
  // bar, 40 high at the bottom, is clear of that point too.
  handled->HorizontalAlignment(HorizontalAlignment::Left);
  handled->VerticalAlignment(VerticalAlignment::Top);
  handled->Background(make<media::SolidColorBrush>(Colors::Orange()));
  handled->RightTapped.add([](auto, const Ref<input::RightTappedRoutedEventArgs>& e) { e->Handled(true); });
  grid->Children()->Append(handled);
  page->Content(grid);
  // Replaces the fixture's StackPanel, so its button and text boxes are no longer in the window.
  driver_.SetContent(page);
  driver_.RunIdle();
  auto right_click = [&](Point p) {
    router_.PointerPressed(p, true, 1);
    router_.PointerReleased(p, true);
    driver_.RunIdle();
  };
  right_click(Centre(handled));
  EXPECT_FALSE(bar->IsOpen());
  right_click({200, 100});
  EXPECT_TRUE(bar->IsOpen());
  Click(Centre(command));
  EXPECT_EQ(commands, 1);
  // The bar must still be open after the click on its command; had it closed, this right click
  // would open it again and the check below would fail.
  right_click({200, 100});
  EXPECT_FALSE(bar->IsOpen());
}

TEST_F(InputRouterTest, MessageDialogTakesThePointerAndEscape) {
  auto dialog = make<ui::popups::MessageDialog>(u"Really?", u"Title");
  // The result of ShowAsync is not waited for: the test needs the dialog up while it sends input.
  dialog->ShowAsync();
  Click(Centre(button_));
  EXPECT_EQ(clicks_, 0);  // modal
  // True means that the key was taken. It is sent without the Key helper because that would lose
  // this result.
  EXPECT_TRUE(router_.KeyDown(VirtualKey::Escape, VirtualKeyModifiers::None));
  EXPECT_FALSE(ui::popups::MessageDialog::Showing());
}

}  // namespace
}  // namespace platform::xaml::window
