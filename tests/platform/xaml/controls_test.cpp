// Controls: buttons and toggles, text input with bindings, templates,
// lists with selection and containers, incremental loading and popups.
#include <functional>
#include <gtest/gtest.h>

#include <vector>

#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/text.h"

namespace platform::xaml::controls {
namespace {

// Drives the controls as a user or program would, by raising routed events, setting properties and
// measuring, then checks their state, event counts and sizes. Vm is the source for the binding
// tests: Bind ties one of its named fields to a control property, Set pushes a new value towards
// the control, and a two-way binding writes back through the custom property that Vm hands out.
// Pager plays the same part for lists that load more items on demand. Tests of popups and
// incremental loading create a dispatcher and must run it until idle before they read positions or
// requests; the others call Measure and Arrange themselves or need no layout.
class Vm : public Object, public data::INotifyPropertyChanged, public data::ICustomPropertyProvider {
 public:
  // Values by property name. Reading with operator[] adds a null entry for a name that was never
  // set, so an unknown name yields null instead of an error.
  std::map<String, Ref<Object>> fields;
  // Raises the change even when the new value equals the old one. The one-way toggle test relies
  // on this to refresh a control whose value has drifted from the source.
  void Set(const String& n, Ref<Object> v) {
    // Stored before the event is raised, because a listener reads the new value back from this
    // map.
    fields[n] = std::move(v);
    RaisePropertyChanged(Ref<Object>(this), n);
  }
  // Gives a property for whatever name is asked, so a test can bind to a field without declaring
  // it. The lambdas copy the name because they run after this call has returned, and the setter
  // goes through Set so that a write-back also raises the change.
  Ref<data::ICustomProperty> GetCustomProperty(const String& name) override {
    return make<data::CustomProperty>(
        name, [name](const Ref<Object>& t) { return as<Vm>(t)->fields[name]; },
        [name](const Ref<Object>& t, const Ref<Object>& v) { as<Vm>(t)->Set(name, v); });
  }
};

// Sets the source explicitly, so the bound control needs no data context.
Ref<data::Binding> Bind(const Ref<Object>& source, const String& path, data::BindingMode mode) {
  auto b = make<data::Binding>();
  b->Source(source);
  b->Path(path);
  b->Mode(mode);
  return b;
}

// Three separate routes each give one click: press then release, Enter going up, and a direct
// PerformClick. That makes 3, and the disabled button must leave the count there.
TEST(ControlsTest, ButtonClicksFromPointerKeysAndNotWhenDisabled) {
  auto b = make<Button>();
  int clicks = 0;
  b->Click.add([&](auto, auto) { ++clicks; });
  auto press = make<input::PointerRoutedEventArgs>();
  b->RaiseRoutedEvent(RoutedEventId::PointerPressed, press);
  EXPECT_TRUE(b->IsPressed());
  // The click comes from the pair of events, so the release only counts because the press before
  // it left the button pressed.
  b->RaiseRoutedEvent(RoutedEventId::PointerReleased, make<input::PointerRoutedEventArgs>());
  auto key = make<input::KeyRoutedEventArgs>();
  key->Key(input::VirtualKey::Enter);
  b->RaiseRoutedEvent(RoutedEventId::KeyUp, key);
  b->PerformClick();
  EXPECT_EQ(clicks, 3);
  b->IsEnabled(false);
  b->PerformClick();
  EXPECT_EQ(clicks, 3);
  EXPECT_EQ(b->GetRuntimeClassName(), u"Windows.UI.Xaml.Controls.Button");
}

// A user's change must not destroy a one-way binding, as a plain local value would. The two-way
// half checks that the same kind of change reaches the source.
TEST(ControlsTest, UserToggleKeepsOneWayBindingAndTwoWayWritesBack) {
  auto vm = make<Vm>();
  vm->Set(u"On", box(false));
  vm->Set(u"Checked", box(false));
  auto sw = make<ToggleSwitch>();
  sw->SetBinding(ToggleSwitch::IsOnProperty(), Bind(vm, u"On", data::BindingMode::OneWay));
  int toggled = 0;
  sw->Toggled.add([&](auto, auto) { ++toggled; });
  sw->Toggle();
  EXPECT_TRUE(sw->IsOn());
  EXPECT_EQ(unbox<bool>(vm->fields[u"On"]), false);  // one way: the source is not written
  // The source already holds false, so only the unconditional raise in Set sends it to the switch
  // again. The switch goes from on to off, which is the second Toggled after the one from Toggle.
  vm->Set(u"On", box(false));
  EXPECT_FALSE(sw->IsOn());  // the binding is still there
  EXPECT_EQ(toggled, 2);

  auto cb = make<CheckBox>();
  cb->SetBinding(ToggleButton::IsCheckedProperty(), Bind(vm, u"Checked", data::BindingMode::TwoWay));
  std::vector<std::string> seen;
  cb->Checked.add([&](auto, auto) { seen.push_back("checked"); });
  cb->Unchecked.add([&](auto, auto) { seen.push_back("unchecked"); });
  // The write-back calls Set, which notifies the check box in turn. That echo carries the value it
  // already has, so the list below holds one entry per click and no repeats.
  cb->PerformClick();
  EXPECT_TRUE(unbox<bool>(vm->fields[u"Checked"]));
  cb->PerformClick();
  EXPECT_FALSE(unbox<bool>(vm->fields[u"Checked"]));
  EXPECT_EQ(seen, (std::vector<std::string>{"checked", "unchecked"}));
}

// The shared parent panel is what groups the two buttons, as neither is given a group name.
// Checking b must uncheck a without a being touched.
TEST(ControlsTest, RadioButtonsInOneParentExcludeEachOther) {
  auto panel = make<StackPanel>();
  auto a = make<RadioButton>(), b = make<RadioButton>();
  panel->Children()->Append(a);
  panel->Children()->Append(b);
  a->PerformClick();
  b->PerformClick();
  EXPECT_FALSE(a->IsCheckedTrue());
  EXPECT_TRUE(b->IsCheckedTrue());
  b->PerformClick();  // clicking a checked radio button keeps it checked
  EXPECT_TRUE(b->IsCheckedTrue());
}

// Follows text from the keyboard to the source: the box changes at once, while the two-way binding
// waits for the focus to leave. It then checks the length limit and the caret seen by handlers.
TEST(ControlsTest, TextBoxTypingRaisesTextChangedAndWritesBackOnLostFocus) {
  auto vm = make<Vm>();
  vm->Set(u"Name", box(u"ab"));
  auto tb = make<TextBox>();
  tb->SetBinding(TextBox::TextProperty(), Bind(vm, u"Name", data::BindingMode::TwoWay));
  auto other = make<Button>();
  int changes = 0;
  // Added after the binding has put "ab" in the box, so that first change is not counted.
  tb->TextChanged.add([&](auto, auto) { ++changes; });
  ASSERT_TRUE(tb->Focus(FocusState::Keyboard));
  // Puts the caret behind "ab" with nothing selected, so the typed text is appended and gives
  // "abcd".
  tb->Select(2, 0);
  tb->TypeText(u"cd");
  EXPECT_EQ(tb->Text(), u"abcd");
  // The two characters arrive in one TypeText call and raise one event, not one for each
  // character.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(vm->fields[u"Name"]->ToString(), u"ab");  // not yet: written on losing focus
  // Giving the focus to another control is what takes it from the text box and triggers the write
  // to the source.
  ASSERT_TRUE(other->Focus(FocusState::Pointer));
  EXPECT_EQ(tb->FocusState(), FocusState::Unfocused);
  EXPECT_EQ(vm->fields[u"Name"]->ToString(), u"abcd");
  tb->MaxLength(5);
  tb->SelectAll();
  // Typing replaces the selected "abcd", so the limit applies to the new text alone: six
  // characters are cut to the first five.
  tb->TypeText(u"123456");
  EXPECT_EQ(tb->Text(), u"12345");

  // TextChanged sees the caret after the typed text, and a handler that
  // moves it keeps its place.
  tb->Text(u"");
  // The handler that fills this is added after the text is emptied, so it records only the typed
  // "x". A single entry also shows that moving the caret inside the handler raises no further
  // TextChanged.
  std::vector<std::int32_t> carets;
  tb->TextChanged.add([&](auto, auto) {
    carets.push_back(tb->SelectionStart());
    if (tb->Text() == u"x") tb->Select(0, 0);
  });
  // Zero does not mean that no characters fit: the "x" typed next is accepted.
  tb->MaxLength(0);
  tb->TypeText(u"x");
  EXPECT_EQ(carets, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(tb->SelectionStart(), 0);

  auto pb = make<PasswordBox>();
  int pw = 0;
  pb->PasswordChanged.add([&](auto, auto) { ++pw; });
  pb->TypeText(u"secret");
  EXPECT_EQ(pb->Password(), u"secret");
  EXPECT_EQ(pw, 1);
}

// Sizes come from a fixed metric, not from real fonts: a character is half the font size wide and
// a line is 1.2 times the font size high. At size 10 "hello" is 5 x 5 = 25 wide and 12 high.
TEST(ControlsTest, TextUsesTheHeadlessMetricAndInheritsFontSize) {
  struct Case {
    const char16_t* text;
    double font, max_width;
    TextWrapping wrap;
    Size expect;
  };
  // The widest line gives the width and the line count the height. "two three" at size 20 is 9 x
  // 10 = 90, on two lines of 24. Within 40, "aaa bbb" takes 35 and "ccc" moves down. Within 20
  // only four characters fit, so the unbroken word splits 4, 4 and 2 over three lines. Empty text
  // still keeps the height of one line.
  const Case cases[] = {
      {u"hello", 10, kInfinity, TextWrapping::NoWrap, {25, 12}},
      {u"", 10, kInfinity, TextWrapping::NoWrap, {0, 12}},
      {u"one\ntwo three", 20, kInfinity, TextWrapping::NoWrap, {90, 48}},
      {u"aaa bbb ccc", 10, 40, TextWrapping::Wrap, {35, 24}},
      {u"abcdefghij", 10, 20, TextWrapping::Wrap, {20, 36}},
  };
  for (const auto& c : cases) {
    auto t = make<TextBlock>();
    t->Text(c.text);
    t->FontSize(c.font);
    t->TextWrapping(c.wrap);
    t->Measure({c.max_width, kInfinity});
    EXPECT_EQ(t->DesiredSize(), c.expect) << Utf16ToUtf8(c.text);
  }
  auto host = make<UserControl>();
  // Set on the host only. The text block has no size of its own, so 20 x 24 for "ab" shows that it
  // took over the host's 20.
  host->FontSize(20);
  auto t = make<TextBlock>();
  t->Text(u"ab");
  host->Content(t);
  host->Measure({kInfinity, kInfinity});
  EXPECT_EQ(t->DesiredSize(), (Size{20, 24}));

  auto rich = make<RichTextBlock>();
  rich->FontSize(10);
  auto para = make<documents::Paragraph>();
  para->Inlines()->Append(make<documents::Run>(u"hi "));
  para->Inlines()->Append(make<documents::LineBreak>());
  auto bold = make<documents::Bold>();
  bold->Inlines()->Append(make<documents::Run>(u"there"));
  // The bold span holds its own run, so the plain text has to be gathered from nested inlines as
  // well as from the paragraph's direct ones.
  para->Inlines()->Append(bold);
  rich->Blocks()->Append(para);
  EXPECT_EQ(rich->PlainText(), u"hi \nthere");
  rich->Measure({kInfinity, kInfinity});
  // The line break makes two lines of 12. "there" is the wider one at 5 x 5 = 25, against 15 for
  // "hi " with its space.
  EXPECT_EQ(rich->DesiredSize(), (Size{25, 24}));
}

// The presenter in the template is given no content, so the button's size can only match the text
// if the presenter takes the content from the button it belongs to.
TEST(ControlsTest, TemplateIsAppliedWithPartsAndContentPresenter) {
  auto tmpl = make<ControlTemplate>([] {
    auto border = make<Border>();
    border->Name(u"PART_Border");
    border->Padding(Thickness(5));
    border->Child(make<ContentPresenter>());
    return Ref<UIElement>(border);
  });
  auto button = make<Button>();
  button->Template(tmpl);
  button->Content(box(u"OK"));
  button->FontSize(10);
  // Measured before the part is looked up, so that the template has been applied by then.
  button->Measure({kInfinity, kInfinity});
  auto part = as<Border>(button->GetTemplateChild(u"PART_Border"));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->TemplatedParent(), button.get());
  EXPECT_EQ(button->DesiredSize(), (Size{20, 22}));  // "OK" 10 x 12 plus padding
  button->Content(box(u"Cancel"));
  button->Measure({kInfinity, kInfinity});
  // The new content passes through the template already in place: six characters make 30, plus 5
  // of padding on either side.
  EXPECT_EQ(button->DesiredSize(), (Size{40, 22}));
}

// A tap on a button inside a row is the button's; a tap elsewhere in the
// row selects it. A disabled button does not keep the tap.
TEST(ControlsTest, ATapOnAButtonInARowDoesNotSelectTheRow) {
  auto items = make<ObservableVector<Ref<Object>>>();
  for (auto s : {u"a", u"b"}) items->Append(box(s));
  auto list = make<ListView>();
  list->ItemTemplate(make<DataTemplate>([] {
    auto panel = make<StackPanel>();
    panel->Children()->Append(make<TextBlock>());
    auto button = make<Button>();
    // An element inside the button, so that a tap can start below it and has to pass through the
    // button on its way up to the row.
    button->Content(make<TextBlock>());
    panel->Children()->Append(button);
    return Ref<UIElement>(panel);
  }));
  list->ItemsSource(items);
  auto row = as<ListViewItem>(list->ContainerFromIndex(1));
  ASSERT_TRUE(row);
  // The row's panel, wherever the container's own parts put it.
  std::function<Ref<StackPanel>(const Ref<DependencyObject>&)> find = [&](const Ref<DependencyObject>& at) {
    if (auto p = as<StackPanel>(at)) return p;
    for (std::int32_t i = 0; i < VisualTreeHelper::GetChildrenCount(at); ++i) {
      if (auto p = find(VisualTreeHelper::GetChild(at, i))) return p;
    }
    return Ref<StackPanel>();
  };
  // Measured first so that the row has built its visual children; the search walks only those.
  row->Measure({200, 200});
  auto panel = find(row);
  ASSERT_TRUE(panel);
  auto text = as<UIElement>(panel->Children()->GetAt(0));
  auto button = as<Button>(panel->Children()->GetAt(1));
  auto inButton = as<UIElement>(button->Content());
  auto tapFrom = [](const Ref<UIElement>& e) { e->RaiseRoutedEvent(RoutedEventId::Tapped, make<input::TappedRoutedEventArgs>()); };
  tapFrom(inButton);
  EXPECT_EQ(list->SelectedIndex(), -1);
  tapFrom(text);
  EXPECT_EQ(list->SelectedIndex(), 1);
  // Clears the selection, since otherwise the last check would pass on what the tap before it had
  // selected.
  list->SelectedIndex(-1);
  button->IsEnabled(false);
  tapFrom(inButton);
  EXPECT_EQ(list->SelectedIndex(), 1);
}

// A selection set before the items (two bindings on one data context run in
// no fixed order) holds and is applied when the items arrive, raising the change.
TEST(ControlsTest, SelectedIndexSetBeforeItemsIsAppliedWhenTheyArrive) {
  auto combo = make<ComboBox>();
  // No item has this index yet, so the property reads -1 while the wanted 2 is remembered. The
  // change handler is added later and counts only the moment the selection takes effect.
  combo->SelectedIndex(2);
  EXPECT_EQ(combo->SelectedIndex(), -1);
  int changes = 0;
  combo->SelectionChanged.add([&](auto, auto) { ++changes; });
  auto items = make<ObservableVector<Ref<Object>>>();
  for (auto s : {u"a", u"b", u"c"}) items->Append(box(s));
  combo->ItemsSource(items);
  EXPECT_EQ(combo->SelectedIndex(), 2);
  EXPECT_EQ(combo->SelectedItem()->ToString(), u"c");
  EXPECT_EQ(changes, 1);

  // Too few items: the index waits for the item it names.
  auto list = make<ListView>();
  auto few = make<ObservableVector<Ref<Object>>>();
  few->Append(box(u"a"));
  list->ItemsSource(few);
  list->SelectedIndex(1);
  EXPECT_EQ(list->SelectedIndex(), -1);
  // Adding "b" creates index 1. The waiting index is therefore tried again on each added item and
  // not only when a new source is set.
  few->Append(box(u"b"));
  EXPECT_EQ(list->SelectedIndex(), 1);
}

// Works through one list step by step, so each part depends on the items and selection left by the
// one before. After the insert and removal the items are z, a, b.
TEST(ControlsTest, ListSelectionEventsAndContainers) {
  auto items = make<ObservableVector<Ref<Object>>>();
  for (auto s : {u"a", u"b", u"c"}) items->Append(box(s));
  auto list = make<ListView>();
  list->ItemTemplate(make<DataTemplate>([] {
    auto t = make<TextBlock>();
    // The binding has neither path nor source, so it resolves to the text block's data context,
    // which is the item itself.
    t->SetBinding(TextBlock::TextProperty(), [] {
      auto b = make<data::Binding>();
      return b;
    }());
    return Ref<UIElement>(t);
  }));
  list->ItemsSource(items);
  ASSERT_EQ(list->ItemsPanelRoot()->Children()->Size(), 3u);
  // The "b" here is a newly boxed string, not the object in the list, so the lookup must compare
  // items by value.
  auto c1 = as<ListViewItem>(list->ContainerFromItem(box(u"b")));
  ASSERT_TRUE(c1);
  EXPECT_EQ(list->ItemFromContainer(c1)->ToString(), u"b");
  EXPECT_EQ(c1->DataContext()->ToString(), u"b");

  std::vector<std::string> seen;
  list->SelectionChanged.add([&](auto, const Ref<SelectionChangedEventArgs>& e) {
    // Writes each event as "+added -removed", so one string shows both sides of a change and an
    // empty side stays visible.
    std::string s = "+";
    for (auto& a : *e->AddedItems()) s += a->ToString().ToUtf8();
    s += " -";
    for (auto& r : *e->RemovedItems()) s += r->ToString().ToUtf8();
    seen.push_back(s);
  });
  c1->RaiseRoutedEvent(RoutedEventId::Tapped, make<input::TappedRoutedEventArgs>());
  EXPECT_EQ(list->SelectedIndex(), 1);
  EXPECT_TRUE(c1->IsSelected());
  list->SelectedIndex(2);
  items->InsertAt(0, box(u"z"));  // the selection moves with its item: no event
  EXPECT_EQ(list->SelectedIndex(), 3);
  items->RemoveAt(3);  // the selected item leaves
  EXPECT_EQ(list->SelectedIndex(), -1);
  // The tap selects b, index 2 replaces it with c, and removing c leaves nothing selected. The
  // insert of z moved c from 2 to 3 and adds no entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"+b -", "+c -b", "+ -c"}));
  EXPECT_EQ(list->ItemsPanelRoot()->Children()->Size(), 3u);

  list->SelectionMode(ListViewSelectionMode::Multiple);
  seen.clear();
  // In multiple mode a tap toggles its own row and leaves the others alone. The second tap on a
  // takes it out again, so only z stays selected.
  for (auto s : {u"a", u"z", u"a"}) {
    as<UIElement>(list->ContainerFromItem(box(s)))->RaiseRoutedEvent(RoutedEventId::Tapped, make<input::TappedRoutedEventArgs>());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"+a -", "+z -", "+ -a"}));
  EXPECT_EQ(list->SelectedItems()->Size(), 1u);

