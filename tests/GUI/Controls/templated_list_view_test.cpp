// TemplatedListView: its defaults, settings that raise nothing, the
// ScrollOffset setter and dependency property, the binding to the scroll
// viewer it scrolls with, and the selected-row setter. The row logic
// (styles, selection, colours, indexes) is in templated_list_rows_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/Controls/templated_list_view.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/Controls/fake_row.h"

namespace templated_rows_test {
namespace {

using GUI::TemplatedListView;

// Counts every event of the list.
struct EventLog {
  // The handlers capture this log by pointer and the list by reference, so neither may be gone
  // when an event is raised, and a copy of the log would count nothing. Holding a Ref to the list
  // inside its own handler would keep the list alive.
  explicit EventLog(TemplatedListView& list) {
    list.PropertyChanged.add([this](auto, auto) { ++property_changes; });
    list.ScrollOffsetChanged.add([this, &list](const Ref<platform::Object>& sender, double value) {
      EXPECT_EQ(sender.get(), static_cast<platform::Object*>(&list));
      offsets.push_back(value);
    });
    list.TemplatedSelectionChanged.add([this](auto, auto) { ++selection_changes; });
  }
  int property_changes = 0;
  int selection_changes = 0;
  // Values are kept in order, not just counted, because repeated equal offsets matter to the
  // tests.
  std::vector<double> offsets;
};

class TemplatedListViewTest : public ::testing::Test {
 protected:
  // Built anew for each test, and as a fixture member it outlives the lists created in the test
  // bodies.
  xaml::testing::XamlTestDriver driver_;
};

TEST_F(TemplatedListViewTest, Defaults) {
  auto list = make<TemplatedListView>();
  EXPECT_EQ(list->GetRuntimeClassName(), u"GUI.TemplatedListView");
  // Reads 0 while the dependency property of the same name still holds null, so the getter is not
  // a plain unboxing of that property.
  EXPECT_EQ(list->ScrollOffset(), 0.0);
  // Stays null for a list that was never shown; the scrolling test finds it filled after layout.
  EXPECT_FALSE(list->VerticalScrollViewer());
  EXPECT_FALSE(list->SelectedTemplatedItem());
  EXPECT_TRUE(list->EnableItemChangeAnimation());
  EXPECT_FALSE(list->EnableColorAnimation());
  EXPECT_FALSE(list->EnableHeightAnimation());
  EXPECT_FALSE(list->EnableColorAlternate());
  EXPECT_EQ(list->AnimationMinHeight(), 0.0);
  EXPECT_EQ(list->AnimationMaxHeight(), 0.0);
  // Alpha comes first: 0 makes this white fully transparent, while the maximum colour below has
  // 220 of 255, about 86 per cent opaque.
  EXPECT_EQ(list->AnimationMinColor(), xaml::Color::FromArgb(0, 255, 255, 255));
  EXPECT_EQ(list->AlternateMinColor(), xaml::Color::FromArgb(0, 255, 255, 255));
  EXPECT_EQ(list->AnimationMaxColor(), xaml::Color::FromArgb(220, 218, 222, 227));
  // The dependency property keeps its null default until bound or set.
  EXPECT_FALSE(list->GetValue(TemplatedListView::ScrollOffsetProperty()));
  EXPECT_EQ(TemplatedListView::ScrollOffsetProperty()->Name(), u"ScrollOffset");
  EXPECT_EQ(TemplatedListView::ScrollOffsetProperty()->PropertyType().Name, u"Double");
  EXPECT_EQ(TemplatedListView::ScrollOffsetProperty()->OwnerType().Name, u"GUI.TemplatedListView");
}

TEST_F(TemplatedListViewTest, SettingsRaiseNothing) {
  auto list = make<TemplatedListView>();
  EventLog log(*list);
  list->EnableColorAnimation(true);
  list->EnableHeightAnimation(true);
  list->EnableColorAlternate(true);
  list->EnableItemChangeAnimation(false);
  list->AnimationMinHeight(40);
  list->AnimationMaxHeight(80);
  list->AnimationMinColor(xaml::Colors::White());
  list->AlternateMinColor(xaml::Colors::Black());
  list->AnimationMaxColor(xaml::Colors::Red());
  auto viewer = make<controls::ScrollViewer>();
  list->VerticalScrollViewer(viewer);
  // The same viewer a second time must be as quiet as the first, and neither call may report an
  // offset.
  list->VerticalScrollViewer(viewer);
  EXPECT_EQ(list->VerticalScrollViewer(), viewer);
  EXPECT_EQ(list->AnimationMaxHeight(), 80);
  EXPECT_EQ(list->AlternateMinColor(), xaml::Colors::Black());
  EXPECT_FALSE(list->EnableItemChangeAnimation());
  EXPECT_EQ(log.property_changes, 0);
  EXPECT_EQ(log.selection_changes, 0);
  EXPECT_TRUE(log.offsets.empty());
}

TEST_F(TemplatedListViewTest, ScrollOffsetRaisesOnEverySet) {
  auto list = make<TemplatedListView>();
  EventLog log(*list);
  list->ScrollOffset(0.0);  // unchanged: raised all the same
  list->ScrollOffset(25.5);
  list->ScrollOffset(25.5);
  // The setter does not compare with the old value: three calls give three events, though only the
  // second changes anything. A guard against equal values would leave just 25.5.
  EXPECT_EQ(log.offsets, (std::vector<double>{0.0, 25.5, 25.5}));
  EXPECT_EQ(list->ScrollOffset(), 25.5);
  EXPECT_EQ(log.property_changes, 0);
}

TEST_F(TemplatedListViewTest, DependencyPropertyReachesTheSetterOnce) {
  auto list = make<TemplatedListView>();
  EventLog log(*list);
  list->SetValue(TemplatedListView::ScrollOffsetProperty(), platform::box(12.5));
  // The property's change callback passes the unboxed value to the setter, which raises the event.
  // One entry shows that the setter does not come round through the property and raise it again.
  EXPECT_EQ(log.offsets, (std::vector<double>{12.5}));
  EXPECT_EQ(list->ScrollOffset(), 12.5);

  // A value that is not a Double, or none, is not an offset.
  list->SetValue(TemplatedListView::ScrollOffsetProperty(), platform::box(String(u"40")));
  // There is no numeric conversion: a boxed Int32 is turned away just as text is.
  list->SetValue(TemplatedListView::ScrollOffsetProperty(), platform::box(std::int32_t{40}));
  // Clearing brings back the null default, yet the offset stays at 12.5 and does not fall to 0, so
  // property and offset may differ from here on.
  list->ClearValue(TemplatedListView::ScrollOffsetProperty());
  list->SetValue(TemplatedListView::ScrollOffsetProperty(), nullptr);
  EXPECT_EQ(log.offsets, (std::vector<double>{12.5}));
  EXPECT_EQ(list->ScrollOffset(), 12.5);
}

TEST_F(TemplatedListViewTest, ChangeHandlerChecksPropertyAndOwner) {
  auto list = make<TemplatedListView>();
  EventLog log(*list);
  // Carries a usable Double, so the foreign property is the only reason for the handler to ignore
  // it.
  auto other = make<xaml::DependencyPropertyChangedEventArgs>(controls::ScrollViewer::VerticalOffsetProperty(),
                                                               nullptr, platform::box(3.0));
  TemplatedListView::OnScrollOffsetChanged(list, other);
  EXPECT_TRUE(log.offsets.empty());
  auto mine = make<xaml::DependencyPropertyChangedEventArgs>(TemplatedListView::ScrollOffsetProperty(), nullptr,
                                                              platform::box(3.0));
  // Called directly, without setting the property, so the 3.0 can only come from the event
  // arguments.
  TemplatedListView::OnScrollOffsetChanged(list, mine);
  EXPECT_EQ(log.offsets, (std::vector<double>{3.0}));
  // With the right property but an owner of another type the handler throws; it does not ignore
  // the call as it does for a foreign property.
  EXPECT_THROW(TemplatedListView::OnScrollOffsetChanged(make<controls::Border>(), mine),
               platform::InvalidCastException);
}

TEST_F(TemplatedListViewTest, ScrollingTheBoundViewerRaisesTheOffset) {
  auto list = make<TemplatedListView>();
  // A height of 100 with sixty rows makes the content taller than the viewport. Without that
  // overflow the viewer would clamp the scroll to 40 further down.
  list->Height(100);
  for (int i = 0; i < 60; ++i) list->Items()->Append(platform::box(String::FromUtf8("row " + std::to_string(i))));
  EventLog log(*list);
  driver_.SetContent(list);
  // The template and the viewer inside it exist only after layout has run, so nothing below holds
  // before this call.
  driver_.RunIdle();

  auto viewer = list->VerticalScrollViewer();
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer, list->ScrollHost());
  auto binding = xaml::data::BindingOperations::GetBindingExpression(list.get(), TemplatedListView::ScrollOffsetProperty());
  ASSERT_TRUE(binding);
  // Source and path together form the route of a scroll: the viewer's VerticalOffset feeds the
  // list's property, whose callback calls the ScrollOffset setter.
  EXPECT_EQ(binding->ParentBinding()->Source(), Ref<platform::Object>(viewer));
  EXPECT_EQ(binding->ParentBinding()->Path()->Path(), u"VerticalOffset");
  // Setting up the binding may already have delivered a first offset; dropping it leaves only what
  // the scroll below causes.
  log.offsets.clear();

