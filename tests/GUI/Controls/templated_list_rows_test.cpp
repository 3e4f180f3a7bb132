// TemplatedListView's row logic on a UI-thread loop with the test driver and
// a window of set size: the row Styles looked up on every preparation, the
// list's own selection (and the cancelled base selection), colours and
// heights, alternate colouring, the two indexes, items changes, scrolling
// and disposal.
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

// The list with the calls the platform makes opened to the test, and a
// count of the item changes handed to the base list.
class ExposedList : public TemplatedListView {
 public:
  using TemplatedListView::ClearContainerForItemOverride;
  using TemplatedListView::PrepareContainerForItemOverride;
  // Counts before forwarding, so the base list behaves just as it would without the counter.
  int base_item_changes = 0;

 protected:
  void PassItemsChangeToBase(const platform::VectorChangedEventArgs& e) override {
    ++base_item_changes;
    TemplatedListView::PassItemsChangeToBase(e);
  }
};

// Every TemplatedSelectionChanged, as (removed keys, added keys).
struct SelectionLog {
  // The handler captures this log and the list by address and is never removed, so the log must
  // stay in place and outlive the last selection made on the list.
  explicit SelectionLog(TemplatedListView& list) {
    list.TemplatedSelectionChanged.add([this, &list](const Ref<platform::Object>& sender, const auto& e) {
      EXPECT_EQ(sender.get(), static_cast<platform::Object*>(&list));
      events.push_back({Keys(e->RemovedItems()), Keys(e->AddedItems())});
    });
  }
  // Joins the keys without a separator, which is enough for the short keys used here. No rows give
  // an empty text, so a first selection reads as ("", "A"). Each object in the list has to be a
  // FakeRow.
  static std::string Keys(const Ref<platform::Vector<Ref<platform::Object>>>& rows) {
    std::string out;
    for (const auto& r : *rows) out += platform::as<FakeRow>(r)->key.ToUtf8();
    return out;
  }
  std::vector<std::pair<std::string, std::string>> events;
};

const xaml::Color kMin = xaml::Color::FromArgb(255, 0, 0, 200);
const xaml::Color kMax = xaml::Color::FromArgb(255, 0, 200, 0);
const xaml::Color kAlt = xaml::Color::FromArgb(255, 200, 0, 0);
// Differs from the other three colours, so a row that still shows it was not coloured after the
// test set it.
const xaml::Color kUntouched = xaml::Color::FromArgb(1, 2, 3, 4);

class TemplatedListRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.SetWindowSize(300, 300);
    list_->AnimationMinColor(kMin);
    list_->AnimationMaxColor(kMax);
    list_->AlternateMinColor(kAlt);
  }
  // Shows `count` rows of 20 pixels ("0", "1", ...) in a list of `height`.
  void Show(int count, double height = 200) {
    // At 20 pixels a row, the default height of 200 shows ten rows. Tests that scroll pass 100 and
    // so have five in view.
    list_->AddStyle(u"RowStyle", RowStyle(20));
    for (int i = 0; i < count; ++i) {
      rows_.push_back(make<FakeRow>(String::FromUtf8(std::to_string(i))));
      items_->Append(rows_.back());
    }
    list_->Height(height);
    // The collection is filled first and attached afterwards, so the list meets the rows as one
    // source; items added later arrive as separate changes.
    list_->ItemsSource(items_);
    driver_.SetContent(list_);
    driver_.RunIdle();
  }
  Ref<controls::ListViewItem> ContainerOf(int i) { return platform::as<controls::ListViewItem>(list_->ContainerFromIndex(i)); }

  // Declared first, so the driver is built before the list and destroyed after it.
  xaml::testing::XamlTestDriver driver_;
  Ref<ExposedList> list_ = make<ExposedList>();
  Ref<platform::ObservableVector<Ref<platform::Object>>> items_ = make<platform::ObservableVector<Ref<platform::Object>>>();
  std::vector<Ref<FakeRow>> rows_;
};

