// TemplatedGridView: the grid's own selection mirrored into the rows, a tap
// on a row that cannot be selected left to the row, row selection that
// ignores IsSelectable, the selected colour at preparation, clearing, and
// the style lookup.
#include <gtest/gtest.h>

#include "GUI/Controls/templated_grid_view.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/Controls/fake_row.h"

namespace templated_rows_test {
namespace {

using GUI::TemplatedGridView;

// Makes the two container calls public, so a test can prepare and clear a container directly, in
// an order of its own and without layout.
class ExposedGrid : public TemplatedGridView {
 public:
  using TemplatedGridView::ClearContainerForItemOverride;
  using TemplatedGridView::PrepareContainerForItemOverride;
};

constexpr const char16_t* kGridItem = u"Windows.UI.Xaml.Controls.GridViewItem";
const xaml::Color kLow = xaml::Color::FromArgb(255, 0, 0, 200);
const xaml::Color kHigh = xaml::Color::FromArgb(255, 0, 200, 0);
// Differs from both animation colours, so a row that still shows it has not been coloured since
// the test set it.
const xaml::Color kKept = xaml::Color::FromArgb(1, 2, 3, 4);

class TemplatedGridViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.SetWindowSize(400, 300);
    grid_->AnimationMinColor(kLow);
    grid_->AnimationMaxColor(kHigh);
  }
  // Shows `count` animated rows. The style is registered before the first layout, since each
  // container looks its style up when it is prepared. The colour is reset last, so a test sees
  // whatever colouring follows.
  void Show(int count) {
    grid_->AddStyle(u"RowStyle", RowStyle(40, kGridItem));
    for (int i = 0; i < count; ++i) {
      rows_.push_back(make<FakeRow>(String::FromUtf8(std::to_string(i))));
      rows_.back()->Animated();
      rows_.back()->color = kKept;
      grid_->Items()->Append(rows_.back());
    }
    driver_.SetContent(grid_);
    driver_.RunIdle();
  }
  Ref<controls::GridViewItem> ContainerOf(int i) { return platform::as<controls::GridViewItem>(grid_->ContainerFromIndex(i)); }

  xaml::testing::XamlTestDriver driver_;
  Ref<ExposedGrid> grid_ = make<ExposedGrid>();
  std::vector<Ref<FakeRow>> rows_;
};

TEST_F(TemplatedGridViewTest, DefaultsAndStyles) {
  auto grid = make<TemplatedGridView>();
  EXPECT_EQ(grid->GetRuntimeClassName(), u"GUI.TemplatedGridView");
  EXPECT_FALSE(grid->EnableColorAnimation());
  EXPECT_EQ(grid->AnimationMinColor(), xaml::Color::FromArgb(0, 255, 255, 255));
  EXPECT_EQ(grid->AnimationMaxColor(), xaml::Color::FromArgb(220, 218, 222, 227));
  Show(3);
  ASSERT_TRUE(ContainerOf(2));
  EXPECT_TRUE(ContainerOf(2)->Style());
  // Preparation links the row to its container; other tests here depend on that link to tell a
  // shown row from a new one.
  EXPECT_EQ(rows_[2]->ViewItem(), Ref<controls::SelectorItem>(ContainerOf(2)));
  auto unknown = make<FakeRow>(u"u", u"Unregistered");
  auto container = make<controls::GridViewItem>();
  // No style was added under this key, so the container is left without one and nothing is thrown.
  grid_->PrepareContainerForItemOverride(container, unknown);
  EXPECT_FALSE(container->Style());
}

TEST_F(TemplatedGridViewTest, ATapIsMirroredIntoTheRows) {
  grid_->EnableColorAnimation(true);
  Show(4);
  driver_.Tap(ContainerOf(1));
  EXPECT_TRUE(rows_[1]->selected);
  EXPECT_EQ(rows_[1]->color, kHigh);
  driver_.Tap(ContainerOf(2));
  // The rows follow the change in both directions: the row that loses the selection drops its flag
  // and takes the low colour, and the new one gets the flag and the high colour.
  EXPECT_FALSE(rows_[1]->selected);
  EXPECT_EQ(rows_[1]->color, kLow);
  EXPECT_TRUE(rows_[2]->selected);
  // Both conditions for colouring hold here: the grid's switch was turned on above, and Show made
  // each row animated.
  EXPECT_EQ(rows_[2]->color, kHigh);
  // The grid's own selection stays in force.
  EXPECT_EQ(grid_->SelectedItem(), Ref<platform::Object>(rows_[2]));
  EXPECT_TRUE(ContainerOf(2)->IsSelected());
}