  list->IsItemClickEnabled(true);
  Ref<Object> clicked;
  list->ItemClick.add([&](auto, const Ref<ItemClickEventArgs>& e) { clicked = e->ClickedItem(); });
  // Index 2 is b in the present order z, a, b.
  as<UIElement>(list->ContainerFromIndex(2))->RaiseRoutedEvent(RoutedEventId::Tapped, make<input::TappedRoutedEventArgs>());
  EXPECT_EQ(clicked->ToString(), u"b");

  list->CanDragItems(true);
  auto drag = list->StartDragItems(as<UIElement>(list->ContainerFromIndex(0)));
  ASSERT_TRUE(drag);
  ASSERT_EQ(drag->Items()->Size(), 1u);
  EXPECT_EQ(drag->Items()->GetAt(0)->ToString(), u"z");
}

// A source that adds `page` items per request until `total`.
class Pager : public Object, public data::ISupportIncrementalLoading {
 public:
  Ref<ObservableVector<Ref<Object>>> items = make<ObservableVector<Ref<Object>>>();
  // The count of each request in order, so a test can check how much the list asked for and not
  // just what arrived.
  std::vector<std::uint32_t> asked;
  std::uint32_t total = 100;
  bool HasMoreItems() override { return items->Size() < total; }
  Ref<AsyncOperation<data::LoadMoreItemsResult>> LoadMoreItemsAsync(std::uint32_t count) override {
    asked.push_back(count);
    // Cuts the last page short: with 95 of 100 items present, a request for 15 adds 5. The
    // subtraction is unsigned, so the items must never outnumber the total.
    std::uint32_t n = std::min(count, total - items->Size());
    // Each item is boxed with its own index, as the size is read before the append.
    for (std::uint32_t i = 0; i < n; ++i) items->Append(box(static_cast<std::int32_t>(items->Size())));
    // The operation is already complete when returned, and it reports the number added, which may
    // be below the number asked for.
    return AsyncOperation<data::LoadMoreItemsResult>::FromResult({n});
  }
};