TEST_F(TemplatedListRowsTest, SelectingAThenBReportsOnceWithFlagsAndColours) {
  struct Case {
    const char* name;
    bool color_animation;
    bool rows_animated;
    xaml::Color a_after, b_after;
  };
  // A colour changes only when the list's switch is on and the row has its own animation. If
  // either is missing, the selection and its event are the same but the colour stays.
  const Case cases[] = {
      {"animated rows", true, true, kMin, kMax},
      {"rows without animation", true, false, kUntouched, kUntouched},
      {"colour animation off", false, true, kUntouched, kUntouched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each case, never placed in a window: selection works on the rows themselves
    // and needs no containers.
    auto list = make<TemplatedListView>();
    list->AnimationMinColor(kMin);
    list->AnimationMaxColor(kMax);
    list->EnableColorAnimation(c.color_animation);
    SelectionLog log(*list);
    auto a = make<FakeRow>(u"A");
    auto b = make<FakeRow>(u"B");
    for (auto& r : {a, b}) {
      if (c.rows_animated) r->Animated();
      r->color = kUntouched;
    }
    list->SelectItem(a);
    // Forgets the first selection and its colour, so what is checked below comes from the move
    // from A to B alone.
    log.events.clear();
    a->color = kUntouched;
    list->SelectItem(b);
    // The move is one event naming both rows, not a deselection followed by a selection.
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], (std::pair<std::string, std::string>{"A", "B"}));
    EXPECT_FALSE(a->selected);
    EXPECT_TRUE(b->selected);
    EXPECT_EQ(list->SelectedTemplatedItem(), Ref<platform::Object>(b));
    EXPECT_EQ(a->color, c.a_after);
    EXPECT_EQ(b->color, c.b_after);
  }
}

TEST_F(TemplatedListRowsTest, ReselectingOrSelectingTheUnselectableDoesNothing) {
  SelectionLog log(*list_);
  auto a = make<FakeRow>(u"A");
  auto fixed = make<FakeRow>(u"F");
  fixed->selectable = false;
  list_->SelectItem(a);
  log.events.clear();
  list_->SelectItem(a);
  // A row that cannot be selected is ignored, and the row selected before stays selected. The
  // grid's SelectItem, in contrast, ignores IsSelectable.
  list_->SelectItem(fixed);
  list_->SelectItem(nullptr);
  list_->SelectItem(platform::box(String(u"not a row")));
  // A row that cannot be selected is not reported here either, unlike a selectable row that merely
  // is not selected.
  list_->DeselectItem(fixed);
  list_->DeselectItem(nullptr);
  EXPECT_TRUE(log.events.empty());
  EXPECT_TRUE(a->selected);
  EXPECT_FALSE(fixed->selected);
  EXPECT_EQ(list_->SelectedTemplatedItem(), Ref<platform::Object>(a));
  EXPECT_FALSE(list_->ContainsItem(nullptr));
}

TEST_F(TemplatedListRowsTest, DeselectingReportsEvenARowThatWasNotSelected) {
  SelectionLog log(*list_);
  auto a = make<FakeRow>(u"A");
  auto b = make<FakeRow>(u"B");
  list_->SelectItem(a);
  // The selection is not moved by this call: B is reported as removed while A stays held, which is
  // why the next call can still report A.
  list_->DeselectItem(b);
  list_->DeselectItem(a);
  using Event = std::pair<std::string, std::string>;
  EXPECT_EQ(log.events, (std::vector<Event>{{"", "A"}, {"B", ""}, {"A", ""}}));
  EXPECT_FALSE(a->selected);
  // Deselecting the held row also empties the list's own selection.
  EXPECT_FALSE(list_->SelectedTemplatedItem());
}

TEST_F(TemplatedListRowsTest, AHeldRowWhoseFlagWasClearedIsSelectedAnew) {
  SelectionLog log(*list_);
  auto a = make<FakeRow>(u"A");
  list_->SelectItem(a);
  // The list still holds this row, but its flag now disagrees. The check for a repeated selection
  // must therefore look at the flag as well; with the held row alone, the next call would do
  // nothing.
  a->selected = false;  // cleared behind the list's back
  list_->SelectItem(a);
  EXPECT_TRUE(a->selected);
  EXPECT_EQ(list_->SelectedTemplatedItem(), Ref<platform::Object>(a));
  // A is reported as added with nothing removed, although the list was still holding it.
  EXPECT_EQ(log.events.back(), (std::pair<std::string, std::string>{"", "A"}));
}

