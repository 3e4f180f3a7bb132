// A ListView realises only the rows in and near its viewport: a 5,000-row
// list makes containers for about a screenful, scrolling realises the new
// rows with their template content and drops the far ones, while the extent,
// selection and the container lookups stay right.
#include <gtest/gtest.h>

#include <string>

#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace platform::xaml::controls {
namespace {

using platform::xaml::testing::XamlTestDriver;

Ref<Object> Label(int i) { return box(String::FromUtf8("Row " + std::to_string(i))); }

// The text a row's template made, or "".
std::string RowText(const Ref<DependencyObject>& row) {
  auto e = as<UIElement>(row);
  for (int depth = 0; e && depth < 16; ++depth) {
    if (auto t = as<TextBlock>(e)) return t->Text().ToUtf8();
    e = e->VisualChildCount() > 0 ? e->VisualChild(0) : nullptr;
  }
  return {};
}

class ListVirtualizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.SetWindowSize(400, 600);
    items_ = make<ObservableVector<Ref<Object>>>();
    for (int i = 0; i < 5000; ++i) items_->Append(Label(i));
    list_ = make<ListView>();
    int* made = &templates_made_;
    list_->ItemTemplate(make<DataTemplate>([made] {
      ++*made;
      auto t = make<TextBlock>();
      t->SetBinding(TextBlock::TextProperty(), make<data::Binding>());
      return Ref<UIElement>(t);
    }));
    list_->ItemsSource(items_);
    driver_.SetContent(list_);
    driver_.RunIdle();
    panel_ = as<ItemsStackPanel>(list_->ItemsPanelRoot());
    host_ = list_->ScrollHost();
  }
  double RowHeight() const { return as<UIElement>(list_->ContainerFromIndex(0))->RenderSize().Height; }

  XamlTestDriver driver_;
  Ref<ObservableVector<Ref<Object>>> items_;
  Ref<ListView> list_;
  Ref<ItemsStackPanel> panel_;
  Ref<ScrollViewer> host_;
  int templates_made_ = 0;
};

TEST_F(ListVirtualizationTest, RealisesAboutAScreenfulAndTheExtentCountsEveryRow) {
  ASSERT_TRUE(panel_);
  ASSERT_TRUE(host_);
  ASSERT_TRUE(list_->ContainerFromIndex(0));
  const double h = RowHeight();
  ASSERT_GT(h, 10);
  const double screenful = 600 / h;
  // The viewport and one viewport below it (none above the first row).
  EXPECT_GE(panel_->RealizedCount(), static_cast<std::uint32_t>(screenful));
  EXPECT_LE(panel_->RealizedCount(), static_cast<std::uint32_t>(3 * screenful + 2));
  EXPECT_EQ(panel_->Children()->Size(), panel_->RealizedCount());
  EXPECT_LT(templates_made_, 500);  // a small part of the 5,000 rows
  EXPECT_EQ(list_->ItemCount(), 5000u);
  EXPECT_FALSE(list_->ContainerFromIndex(4000));
  EXPECT_NEAR(host_->ExtentHeight(), 5000 * h, 1);
  EXPECT_NEAR(host_->ScrollableHeight(), 5000 * h - host_->ViewportHeight(), 1);
  EXPECT_EQ(RowText(list_->ContainerFromIndex(3)), "Row 3");
}

TEST_F(ListVirtualizationTest, ScrollingRealisesNewRowsWithTheirTemplateAndDropsFarOnes) {
  const double h = RowHeight();
  auto first = as<UIElement>(list_->ContainerFromIndex(0));
  host_->ScrollToVerticalOffset(2500 * h);
  driver_.RunIdle();
  auto row = as<ListViewItem>(list_->ContainerFromIndex(2505));
  ASSERT_TRUE(row);
  EXPECT_EQ(RowText(row), "Row 2505");
  EXPECT_NEAR(row->TransformToVisual(host_)->TransformPoint({0, 0}).Y, 5 * h, 0.5);
  EXPECT_FALSE(list_->ContainerFromIndex(0));
  EXPECT_FALSE(first->VisualParent());
  EXPECT_LE(panel_->RealizedCount(), static_cast<std::uint32_t>(3 * 600 / h + 2));
  EXPECT_EQ(list_->IndexFromContainer(row), 2505);
  EXPECT_EQ(list_->ItemFromContainer(row)->ToString(), u"Row 2505");
  // Small steps keep the rows already made.
  host_->ScrollToVerticalOffset(2500 * h + 48);
  driver_.RunIdle();
  EXPECT_EQ(list_->ContainerFromIndex(2505), Ref<DependencyObject>(row));
  // Back to the top: the first rows come again.
  host_->ScrollToVerticalOffset(0);
  driver_.RunIdle();
  EXPECT_EQ(RowText(list_->ContainerFromIndex(0)), "Row 0");
  EXPECT_FALSE(list_->ContainerFromIndex(2505));
}