TEST(ControlsTest, IncrementalLoadingAsksAsTheUserNearsTheEnd) {
  auto dispatcher = ui::CoreDispatcher::Create();
  // The list reads the items through the program's bindable vector.
  struct Source : Object, data::IBindableObservableVector, data::ISupportIncrementalLoading {
    // Declared before the token, because members are initialised in order and the subscription
    // below uses the pager.
    Ref<Pager> pager = make<Pager>();
    // Passes each change on with this object as the sender, since the list listens to the source
    // and never sees the pager's own vector.
    EventRegistrationToken t = pager->items->VectorChanged.add(
        [this](auto, VectorChangedEventArgs e) { VectorChanged.invoke(Ref<Object>(this), e); });
    std::uint32_t Size() const override { return pager->items->Size(); }
    Ref<Object> GetAt(std::uint32_t i) const override { return pager->items->GetAt(i); }
    bool HasMoreItems() override { return pager->HasMoreItems(); }
    Ref<AsyncOperation<data::LoadMoreItemsResult>> LoadMoreItemsAsync(std::uint32_t c) override {
      return pager->LoadMoreItemsAsync(c);
    }
  };
  auto src = make<Source>();
  auto list = make<ListView>();
  list->ItemTemplate(make<DataTemplate>([] {
    auto b = make<Border>();
    b->Height(10);
    return Ref<UIElement>(b);
  }));
  list->ItemsSource(src);
  // The fixed bounds give a viewport 50 px high, which shows five of the 10-px rows.
  LayoutManager::AddRoot(list, [] { return Rect{0, 0, 100, 50}; });
  dispatcher->RunUntilIdle();
  // Empty: DataFetchSize (3) items (no row size known yet); then 30 px of
  // rows leave nothing after the 50-px viewport: 3 viewports of 5 rows.
  EXPECT_EQ(src->pager->asked, (std::vector<std::uint32_t>{3, 15}));
  const auto loaded = src->pager->items->Size();
  EXPECT_EQ(loaded, 18u);  // 180 px of rows: more than a viewport after the visible 50
  // The rows are 180 px high and the view now ends at 150. The 30 px left are less than one
  // viewport, so another request is due.
  list->ScrollHost()->ScrollToVerticalOffset(100);  // 30 px left after the viewport
  dispatcher->RunUntilIdle();
  EXPECT_GT(src->pager->items->Size(), loaded);
  // The root was added through a static call, so it is taken out again to keep it from staying
  // registered after this test.
  LayoutManager::RemoveRoot(list.get());
}