TEST_F(TemplatedListRowsTest, ATapBecomesTheListsOwnSelection) {
  Show(10);
  SelectionLog log(*list_);
  int base_changes = 0;
  list_->SelectionChanged.add([&](auto, auto) { ++base_changes; });
  driver_.Tap(ContainerOf(3));
  EXPECT_EQ(list_->SelectedTemplatedItem(), Ref<platform::Object>(rows_[3]));
  EXPECT_TRUE(rows_[3]->selected);
  // The tap first selects in the base list. The row logic takes the row over and cancels the base
  // selection, so the item is null, the index is -1 and the container shows no selection of its
  // own.
  EXPECT_FALSE(list_->SelectedItem());
  EXPECT_EQ(list_->SelectedIndex(), -1);
  EXPECT_FALSE(ContainerOf(3)->IsSelected());
  EXPECT_EQ(base_changes, 2);  // the tap, and its cancellation
  driver_.Tap(ContainerOf(5));
  using Event = std::pair<std::string, std::string>;
  // The second tap reports row 3 as removed, which shows that the previous row comes from the
  // list's own selection; the base selection was already empty by then.
  EXPECT_EQ(log.events, (std::vector<Event>{{"", "3"}, {"3", "5"}}));
  EXPECT_FALSE(rows_[3]->selected);
  EXPECT_FALSE(list_->SelectedItem());
}

TEST_F(TemplatedListRowsTest, HeightRule) {
  // The switch and both heights are set before any row is prepared, because preparation already
  // applies the low height.
  list_->EnableHeightAnimation(true);
  list_->AnimationMinHeight(20);
  list_->AnimationMaxHeight(40);
  Show(0);
  auto at_max = make<FakeRow>(u"M");
  at_max->height = 40;
  auto other = make<FakeRow>(u"O");
  other->height = 7;
  auto animated = make<FakeRow>(u"A");
  animated->Animated();
  auto plain = make<FakeRow>(u"P");
  for (auto& r : {at_max, other, animated, plain}) items_->Append(r);
  driver_.RunIdle();
  EXPECT_EQ(at_max->height, 40);  // a shown row at the selected height keeps it
  // 7 is not the selected height, so preparation brings the row to the low height of 20.
  EXPECT_EQ(other->height, 20);
  list_->SelectItem(animated);
  EXPECT_EQ(animated->height, 40);
  list_->SelectItem(plain);  // no height animation: height untouched
  EXPECT_EQ(plain->height, 20);
  // Selecting the plain row still shrinks the row that lost the selection, because that one has
  // the animation.
  EXPECT_EQ(animated->height, 20);
}

TEST_F(TemplatedListRowsTest, AlternateColoursByPositionAlsoForASelectedRowPreparedAnew) {
  list_->EnableColorAlternate(true);
  Show(6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(ContainerOf(i));
    // Even positions take the alternate colour and odd ones the low colour: rows 0, 2 and 4 are
    // kAlt, rows 1, 3 and 5 are kMin.
    EXPECT_EQ(rows_[i]->color, i % 2 == 0 ? kAlt : kMin);
  }
  list_->SelectItem(rows_[2]);
  // These rows were never made animated, yet with alternate colouring on the selection colours
  // them.
  EXPECT_EQ(rows_[2]->color, kMax);
  // Putting the same row in its own place makes the list prepare it again without changing its
  // position.
  items_->SetAt(2, rows_[2]);  // the row is prepared anew, still selected
  driver_.RunIdle();
  ASSERT_TRUE(ContainerOf(2));
  // With alternate colouring, preparation goes by position even for the selected row, so the
  // selected colour is lost until the next selection.
  EXPECT_EQ(rows_[2]->color, kAlt);
  list_->SelectItem(rows_[3]);
  EXPECT_EQ(rows_[3]->color, kMax);
  EXPECT_EQ(rows_[2]->color, kAlt);  // deselected: its position's colour
  items_->SetAt(3, rows_[3]);
  driver_.RunIdle();
  EXPECT_EQ(rows_[3]->color, kMin);
}

