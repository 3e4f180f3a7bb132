// Every event kind that views wire by connection id: the descriptor's Wire
// casts the target to the declaring type, adds a weak delegate, and the
// handler runs with the element as sender; a wrong target fails the cast.
#include <gtest/gtest.h>

#include <vector>

#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/rich_edit_box.h"
#include "platform/xaml/controls/text.h"

namespace GUI {
namespace {

using platform::make;
using platform::Object;
using platform::Ref;
namespace x = platform::xaml;
namespace c = platform::xaml::controls;

// A view whose only handler notes who raised the event. The pointers are kept for comparison alone
// and own nothing.
class WiringView : public c::UserControl {
 public:
  std::vector<Object*> senders;
  // A template on the argument type, so one handler body fits the signature of whichever event is
  // being wired.
  template <class Args>
  void On(Ref<Object> sender, Args) {
    senders.push_back(sender.get());
  }
};

// One row of the event reference: wires id 1 on `target` and raises it.
template <class Target, class Args>
void Check(const Ref<Target>& target, platform::Event<Ref<Object>, Args> Target::*event) {
  // A descriptor with a single entry, wired by hand below, so a failure points to the event and
  // not to markup loading.
  XamlViewDescriptor<WiringView> d;
  d.Wire(1, event, &WiringView::template On<Args>);
  // The local reference has to keep the view alive until the event is raised, because the delegate
  // holds it only weakly.
  auto view = make<WiringView>();
  d.wiring.at(1).front().wire(*view, Ref<Object>(target));
  ((*target).*event).invoke(Ref<Object>(target), Args{});
  // Exactly one sender: none would mean the delegate was not added, two that it was added twice.
  // It is an assertion because the next line reads the first entry.
  ASSERT_EQ(view->senders.size(), 1u) << target->GetRuntimeClassName().ToUtf8();
  EXPECT_EQ(view->senders[0], static_cast<Object*>(target.get()));
  // The cast to the declaring type is verified.
  EXPECT_THROW(d.wiring.at(1).front().wire(*view, Ref<Object>(make<x::media::SolidColorBrush>())),
               platform::InvalidCastException);
}

TEST(EventWiringTest, EveryEventKindOfTheViewTablesWires) {
  // The template argument names the class that declares the event, not the control. Without it the
  // compiler would deduce Button from the first argument and ButtonBase from the second and reject
  // the call.
  Check<c::ButtonBase>(make<c::Button>(), &c::ButtonBase::Click);
  Check<c::ButtonBase>(make<c::HyperlinkButton>(), &c::ButtonBase::Click);
  Check<c::ButtonBase>(make<c::CheckBox>(), &c::ButtonBase::Click);
  Check<x::FrameworkElement>(make<c::Grid>(), &x::FrameworkElement::Loaded);
  Check<x::FrameworkElement>(make<c::Grid>(), &x::FrameworkElement::Unloaded);
  Check<x::FrameworkElement>(make<c::Border>(), &x::FrameworkElement::SizeChanged);
  Check<x::UIElement>(make<c::TextBox>(), &x::UIElement::KeyDown);
  Check<x::UIElement>(make<c::TextBox>(), &x::UIElement::GotFocus);
  Check<x::UIElement>(make<c::TextBox>(), &x::UIElement::LostFocus);
  Check<x::UIElement>(make<c::Grid>(), &x::UIElement::DragEnter);
  Check<x::UIElement>(make<c::Border>(), &x::UIElement::PointerEntered);
  Check<x::UIElement>(make<c::Border>(), &x::UIElement::PointerExited);
  Check<x::UIElement>(make<c::Image>(), &x::UIElement::Tapped);
  Check<x::UIElement>(make<c::Image>(), &x::UIElement::DoubleTapped);
  // Three different controls reach the one event of Selector, so the cast must accept derived
  // classes.
  Check<c::Selector>(make<c::ComboBox>(), &c::Selector::SelectionChanged);
  Check<c::Selector>(make<c::ListView>(), &c::Selector::SelectionChanged);
  Check<c::Selector>(make<c::FlipView>(), &c::Selector::SelectionChanged);
  Check<c::ListViewBase>(make<c::ListView>(), &c::ListViewBase::DragItemsStarting);
  // The text controls each declare a change event of their own, so each needs its own row.
  Check<c::TextBox>(make<c::TextBox>(), &c::TextBox::TextChanged);
  Check<c::RichEditBox>(make<c::RichEditBox>(), &c::RichEditBox::TextChanged);
  Check<c::PasswordBox>(make<c::PasswordBox>(), &c::PasswordBox::PasswordChanged);
  Check<c::AppBar>(make<c::AppBar>(), &c::AppBar::Opened);
  Check<c::AppBar>(make<c::AppBar>(), &c::AppBar::Closed);
  Check<c::WebView>(make<c::WebView>(), &c::WebView::LoadCompleted);
  Check<c::WebView>(make<c::WebView>(), &c::WebView::ScriptNotify);
  Check<c::WebView>(make<c::WebView>(), &c::WebView::NavigationFailed);
}

TEST(EventWiringTest, RichEditBoxRaisesTextChangedForEachChangeOfItsDocument) {
  auto box = make<c::RichEditBox>();
  int changes = 0;
  // Setting "hello" counts 1 and typing "!" counts 2. Setting the text that is already there must
  // not make it 3.
  box->TextChanged.add([&](auto, auto) { ++changes; });
  box->Document()->SetText(platform::ui::text::TextSetOptions::None, u"hello");
  box->TypeText(u"!");
  box->Document()->SetText(platform::ui::text::TextSetOptions::None, u"hello!");  // unchanged
  platform::String text;
  box->Document()->GetText(platform::ui::text::TextGetOptions::None, text);
  EXPECT_EQ(text, u"hello!");
  EXPECT_EQ(changes, 2);
  box->IsReadOnly(true);
  // Typing into a read-only box changes nothing, so the count stays at 2.
  box->TypeText(u"?");
  EXPECT_EQ(changes, 2);
  // The document as RTF, written back, is no change.
  box->Document()->GetText(platform::ui::text::TextGetOptions::FormatRtf, text);
  box->Document()->SetText(platform::ui::text::TextSetOptions::FormatRtf, text);
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace GUI
