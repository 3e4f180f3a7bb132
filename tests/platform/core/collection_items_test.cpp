// Vector::Items(): a loop over the items of a held vector, of a vector the
// loop itself made (its handle a temporary), a view read live, and a view
// taken while the vector is being destroyed.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/collections.h"
#include "platform/core/object.h"

namespace {

using platform::Ref;

class Item : public platform::Object {
 public:
  explicit Item(int value) : value(value) {}
  int value;
};

using Items = platform::ObservableVector<Ref<Item>>;

Ref<Items> MakeItems(int count) {
  auto items = platform::make<Items>();
  for (int i = 0; i < count; ++i) items->Append(platform::make<Item>(i + 1));
  return items;
}

TEST(CollectionItemsTest, LoopOverTheItemsOfAHeldSnapshot) {
  const Ref<Items> snapshot = MakeItems(3);
  std::vector<int> seen;
  for (const auto& item : snapshot->Items()) seen.push_back(item->value);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(snapshot->RefCount(), 1);  // the view let go of the vector
}

// The temporary handle dies before the loop's first step: the view holds the
// vector until the loop ends, then lets it go.
TEST(CollectionItemsTest, LoopOverTheItemsOfATemporaryHandleKeepsTheVector) {
  platform::WeakRef<Items> watch;
  std::vector<int> seen;
  for (const auto& item : [&watch] {
         Ref<Items> made = MakeItems(4);
         watch = platform::WeakRef<Items>(made);
         return made;
       }()->Items()) {
    EXPECT_TRUE(watch.Resolve());
    seen.push_back(item->value);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(watch.Resolve());
}

TEST(CollectionItemsTest, TheViewReadsLiveAndACopyIsASnapshot) {
  const Ref<Items> items = MakeItems(2);
  const auto view = items->Items();
  const std::vector<Ref<Item>> copy = items->Items();
  items->Append(platform::make<Item>(3));
  ASSERT_EQ(view.size(), 3u);
  EXPECT_EQ(view.back()->value, 3);
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_TRUE(items->Items() == items->Items().Get());
}

TEST(CollectionItemsTest, AVectorOnTheStackOutlivesItsViews) {
  platform::Vector<int> numbers;
  numbers.Append(7);
  numbers.Append(8);
  int sum = 0;
  for (int n : numbers.Items()) sum += n;
  EXPECT_EQ(sum, 15);
  EXPECT_EQ(numbers.RefCount(), 1);
}

// A view taken by the vector's own destructor must not revive it (a second
// delete would follow).
class SelfReadingVector : public platform::Vector<int> {
 public:
  explicit SelfReadingVector(int* sum) : sum_(sum) {}
  ~SelfReadingVector() override {
    for (int n : Items()) *sum_ += n;
  }

 private:
  int* sum_;
};

TEST(CollectionItemsTest, AViewTakenDuringDestructionDoesNotReviveTheVector) {
  int sum = 0;
  {
    auto numbers = platform::make<SelfReadingVector>(&sum);
    numbers->Append(2);
    numbers->Append(3);
  }
  EXPECT_EQ(sum, 5);
}

}  // namespace