TEST_F(TemplatedListRowsTest, EachPreparationLooksTheStyleUp) {
  auto a_style = RowStyle(10);
  auto first_b = RowStyle(11);
  auto later_b = RowStyle(12);
  list_->AddStyle(u"A", a_style);
  list_->AddStyle(u"B", first_b);
  // A second style under the same key replaces the first; the next preparation for "B" has to find
  // this one.
  list_->AddStyle(u"B", later_b);
  auto container = make<controls::ListViewItem>();
  auto a = make<FakeRow>(u"a", u"A");
  auto b = make<FakeRow>(u"b", u"B");
  auto unknown = make<FakeRow>(u"u", u"Unregistered");
  list_->PrepareContainerForItemOverride(container, a);
  EXPECT_EQ(container->Style(), a_style);
  EXPECT_EQ(a->ViewItem(), Ref<controls::SelectorItem>(container));
  // Cleared before it is used again, in the order that recycling follows.
  list_->ClearContainerForItemOverride(container, a);
  list_->PrepareContainerForItemOverride(container, b);  // recycled
  EXPECT_EQ(container->Style(), later_b);
  list_->ClearContainerForItemOverride(container, b);
  list_->PrepareContainerForItemOverride(container, unknown);
  // The container still had the style of its previous row. An unknown key takes it away, so a
  // recycled container does not keep the look of another kind of row.
  EXPECT_FALSE(container->Style());
  // Not a row, or not a list container: the base work only.
  auto border = make<controls::Border>();
  list_->PrepareContainerForItemOverride(border, a);
  list_->PrepareContainerForItemOverride(make<controls::ListViewItem>(), platform::box(String(u"text")));
  // The link was dropped when the container was cleared above, and preparing a Border did not make
  // a new one.
  EXPECT_FALSE(a->ViewItem());
}

TEST_F(TemplatedListRowsTest, PreparationGivesTheSelectedColourOnlyToARowWithoutContainer) {
  auto held = make<FakeRow>(u"h");
  auto flagged = make<FakeRow>(u"f");
  auto shown = make<FakeRow>(u"s");
  list_->SelectedTemplatedItem(held);
  // The held row and the flag are set apart on purpose: this row is held without the flag, and the
  // next one has the flag without being held. Each alone is enough for the selected colour.
  held->selected = false;
  flagged->selected = true;
  shown->selected = true;
  auto elsewhere = make<controls::ListViewItem>();
  // Already linked to a container, so this row gets the low colour although its flag is set.
  shown->ViewItem(elsewhere);
  for (auto& r : {held, flagged, shown}) list_->PrepareContainerForItemOverride(make<controls::ListViewItem>(), r);
  EXPECT_EQ(held->color, kMax);
  EXPECT_EQ(flagged->color, kMax);
  EXPECT_EQ(shown->color, kMin);
}

TEST_F(TemplatedListRowsTest, IndexesKeepARowUntilItsOwnContainerIsCleared) {
  auto c1 = make<controls::ListViewItem>();
  auto c2 = make<controls::ListViewItem>();
  auto first = make<FakeRow>(u"k");
  auto second = make<FakeRow>(u"k");
  list_->PrepareContainerForItemOverride(c1, first);
  // The key is already taken by the first row and stays with it, while the second row still gets
  // its container link.
  list_->PrepareContainerForItemOverride(c2, second);
  EXPECT_TRUE(list_->ContainsItem(second));  // by key
  // The key maps to the first row: clearing the second leaves it.
  list_->ClearContainerForItemOverride(c2, second);
  EXPECT_TRUE(list_->ContainsItem(first));
  EXPECT_FALSE(second->ViewItem());

  // A row given another container keeps it when the old one is cleared.
  list_->PrepareContainerForItemOverride(c2, first);
  // Set by hand so the test can see which clearing removes it: that of the old container leaves
  // it, that of the row's own container takes it away.
  c1->DataContext(first);
  list_->ClearContainerForItemOverride(c1, first);
  // Clearing undoes the link and the index entries only when the row still names the container
  // being cleared. Without that test, a late clearing would drop a row that is already shown
  // elsewhere.
  EXPECT_EQ(first->ViewItem(), Ref<controls::SelectorItem>(c2));
  EXPECT_EQ(c1->DataContext(), Ref<platform::Object>(first));
  EXPECT_TRUE(list_->ContainsItem(first));
  c2->DataContext(first);
  list_->ClearContainerForItemOverride(c2, first);
  EXPECT_FALSE(first->ViewItem());
  EXPECT_FALSE(c2->DataContext());
  // With its own container gone, the row has left the index.
  EXPECT_FALSE(list_->ContainsItem(first));
}