// An open popup's child is laid out from the window's origin by the popup's offsets, although the
// popup itself was never put in a tree.
TEST(ControlsTest, PopupOpensAsARootAndLightDismissClosesIt) {
  auto dispatcher = ui::CoreDispatcher::Create();
  auto popup = make<primitives::Popup>();
  auto child = make<Border>();
  child->Width(30);
  child->Height(20);
  popup->Child(child);
  popup->HorizontalOffset(5);
  popup->VerticalOffset(6);
  popup->DataContext(box(u"ctx"));
  auto transitions = make<media::animation::TransitionCollection>();
  transitions->Append(make<media::animation::PopupThemeTransition>());
  popup->ChildTransitions(transitions);
  EXPECT_EQ(popup->ChildTransitions()->GetAt(0)->GetRuntimeClassName(),
            u"Windows.UI.Xaml.Media.Animation.PopupThemeTransition");
  // The child was attached before the context was set, so the value must also flow down to a child
  // that is already there.
  EXPECT_EQ(child->DataContext()->ToString(), u"ctx");
  int closed = 0;
  popup->Closed.add([&](auto, auto) { ++closed; });
  popup->IsOpen(true);
  dispatcher->RunUntilIdle();
  EXPECT_EQ(child->TransformToVisual(nullptr)->TransformPoint({0, 0}), (Point{5, 6}));
  EXPECT_EQ(child->ActualWidth(), 30);
  // The return value is the number of popups closed: none while the flag is off, then one after it
  // is set, which also raises Closed.
  EXPECT_EQ(primitives::Popup::LightDismiss(), 0);  // not light-dismissable
  popup->IsLightDismissEnabled(true);
  EXPECT_EQ(primitives::Popup::LightDismiss(), 1);
  EXPECT_FALSE(popup->IsOpen());
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(primitives::Popup::OpenPopups().empty());
}

