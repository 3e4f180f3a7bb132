// Item containers as a derived list sees them: while a container is
// prepared its index is already known, and clearing hands over the item the
// container was prepared for, on every path that drops a container (items
// removed, replaced or reset, rows scrolled out of view), with the default
// panel and with one that gives every item a container.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/xaml/controls/items.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace platform::xaml::controls {
namespace item_containers_test {
namespace {

std::string Text(const Ref<Object>& item) { return item ? item->ToString().ToUtf8() : std::string("null"); }

// Records (item, index) of every preparation and the item of every clear.
class RecordingList : public ListView {
 public:
  std::vector<std::pair<std::string, std::int32_t>> prepared;
  std::vector<std::string> cleared;

 protected:
  void PrepareContainerForItemOverride(const Ref<DependencyObject>& element, const Ref<Object>& item) override {
    ListView::PrepareContainerForItemOverride(element, item);
    prepared.emplace_back(Text(item), IndexFromContainer(element));
  }
  void ClearContainerForItemOverride(const Ref<DependencyObject>& element, const Ref<Object>& item) override {
    ListView::ClearContainerForItemOverride(element, item);
    cleared.push_back(Text(item));
  }
};

Ref<Object> Label(int i) { return box(String::FromUtf8("r" + std::to_string(i))); }

class ItemContainersTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    driver_.SetWindowSize(200, 100);
    if (GetParam()) {
      list_->ItemsPanel(make<ItemsPanelTemplate>([] { return Ref<UIElement>(make<StackPanel>()); }));
    }
    for (int i = 0; i < 4; ++i) items_->Append(Label(i));
    list_->ItemsSource(items_);
    driver_.SetContent(list_);
    driver_.RunIdle();
    list_->prepared.clear();
    list_->cleared.clear();
  }

  testing::XamlTestDriver driver_;
  Ref<RecordingList> list_ = make<RecordingList>();
  Ref<ObservableVector<Ref<Object>>> items_ = make<ObservableVector<Ref<Object>>>();
};

TEST_P(ItemContainersTest, PreparationKnowsTheIndexAndClearingGetsTheItem) {
  items_->InsertAt(1, Label(9));
  driver_.RunIdle();
  using Prepared = std::vector<std::pair<std::string, std::int32_t>>;
  EXPECT_EQ(list_->prepared, (Prepared{{"r9", 1}}));
  items_->RemoveAt(2);  // r1
  items_->SetAt(0, Label(7));
  driver_.RunIdle();
  EXPECT_EQ(list_->cleared, (std::vector<std::string>{"r1", "r0"}));
  EXPECT_EQ(list_->prepared.back(), (std::pair<std::string, std::int32_t>{"r7", 0}));
  list_->cleared.clear();
  items_->ReplaceAll({Label(5)});
  driver_.RunIdle();
  EXPECT_EQ(list_->cleared.size(), 4u);
  for (const auto& c : list_->cleared) EXPECT_NE(c, "null");
  EXPECT_EQ(list_->prepared.back(), (std::pair<std::string, std::int32_t>{"r5", 0}));
  EXPECT_EQ(list_->IndexFromContainer(list_->ContainerFromIndex(0)), 0);
}

INSTANTIATE_TEST_SUITE_P(Panels, ItemContainersTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "StackPanel" : "ItemsStackPanel"; });

TEST(ItemContainersScrollTest, RowsScrolledOutAreClearedWithTheirItems) {
  testing::XamlTestDriver driver;
  driver.SetWindowSize(200, 100);
  auto list = make<RecordingList>();
  auto items = make<ObservableVector<Ref<Object>>>();
  for (int i = 0; i < 500; ++i) items->Append(Label(i));
  list->ItemsSource(items);
  driver.SetContent(list);
  driver.RunIdle();
  list->cleared.clear();
  list->ScrollHost()->ScrollToVerticalOffset(5000);
  driver.RunIdle();
  ASSERT_FALSE(list->cleared.empty());
  EXPECT_NE(std::find(list->cleared.begin(), list->cleared.end(), "r0"), list->cleared.end());
  for (const auto& c : list->cleared) EXPECT_NE(c, "null");
}

}  // namespace
}  // namespace item_containers_test
}  // namespace platform::xaml::controls