TEST_F(TemplatedListRowsTest, ScrolledOutRowsLeaveTheIndexAndComeBackSelected) {
  Show(60, 100);
  EXPECT_TRUE(list_->ContainsItem(rows_[0]));
  // The rows are 1200 pixels high together and the list 100, so the last one is far out of reach
  // of the first layout.
  EXPECT_FALSE(list_->ContainsItem(rows_[59]));
  list_->SelectItem(rows_[0]);
  list_->VerticalScrollViewer()->ScrollToVerticalOffset(1000);
  driver_.RunIdle();
  EXPECT_FALSE(list_->ContainsItem(rows_[0]));
  EXPECT_FALSE(rows_[0]->ViewItem());
  // At offset 1000 the view ends at 1100, while row 59 begins at 1180. It has a container all the
  // same, so rows somewhat beyond the view are prepared too.
  EXPECT_TRUE(list_->ContainsItem(rows_[59]));
  // The row has no container now, so coming back into view counts as a new preparation and gives
  // it the selected colour again.
  rows_[0]->color = kUntouched;
  list_->VerticalScrollViewer()->ScrollToVerticalOffset(0);
  driver_.RunIdle();
  EXPECT_TRUE(list_->ContainsItem(rows_[0]));
  EXPECT_EQ(rows_[0]->color, kMax);
}

TEST_F(TemplatedListRowsTest, AnEmptyListIsDisabledAndAResetEmptiesBothIndexes) {
  Show(3);
  items_->Append(make<FakeRow>(u"3"));
  EXPECT_TRUE(list_->IsEnabled());
  auto fresh = make<FakeRow>(u"fresh");
  // A reset drops all the rows at once. Row 1 is in the new contents as well, so after the next
  // layout it has to be found again, while rows 0 and 2 must not be.
  items_->ReplaceAll({fresh, rows_[1]});
  driver_.RunIdle();
  EXPECT_FALSE(list_->ContainsItem(rows_[0]));
  EXPECT_FALSE(list_->ContainsItem(rows_[2]));
  EXPECT_FALSE(rows_[0]->ViewItem());
  EXPECT_TRUE(list_->ContainsItem(fresh));
  EXPECT_TRUE(list_->ContainsItem(rows_[1]));
  items_->Clear();
  // No loop pass lies between the change and this check: the list follows the number of items at
  // once, in both directions.
  EXPECT_FALSE(list_->IsEnabled());
  items_->Append(rows_[0]);
  EXPECT_TRUE(list_->IsEnabled());
}

TEST_F(TemplatedListRowsTest, ItemChangesReachTheBaseListOnlyWithItemChangeAnimation) {
  Show(2);
  // Earlier changes may already have been counted, so the test compares with this value and not
  // with zero.
  const int before = list_->base_item_changes;
  list_->EnableItemChangeAnimation(false);
  items_->Append(make<FakeRow>(u"x"));
  items_->RemoveAt(0);
  EXPECT_EQ(list_->base_item_changes, before);
  items_->Clear();
  EXPECT_FALSE(list_->IsEnabled());  // the list's own handling goes on
  list_->EnableItemChangeAnimation(true);
  items_->Append(make<FakeRow>(u"y"));
  // Exactly one more: the changes made while the switch was off are not handed over later.
  EXPECT_EQ(list_->base_item_changes, before + 1);
}