// The canvas position and the offsets add up on each axis: 100 + 5 gives 105, and 40 with no
// vertical offset stays 40. After the move, -7 + 5 gives -2.
TEST(ControlsTest, APopupInNoTreeStandsAtItsCanvasPosition) {
  auto dispatcher = ui::CoreDispatcher::Create();
  auto popup = make<primitives::Popup>();
  auto child = make<Border>();
  child->Width(30);
  child->Height(20);
  popup->Child(child);
  Canvas::SetLeft(popup.get(), 100);
  Canvas::SetTop(popup.get(), 40);
  popup->HorizontalOffset(5);  // the offsets still add
  popup->IsOpen(true);
  dispatcher->RunUntilIdle();
  EXPECT_EQ(child->TransformToVisual(nullptr)->TransformPoint({0, 0}), (Point{105, 40}));
  // Moving it while open places the child again.
  Canvas::SetLeft(popup.get(), -7);
  Canvas::SetTop(popup.get(), 12.5);
  dispatcher->RunUntilIdle();
  EXPECT_EQ(child->TransformToVisual(nullptr)->TransformPoint({0, 0}), (Point{-2, 12.5}));
  // Closed at the end because the list of open popups is static and shared, and the popup test
  // above expects it to be empty.
  popup->IsOpen(false);
}

