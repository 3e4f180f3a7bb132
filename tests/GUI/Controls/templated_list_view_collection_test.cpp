// TemplatedListViewCollection: its change records (sender: the collection),
// the key index with empty and repeated keys, the operations that do
// nothing, a row's request to be shown anew, disposal, and a list view fed
// by it restyling a row.
#include <gtest/gtest.h>

#include <vector>

#include "GUI/Controls/templated_list_view.h"
#include "GUI/Controls/templated_list_view_collection.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/Controls/fake_row.h"

namespace templated_rows_test {
namespace {

using GUI::TemplatedListViewCollection;
using platform::CollectionChange;

// The fixture turns each VectorChanged event into a kind and index pair, so a test can compare a
// whole sequence of events at once. Rows mostly enter through Add, which hands the row back so
// that the test can later raise its StyleChanged or check its identity. Tests that care about one
// later step clear the record first. Positions in the list and lookups by key are checked apart,
// because the two disagree once keys repeat or are empty.
struct Change {
  CollectionChange kind;
  std::uint32_t index;
  // Memberwise equality lets EXPECT_EQ compare whole vectors, so kind, index and order must all
  // match.
  bool operator==(const Change&) const = default;
};
constexpr auto kInserted = CollectionChange::ItemInserted;
constexpr auto kRemoved = CollectionChange::ItemRemoved;
constexpr auto kReset = CollectionChange::Reset;

class TemplatedListViewCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Subscribed before any row is added, so even the first Append is on record.
    rows_->VectorChanged.add([this](const Ref<platform::Object>& sender, platform::VectorChangedEventArgs e) {
      EXPECT_EQ(sender.get(), static_cast<platform::Object*>(rows_.get()));
      changes_.push_back({e.CollectionChange, e.Index});
    });
  }
  Ref<FakeRow> Add(const char16_t* key) {
    auto row = make<FakeRow>(key);
    rows_->Append(row);
    return row;
  }
  std::vector<Ref<platform::Object>> Listed() const {
    return std::vector<Ref<platform::Object>>(rows_->begin(), rows_->end());
  }

  Ref<TemplatedListViewCollection> rows_ = make<TemplatedListViewCollection>();
  std::vector<Change> changes_;
};

TEST_F(TemplatedListViewCollectionTest, AppendIsReportedAndFoundByKey) {
  Add(u"a");
  auto b = Add(u"b");
  EXPECT_EQ(changes_, (std::vector<Change>{{kInserted, 0}, {kInserted, 1}}));
  EXPECT_TRUE(rows_->Contains(u"b"));
  EXPECT_EQ(rows_->Find(u"b"), Ref<platform::Object>(b));
  // Starts at 9, an index no row here has, so reading 1 afterwards proves that the call wrote it.
  std::uint32_t at = 9;
  EXPECT_TRUE(rows_->IndexOf(String(u"b"), &at));
  EXPECT_EQ(at, 1u);
  EXPECT_EQ(rows_->Size(), 2u);
  EXPECT_EQ(rows_->GetView().size(), 2u);
  EXPECT_FALSE(rows_->Find(u"c"));
  EXPECT_FALSE(rows_->IndexOf(String(u"c"), &at));
  // Nothing that is not a row gets in.
  rows_->Append(nullptr);
  rows_->Append(platform::box(String(u"text")));
  // Index 0 is in range, so only the type of the value can be the reason for the refusal.
  rows_->InsertAt(0, platform::box(3));
  EXPECT_EQ(rows_->Size(), 2u);
  EXPECT_EQ(changes_.size(), 2u);
  // With two rows the valid indexes are 0 and 1, which makes 2 the first bad one for reading and
  // removing. Inserting is tried at 5, clear of the end position.
  EXPECT_THROW(rows_->GetAt(2), platform::OutOfBoundsException);
  EXPECT_THROW(rows_->RemoveAt(2), platform::OutOfBoundsException);
  EXPECT_THROW(rows_->InsertAt(5, make<FakeRow>(u"x")), platform::OutOfBoundsException);
}