TEST_F(ListVirtualizationTest, SelectionContainerLookupAndScrollIntoViewOfRealisedAndFarRows) {
  const double h = RowHeight();
  host_->ScrollToVerticalOffset(1000 * h);
  driver_.RunIdle();
  auto row = as<ListViewItem>(list_->ContainerFromItem(Label(1003)));
  ASSERT_TRUE(row);
  driver_.Tap(row);
  EXPECT_EQ(list_->SelectedIndex(), 1003);
  EXPECT_TRUE(row->IsSelected());
  EXPECT_EQ(list_->IndexFromContainer(row), 1003);
  // A selected row made again after it left the view shows as selected.
  host_->ScrollToVerticalOffset(0);
  driver_.RunIdle();
  EXPECT_FALSE(list_->ContainerFromItem(Label(1003)));
  list_->ScrollIntoView(Label(1003));
  driver_.RunIdle();
  auto again = as<ListViewItem>(list_->ContainerFromItem(Label(1003)));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->IsSelected());
  const double top = again->TransformToVisual(host_)->TransformPoint({0, 0}).Y;
  EXPECT_GE(top, -0.5);
  EXPECT_LE(top + h, host_->ViewportHeight() + 0.5);
  // Selecting a row out of view selects its item; its row shows it later.
  list_->SelectedIndex(4999);
  EXPECT_EQ(list_->SelectedItem()->ToString(), u"Row 4999");
  list_->ScrollIntoView(Label(4999));
  driver_.RunIdle();
  auto last = as<ListViewItem>(list_->ContainerFromIndex(4999));
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->IsSelected());
  EXPECT_NEAR(host_->VerticalOffset(), host_->ScrollableHeight(), 0.5);
}

TEST_F(ListVirtualizationTest, ItemChangesKeepTheRealisedRowsInOrder) {
  const double h = RowHeight();
  host_->ScrollToVerticalOffset(100 * h);
  driver_.RunIdle();
  auto row = list_->ContainerFromIndex(105);
  ASSERT_TRUE(row);
  items_->InsertAt(0, Label(-1));   // above the view
  items_->InsertAt(106, Label(-2)); // inside it
  items_->RemoveAt(50);             // above again
  driver_.RunIdle();
  EXPECT_EQ(list_->ItemCount(), 5001u);
  // Row 105 went to 106 (+1), 107 (the new row at 106 before it), 106 (-1).
  EXPECT_EQ(list_->ContainerFromIndex(106), row);
  EXPECT_EQ(RowText(list_->ContainerFromIndex(106)), "Row 105");
  EXPECT_EQ(RowText(list_->ContainerFromIndex(105)), "Row -2");
  // Children are the realised rows in item order.
  const std::uint32_t first = panel_->FirstRealized();
  for (std::uint32_t i = 0; i < panel_->Children()->Size(); ++i) {
    EXPECT_EQ(list_->IndexFromContainer(panel_->Children()->GetAt(i)), static_cast<std::int32_t>(first + i));
  }
  items_->Clear();
  driver_.RunIdle();
  EXPECT_EQ(panel_->RealizedCount(), 0u);
  EXPECT_EQ(host_->ExtentHeight(), 0);
}

TEST_F(ListVirtualizationTest, RowOffsetsFollowInsertionsRemovalsAndAppends) {
  const double h = RowHeight();
  host_->ScrollToVerticalOffset(2000 * h);
  driver_.RunIdle();
  // Rows above the view with no height yet, rows inside it, rows at the
  // end, and the last row taken away again.
  items_->InsertAt(10, Label(-1));
  items_->InsertAt(2003, Label(-2));
  items_->RemoveAt(20);
  items_->Append(Label(-3));
  items_->Append(Label(-4));
  items_->RemoveAt(items_->Size() - 1);
  driver_.RunIdle();
  host_->ScrollToVerticalOffset(host_->ScrollableHeight());
  driver_.RunIdle();
  items_->Append(Label(-5));
  items_->RemoveAt(items_->Size() - 1);
  items_->Append(Label(-6));
  driver_.RunIdle();
  const std::uint32_t n = list_->ItemCount();
  ASSERT_EQ(n, 5003u);
  // Every row is one row's height below the one before it, and the panel's
  // extent ends where the last row does.
  for (std::uint32_t i : {0u, 9u, 10u, 11u, 20u, 2003u, 4999u, n - 1}) {
    EXPECT_NEAR(panel_->OffsetOfIndex(i), i * h, 1e-6) << i;
  }
  EXPECT_NEAR(panel_->OffsetOfIndex(n), n * h, 1e-6);
  EXPECT_NEAR(host_->ExtentHeight(), n * h, 1e-6);
  // The realised rows sit at their offsets, the new last row among them.
  ASSERT_GT(panel_->RealizedCount(), 0u);
  EXPECT_EQ(panel_->FirstRealized() + panel_->RealizedCount(), n);
  EXPECT_EQ(RowText(list_->ContainerFromIndex(static_cast<std::int32_t>(n - 1))), "Row -6");
  for (std::uint32_t i = 0; i < panel_->Children()->Size(); ++i) {
    const auto row = panel_->Children()->GetAt(i);
    EXPECT_NEAR(row->TransformToVisual(panel_)->TransformPoint({0, 0}).Y,
                panel_->OffsetOfIndex(panel_->FirstRealized() + i), 1e-6);
  }
}

}  // namespace
}  // namespace platform::xaml::controls