TEST(ControlsTest, ComboBoxAndFlipViewShowTheSelection) {
  auto combo = make<ComboBox>();
  for (auto s : {u"x", u"y"}) combo->Items()->Append(box(s));
  combo->RaiseRoutedEvent(RoutedEventId::Tapped, make<input::TappedRoutedEventArgs>());
  EXPECT_TRUE(combo->IsDropDownOpen());
  EXPECT_TRUE(combo->DropDown()->IsOpen());
  // A tap on an item does two things at once: it selects the item and closes the drop-down.
  as<UIElement>(combo->ContainerFromIndex(1))->RaiseRoutedEvent(RoutedEventId::Tapped, make<input::TappedRoutedEventArgs>());
  EXPECT_FALSE(combo->IsDropDownOpen());
  EXPECT_EQ(combo->SelectedItem()->ToString(), u"y");

  auto flip = make<FlipView>();
  for (auto s : {u"p", u"q"}) flip->Items()->Append(box(s));
  // The flip view selects its first item without being asked, so it has something to show from the
  // start.
  EXPECT_EQ(flip->SelectedIndex(), 0);
  flip->SelectedIndex(1);
  EXPECT_EQ(as<UIElement>(flip->ContainerFromIndex(0))->Visibility(), Visibility::Collapsed);
  EXPECT_EQ(as<UIElement>(flip->ContainerFromIndex(1))->Visibility(), Visibility::Visible);
}