TEST_F(TemplatedListViewCollectionTest, RepeatedKeysFindAndRemoveTheLastAdded) {
  auto first = Add(u"k");
  auto second = Add(u"k");
  EXPECT_EQ(rows_->Find(u"k"), Ref<platform::Object>(second));
  changes_.clear();
  rows_->Remove(u"k");
  EXPECT_EQ(changes_, (std::vector<Change>{{kRemoved, 1}}));
  // The first row is still listed under this key, yet the lookup does not fall back to it:
  // removing the indexed row removes the key.
  EXPECT_FALSE(rows_->Contains(u"k"));
  EXPECT_EQ(Listed(), (std::vector<Ref<platform::Object>>{first}));
  rows_->Remove(u"k");  // no longer indexed: nothing
  EXPECT_EQ(changes_.size(), 1u);
}

TEST_F(TemplatedListViewCollectionTest, RemovingAnUnindexedRowKeepsTheIndexedOne) {
  auto first = Add(u"k");
  auto second = Add(u"k");
  rows_->RemoveAt(0);  // the first row: the key maps to the second
  EXPECT_EQ(rows_->Find(u"k"), Ref<platform::Object>(second));
  std::uint32_t at = 9;
  EXPECT_TRUE(rows_->IndexOf(String(u"k"), &at));
  // The index found follows the list: the second row moved from 1 to 0 when the first went.
  EXPECT_EQ(at, 0u);
  // Now the row leaving is the one the key maps to, so the key goes with it.
  rows_->RemoveAt(0);
  EXPECT_FALSE(rows_->Contains(u"k"));
  (void)first;
}

TEST_F(TemplatedListViewCollectionTest, SetAtAndRemoveAtEndDoNothingAndClearResetsOnce) {
  auto a = Add(u"a");
  Add(u"b");
  changes_.clear();
  // Both the index and the row are valid, so the call is ignored for what it is, not for bad
  // arguments.
  rows_->SetAt(0, make<FakeRow>(u"z"));
  rows_->RemoveAtEnd();
  EXPECT_TRUE(changes_.empty());
  EXPECT_EQ(rows_->Size(), 2u);
  EXPECT_EQ(rows_->GetAt(0), Ref<platform::Object>(a));
  rows_->Clear();
  // Two rows go but one Reset is reported, not a removal for each.
  EXPECT_EQ(changes_, (std::vector<Change>{{kReset, 0}}));
  EXPECT_EQ(rows_->Size(), 0u);
  EXPECT_FALSE(rows_->Contains(u"a"));
  EXPECT_FALSE(rows_->Contains(u"b"));
}

TEST_F(TemplatedListViewCollectionTest, StyleChangedTakesTheRowOutAndBackEachTime) {
  Add(u"a");
  auto b = Add(u"b");
  Add(u"c");
  changes_.clear();
  b->RaiseStyleChanged();
  b->RaiseStyleChanged();
  EXPECT_EQ(changes_, (std::vector<Change>{{kRemoved, 1}, {kInserted, 1}, {kRemoved, 1}, {kInserted, 1}}));
  // Taking the row out and back must leave a single subscription; a second handler would double
  // the records of the next raise.
  EXPECT_EQ(b->StyleChanged.size(), 1u);
  EXPECT_EQ(rows_->GetAt(1), Ref<platform::Object>(b));
  EXPECT_EQ(rows_->Find(u"b"), Ref<platform::Object>(b));
}

TEST_F(TemplatedListViewCollectionTest, ARemovedRowOnlyLosesItsHandler) {
  auto a = Add(u"a");
  Add(u"b");
  rows_->Remove(u"a");
  changes_.clear();
  // The test holds its own reference, so the row can still raise after removal. Afterwards no
  // handler is left and the list is as it was.
  a->RaiseStyleChanged();
  EXPECT_TRUE(changes_.empty());
  EXPECT_TRUE(a->StyleChanged.empty());
  EXPECT_EQ(rows_->Size(), 1u);
}