TEST_F(TemplatedListRowsTest, DriverScrollingRaisesEachOffset) {
  Show(60, 100);
  std::vector<double> offsets;
  list_->ScrollOffsetChanged.add([&](auto, double v) { offsets.push_back(v); });
  // A negative wheel delta scrolls down, so the offset grows, and each turn of the wheel gives one
  // event.
  driver_.Wheel(ContainerOf(1), -120);
  driver_.Wheel(ContainerOf(3), -120);
  ASSERT_EQ(offsets.size(), 2u);
  EXPECT_GT(offsets[0], 0);
  EXPECT_GT(offsets[1], offsets[0]);
  EXPECT_EQ(offsets[1], list_->VerticalScrollViewer()->VerticalOffset());
  // The list's own offset and that of its scroll viewer agree with the last one reported.
  EXPECT_EQ(list_->ScrollOffset(), offsets[1]);
}

TEST_F(TemplatedListRowsTest, ATemplateWithoutScrollViewerLeavesTheOffsetAtZero) {
  // Set before the list is first shown, so the rows are laid out in this template from the start.
  // It has an items presenter but no scroll viewer around it.
  list_->Template(make<xaml::ControlTemplate>([] {
    auto border = make<controls::Border>();
    border->Child(make<controls::ItemsPresenter>());
    return Ref<xaml::UIElement>(border);
  }));
  std::vector<double> offsets;
  list_->ScrollOffsetChanged.add([&](auto, double v) { offsets.push_back(v); });
  Show(5);
  EXPECT_FALSE(list_->VerticalScrollViewer());
  EXPECT_EQ(list_->ScrollOffset(), 0);
  EXPECT_TRUE(offsets.empty());
  // Rows are still prepared and indexed; only the scrolling part is missing.
  ASSERT_TRUE(ContainerOf(0));
  EXPECT_TRUE(list_->ContainsItem(rows_[0]));
}

TEST_F(TemplatedListRowsTest, ReleasesThePointerCapturesOfThePreparedContainers) {
  Show(4);
  int lost = 0;
  for (int i : {1, 2}) {
    ContainerOf(i)->PointerCaptureLost.add([&](auto, auto) { ++lost; });
    // Each container needs a pointer of its own, 11 and 12 here, so the two captures exist at the
    // same time.
    ASSERT_TRUE(ContainerOf(i)->CapturePointer(make<xaml::input::Pointer>(10 + i, xaml::input::PointerDeviceType::Touch)));
  }
  list_->ReleaseItemsPointerCaptures();
  // One call releases both captures, and the prepared containers without a capture do no harm.
  EXPECT_EQ(lost, 2);
}

TEST_F(TemplatedListRowsTest, ADisposedListRefusesItsOwnOperations) {
  Show(3);
  list_->SelectItem(rows_[1]);
  // The selection and the scroll viewer are given up here. Reading them afterwards yields null,
  // while the list's own operations throw.
  list_->Dispose();
  EXPECT_FALSE(list_->SelectedTemplatedItem());
  EXPECT_FALSE(list_->VerticalScrollViewer());
  EXPECT_THROW(list_->SelectItem(rows_[0]), platform::ObjectDisposedException);
  EXPECT_THROW(list_->DeselectItem(rows_[0]), platform::ObjectDisposedException);
  EXPECT_THROW(list_->ContainsItem(rows_[0]), platform::ObjectDisposedException);
  // The exception comes from the disposed state, before the null style could matter.
  EXPECT_THROW(list_->AddStyle(u"RowStyle", nullptr), platform::ObjectDisposedException);
  EXPECT_THROW(list_->ReleaseItemsPointerCaptures(), platform::ObjectDisposedException);
  // The platform's own calls still do their base work.
  items_->Append(make<FakeRow>(u"late"));
  driver_.Tap(ContainerOf(0));
  driver_.RunIdle();
  // A tap after disposal leaves no selection in the base list either.
  EXPECT_FALSE(list_->SelectedItem());
}

}  // namespace
}  // namespace templated_rows_test