// The height decides the shape: 25 px holds two rows of 10, so five items need three columns.
TEST(ControlsTest, GridViewWrapsItemsIntoColumns) {
  auto grid = make<GridView>();
  grid->ItemTemplate(make<DataTemplate>([] {
    auto b = make<Border>();
    b->Width(10);
    b->Height(10);
    return Ref<UIElement>(b);
  }));
  for (int i = 0; i < 5; ++i) grid->Items()->Append(box(std::int32_t{i}));
  grid->Measure({100, 25});
  grid->Arrange({0, 0, 100, 25});
  EXPECT_EQ(grid->ItemsPanelRoot()->GetRuntimeClassName(), u"Windows.UI.Xaml.Controls.WrapGrid");
  // Two rows fit in 25 pixels: items fill columns top to bottom.
  const Point expect[] = {{0, 0}, {0, 10}, {10, 0}, {10, 10}, {20, 0}};
  for (int i = 0; i < 5; ++i) {
    auto c = as<UIElement>(grid->ContainerFromIndex(i));
    // Item i stands in column i / 2 and row i % 2, so item 3 is at (10, 10). Positions are taken
    // relative to the panel, which leaves out any offset of the grid's own parts.
    EXPECT_EQ(c->TransformToVisual(grid->ItemsPanelRoot())->TransformPoint({0, 0}), expect[i]) << i;
  }
  // Three columns of 10, the last of them holding one item.
  EXPECT_EQ(grid->ScrollHost()->ExtentWidth(), 30);
}

}  // namespace
}  // namespace platform::xaml::controls