TEST_F(TemplatedListViewCollectionTest, RowsWithEmptyOrRepeatedKeysAreRestyledInTheirOwnPlace) {
  auto history = Add(u"");
  auto first = Add(u"k");
  auto second = Add(u"k");
  changes_.clear();
  history->RaiseStyleChanged();
  first->RaiseStyleChanged();
  // The row itself must be located, not its key: looking up "k" for the first row would find the
  // second and report index 2 instead of 1.
  EXPECT_EQ(changes_, (std::vector<Change>{{kRemoved, 0}, {kInserted, 0}, {kRemoved, 1}, {kInserted, 1}}));
  EXPECT_EQ(Listed(), (std::vector<Ref<platform::Object>>{history, first, second}));
  // Showing a row anew does not change what its key finds.
  EXPECT_EQ(rows_->Find(u"k"), Ref<platform::Object>(second));
  std::uint32_t at = 0;
  // The row with the empty key is listed at 0, but an empty key is never found.
  EXPECT_FALSE(rows_->IndexOf(String(u""), &at));
}

TEST_F(TemplatedListViewCollectionTest, DirectChangesOfTheItemsAreReportedButNotIndexed) {
  auto a = Add(u"a");
  changes_.clear();
  // Goes past the collection's own Append, so the event still arrives, with the collection as
  // sender, but no key is entered.
  rows_->Items()->Append(make<FakeRow>(u"b"));
  EXPECT_EQ(changes_, (std::vector<Change>{{kInserted, 1}}));
  EXPECT_FALSE(rows_->Contains(u"b"));
  (void)a;
}

TEST_F(TemplatedListViewCollectionTest, DisposalRefusesLaterCallsAndDropsHandlers) {
  auto a = Add(u"a");
  auto keep = rows_;
  rows_->Dispose();
  // The fixture's own handler is dropped too, so nothing is recorded from here on.
  EXPECT_TRUE(rows_->VectorChanged.empty());
  EXPECT_THROW(rows_->Size(), platform::ObjectDisposedException);
  EXPECT_THROW(rows_->Append(make<FakeRow>(u"b")), platform::ObjectDisposedException);
  EXPECT_THROW(rows_->Contains(u"a"), platform::ObjectDisposedException);
  EXPECT_THROW(rows_->Clear(), platform::ObjectDisposedException);
  a->RaiseStyleChanged();  // nothing to show it in any more
  EXPECT_TRUE(a->StyleChanged.empty());
}

TEST_F(TemplatedListViewCollectionTest, AGoneCollectionIgnoresItsRows) {
  auto a = Add(u"a");
  // Releases the fixture's reference while the row lives on. Getting past the raise without a
  // crash is the whole check.
  rows_ = nullptr;
  a->RaiseStyleChanged();
  SUCCEED();
}

TEST_F(TemplatedListViewCollectionTest, AListFedByTheCollectionGivesARestyledRowItsNewStyle) {
  xaml::testing::XamlTestDriver driver;
  driver.SetWindowSize(300, 300);
  auto list = make<GUI::TemplatedListView>();
  auto plain = RowStyle(20);
  auto bold = RowStyle(30);
  list->AddStyle(u"Plain", plain);
  list->AddStyle(u"Bold", bold);
  auto a = make<FakeRow>(u"a", u"Plain");
  auto b = make<FakeRow>(u"b", u"Plain");
  rows_->Append(a);
  rows_->Append(b);
  // The rows are already in the collection, so the list has to take up existing content here; only
  // the later restyling reaches it through change events.
  list->ItemsSource(rows_);
  driver.SetContent(list);
  driver.RunIdle();
  ASSERT_TRUE(b->ViewItem());
  EXPECT_EQ(b->ViewItem()->Style(), plain);
  // Changing the field alone tells nobody. The raise makes the collection take the row out and
  // back, and the list then looks up the style by its new name.
  b->style = u"Bold";
  b->RaiseStyleChanged();
  driver.RunIdle();
  ASSERT_TRUE(b->ViewItem());
  EXPECT_EQ(b->ViewItem()->Style(), bold);
  // The row kept its place, so the container at index 1 must be the one the row now holds.
  EXPECT_EQ(list->ContainerFromIndex(1), Ref<xaml::DependencyObject>(b->ViewItem()));
  EXPECT_TRUE(list->ContainsItem(b));
}

}  // namespace
}  // namespace templated_rows_test