  viewer->ScrollToVerticalOffset(40);
  driver_.RunIdle();
  EXPECT_EQ(viewer->VerticalOffset(), 40);
  // One scroll gives exactly one event, with the final offset and no steps in between.
  EXPECT_EQ(log.offsets, (std::vector<double>{40}));
  EXPECT_EQ(list->ScrollOffset(), 40);
  EXPECT_EQ(log.property_changes, 0);
}

class DerivedViewer : public controls::ScrollViewer {
 public:
  // A runtime name of its own sets the subclass apart from ScrollViewer by name as well as by C++
  // type.
  String GetRuntimeClassName() const override { return u"Test.DerivedViewer"; }
};

TEST_F(TemplatedListViewTest, FindScrollViewerTakesTheFirstExactViewerDepthFirst) {
  auto root = make<controls::StackPanel>();
  auto left = make<controls::Border>();
  auto derived = make<DerivedViewer>();
  left->Child(derived);
  auto inner = make<controls::StackPanel>();
  auto deep = make<controls::ScrollViewer>();
  inner->Children()->Append(deep);
  auto right = make<controls::ScrollViewer>();
  root->Children()->Append(left);
  root->Children()->Append(inner);
  root->Children()->Append(right);
  // The derived viewer under left is met first and passed over. Then deep, two levels down, wins
  // over right, one level down, because inner is searched to its end before its next sibling; a
  // breadth-first search would return right.
  EXPECT_EQ(TemplatedListView::FindScrollViewer(root), deep);
  // A tree without a viewer and a null root both give null, so callers need no check of their own
  // before the call.
  EXPECT_FALSE(TemplatedListView::FindScrollViewer(make<controls::Border>()));
  EXPECT_FALSE(TemplatedListView::FindScrollViewer(nullptr));
}

TEST_F(TemplatedListViewTest, SelectedRowSetter) {
  auto list = make<TemplatedListView>();
  EventLog log(*list);
  auto a = make<FakeRow>(u"a");
  auto b = make<FakeRow>(u"b");
  // Setting the row also marks it as selected, through the row itself and with no event from the
  // list.
  list->SelectedTemplatedItem(a);
  EXPECT_TRUE(a->selected);
  list->SelectedTemplatedItem(b);
  EXPECT_TRUE(b->selected);
  EXPECT_TRUE(a->selected);  // the former row is released untouched
  EXPECT_EQ(list->SelectedTemplatedItem(), Ref<platform::Object>(b));
  // Cleared by hand so that the next call has something visible to do; otherwise the flag would be
  // true whether or not the row was told again.
  b->selected = false;
  list->SelectedTemplatedItem(b);  // held again: told again
  EXPECT_TRUE(b->selected);
  // Null deselects the row held, unlike a change to another row, which leaves the former one
  // marked.
  list->SelectedTemplatedItem(nullptr);
  EXPECT_FALSE(b->selected);
  EXPECT_FALSE(list->SelectedTemplatedItem());
  // With no row held, null has nothing to deselect and must pass quietly.
  list->SelectedTemplatedItem(nullptr);
  // Neither count can be negative, so a sum of 0 means that both are 0.
  EXPECT_EQ(log.selection_changes + log.property_changes, 0);
  EXPECT_TRUE(log.offsets.empty());
}

}  // namespace
}  // namespace templated_rows_test