TEST_F(TemplatedGridViewTest, ATapOnARowThatCannotBeSelectedIsTheRows) {
  // In this mode a tap that reached the grid would add the item to SelectedItems, so a size of 0
  // shows that the grid did not act on it.
  grid_->SelectionMode(controls::ListViewSelectionMode::Multiple);
  Show(3);
  rows_[0]->selectable = false;
  int heard = 0;
  ContainerOf(0)->Tapped.add([&](const auto&, const auto&) { ++heard; });
  ContainerOf(1)->Tapped.add([&](const auto&, const auto&) { ++heard; });
  driver_.Tap(ContainerOf(0));
  // The handler on the container hears the tap only when the grid leaves it alone. For the
  // selectable row below, the grid takes the tap and the count stays at 1.
  EXPECT_EQ(heard, 1);  // the container's own handler
  EXPECT_EQ(grid_->SelectedItems()->Size(), 0u);
  EXPECT_FALSE(ContainerOf(0)->IsSelected());
  EXPECT_FALSE(rows_[0]->selected);
  driver_.Tap(ContainerOf(1));  // a selectable row: the grid's tap
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(rows_[1]->selected);
  // With item clicks on, the row's tap is an item click like any other.
  grid_->IsItemClickEnabled(true);
  int clicks = 0;
  grid_->ItemClick.add([&](const auto&, const auto&) { ++clicks; });
  driver_.Tap(ContainerOf(0));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(heard, 1);
}

TEST_F(TemplatedGridViewTest, SelectItemIgnoresIsSelectableAndRepeats) {
  grid_->EnableColorAnimation(true);
  auto fixed = make<FakeRow>(u"f");
  fixed->selectable = false;
  fixed->Animated();
  // This row was never added to the grid and has no container: SelectItem works on the row itself
  // and does not ask whether it may be selected.
  grid_->SelectItem(fixed);
  EXPECT_TRUE(fixed->selected);
  EXPECT_EQ(fixed->color, kHigh);
  fixed->color = kKept;
  grid_->SelectItem(fixed);  // again: flag and colour again
  EXPECT_EQ(fixed->color, kHigh);
  auto plain = make<FakeRow>(u"p");  // no colour animation
  plain->color = kKept;
  grid_->SelectItem(plain);
  EXPECT_TRUE(plain->selected);
  EXPECT_EQ(plain->color, kKept);
  grid_->DeselectItem(fixed);
  EXPECT_FALSE(fixed->selected);
  EXPECT_EQ(fixed->color, kLow);
  // Null and an object that is not a row are accepted without an exception.
  grid_->SelectItem(nullptr);
  grid_->DeselectItem(platform::box(String(u"text")));
}

TEST_F(TemplatedGridViewTest, PreparationColoursOnlyTheGridsSelectedItem) {
  Show(3);
  grid_->SelectedItem(rows_[1]);
  // Selecting the item may already have coloured the rows; the reset leaves only what preparation
  // does.
  for (auto& r : rows_) r->color = kKept;
  auto fresh = make<controls::GridViewItem>();
  // The selected colour is given only to a row without a container, so the link made by Show has
  // to be removed first.
  rows_[1]->ViewItem(nullptr);
  grid_->PrepareContainerForItemOverride(fresh, rows_[1]);
  // The colour animation switch was never turned on in this test, so the colouring at preparation
  // does not depend on it.
  EXPECT_EQ(rows_[1]->color, kHigh);
  grid_->PrepareContainerForItemOverride(make<controls::GridViewItem>(), rows_[0]);
  EXPECT_EQ(rows_[0]->color, kKept);
  // A row that still has a container keeps its colour.
  rows_[1]->color = kKept;
  grid_->PrepareContainerForItemOverride(make<controls::GridViewItem>(), rows_[1]);
  EXPECT_EQ(rows_[1]->color, kKept);
}

TEST_F(TemplatedGridViewTest, ClearingSetsViewItemToNullWhateverItNames) {
  auto row = make<FakeRow>(u"r");
  auto old_container = make<controls::GridViewItem>();
  auto new_container = make<controls::GridViewItem>();
  grid_->PrepareContainerForItemOverride(old_container, row);
  // The row now belongs to the new container, which makes the clearing of the old one below arrive
  // late.
  grid_->PrepareContainerForItemOverride(new_container, row);
  old_container->DataContext(row);
  grid_->ClearContainerForItemOverride(old_container, row);
  // The link is dropped although it named the other container. TemplatedListView differs here: it
  // keeps a link that names another container.
  EXPECT_FALSE(row->ViewItem());
  // Clearing leaves the container's DataContext in place.
  EXPECT_EQ(old_container->DataContext(), Ref<platform::Object>(row));
}

}  // namespace
}  // namespace templated_rows_test
