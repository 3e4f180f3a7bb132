// The row collection: each operation against the exact change records the
// list receives (change, position, sender), the key index, the failures it
// swallows and disposal.
#include "GUI/contactlist/contacts_collection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/GUI/Controls/fake_row.h"

namespace {

using GUI::ContactsCollection;
using platform::CollectionChange;
using platform::make;
using platform::Ref;
using platform::String;
using templated_rows_test::FakeRow;

// The defaulted comparison lets a test match the whole list of records at once, so an extra,
// missing or reordered notice fails it.
struct Record {
  CollectionChange change;
  std::uint32_t index;
  bool operator==(const Record&) const = default;
};

// A row whose key read fails once armed.
class FailingKeyRow : public FakeRow {
 public:
  using FakeRow::FakeRow;
  // Starts unarmed because the collection reads the key while appending. A test arms it only once
  // the row is inside.
  String GetKey() override {
    if (armed) throw platform::InvalidArgumentException();
    return FakeRow::GetKey();
  }
  bool armed = false;
};

// The members are public because the table's lambdas reach them through a ContactsCollectionTest
// reference, and C++ refuses a derived test protected access through a base reference.
class ContactsCollectionTest : public ::testing::Test {
 public:
  // Makes a new collection but does not empty records or made. The table test calls it again for
  // every case and relies on Fill to clear the records.
  void SetUp() override {
    rows = make<ContactsCollection>();
    rows->VectorChanged.add([this](const Ref<platform::Object>& sender, const platform::VectorChangedEventArgs& e) {
      EXPECT_EQ(sender.get(), static_cast<platform::Object*>(rows.get()));
      records.push_back({e.CollectionChange, e.Index});
    });
  }
  // Rows are kept in the order they were made, so after one Fill of a, b, c, d made[3] is d. Tests
  // use this to compare row identity and not just keys.
  Ref<FakeRow> Row(const char16_t* key) {
    auto row = make<FakeRow>(key);
    made.push_back(row);
    return row;
  }
  // Fills with rows of the given keys and forgets their records.
  void Fill(std::initializer_list<const char16_t*> keys) {
    for (auto key : keys) rows->Append(Row(key));
    records.clear();
  }
  // Walks the rows themselves and asks each for its key, so it checks the real order independently
  // of the key index.
  std::vector<std::u16string> Keys() const {
    std::vector<std::u16string> keys;
    for (const auto& item : *rows) keys.emplace_back(GUI::AsTemplatedRow(item)->GetKey().Str());
    return keys;
  }

  Ref<ContactsCollection> rows;
  std::vector<Record> records;
  std::vector<Ref<FakeRow>> made;
};

using KeyList = std::vector<std::u16string>;
constexpr auto kInserted = CollectionChange::ItemInserted;
constexpr auto kRemoved = CollectionChange::ItemRemoved;
constexpr auto kReset = CollectionChange::Reset;

struct EdgeCase {
  const char* name;
  std::function<void(ContactsCollectionTest&)> act;
  KeyList keys;
  std::vector<Record> records;
};

TEST_F(ContactsCollectionTest, EdgeCasesGiveOneExactRecordOrNone) {
  // Every case starts from a and b. Bad positions, present keys, nulls and non-rows are swallowed:
  // position 2 is valid for an insert but not for a removal, and 3 is valid for neither. Copying
  // the collection onto itself leaves it empty after one Reset, since the target is emptied before
  // the source is read.
  const std::vector<EdgeCase> cases = {
      {"append to n rows", [](auto& t) { t.rows->Append(t.Row(u"c")); }, {u"a", u"b", u"c"}, {{kInserted, 2}}},
      {"append a present key", [](auto& t) { t.rows->Append(t.Row(u"a")); }, {u"a", u"b"}, {}},
      {"append null", [](auto& t) { t.rows->Append(nullptr); }, {u"a", u"b"}, {}},
      {"append a non-row", [](auto& t) { t.rows->Append(make<platform::Object>()); }, {u"a", u"b"}, {}},
      {"append the empty key", [](auto& t) { t.rows->Append(t.Row(u"")); }, {u"a", u"b", u""}, {{kInserted, 2}}},
      {"insert at Size", [](auto& t) { t.rows->InsertAt(2, t.Row(u"c")); }, {u"a", u"b", u"c"}, {{kInserted, 2}}},
      {"insert at 0", [](auto& t) { t.rows->InsertAt(0, t.Row(u"c")); }, {u"c", u"a", u"b"}, {{kInserted, 0}}},
      {"insert at Size + 1", [](auto& t) { t.rows->InsertAt(3, t.Row(u"c")); }, {u"a", u"b"}, {}},
      {"insert a present key", [](auto& t) { t.rows->InsertAt(0, t.Row(u"b")); }, {u"a", u"b"}, {}},
      {"insert a non-row", [](auto& t) { t.rows->InsertAt(0, make<platform::Object>()); }, {u"a", u"b"}, {}},
      {"remove at 1", [](auto& t) { t.rows->RemoveAt(1); }, {u"a"}, {{kRemoved, 1}}},
      {"remove at Size", [](auto& t) { t.rows->RemoveAt(2); }, {u"a", u"b"}, {}},
      {"remove key", [](auto& t) { t.rows->Remove(u"a"); }, {u"b"}, {{kRemoved, 0}}},
      {"remove unknown key", [](auto& t) { t.rows->Remove(u"z"); }, {u"a", u"b"}, {}},
      {"remove empty key", [](auto& t) { t.rows->Remove(u""); }, {u"a", u"b"}, {}},
      {"clear", [](auto& t) { t.rows->Clear(); }, {}, {{kReset, 0}}},
      {"set at", [](auto& t) { t.rows->SetAt(0, t.Row(u"c")); }, {u"a", u"b"}, {}},
      {"remove at end", [](auto& t) { t.rows->RemoveAtEnd(); }, {u"a", u"b"}, {}},
      {"copy null", [](auto& t) { t.rows->CopyFrom(nullptr); }, {u"a", u"b"}, {}},
      {"copy itself", [](auto& t) { t.rows->CopyFrom(t.rows); }, {}, {{kReset, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run this once. Calling it again gives each case its own
    // collection, so no case sees what the one before it did.
    SetUp();
    Fill({u"a", u"b"});
    c.act(*this);
    EXPECT_EQ(Keys(), c.keys);
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(rows->Size(), c.keys.size());
  }
}

TEST_F(ContactsCollectionTest, AppendReportsBeforeTheKeyIsIndexed) {
  Fill({u"a"});
  // Starts true so that the test also fails if the handler is never called.
  bool indexed_when_raised = true;
  rows->VectorChanged.add([&](const Ref<platform::Object>&, const platform::VectorChangedEventArgs&) {
    // Runs inside Append, when the row is already in the list but its key is not yet in the index.
    // A listener must therefore not look up a new row by key.
    indexed_when_raised = rows->Contains(u"b");
  });
  rows->Append(Row(u"b"));
  EXPECT_FALSE(indexed_when_raised);
  EXPECT_TRUE(rows->Contains(u"b"));
}

TEST_F(ContactsCollectionTest, ClearOfAnEmptyCollectionStillResets) {
  rows->Clear();
  EXPECT_EQ(records, (std::vector<Record>{{kReset, 0}}));
}

TEST_F(ContactsCollectionTest, LookupsByKey) {
  Fill({u"a", u"", u"b"});
  // 99 is no valid position here, so a lookup that reports success without writing the index is
  // caught.
  std::uint32_t at = 99;
  EXPECT_TRUE(rows->IndexOf(u"b", &at));
  EXPECT_EQ(at, 2u);
  // The key is present, but without a place for the index the lookup reports failure instead of
  // writing through null.
  EXPECT_FALSE(rows->IndexOf(u"b", nullptr));
  EXPECT_FALSE(rows->IndexOf(u"", &at));
  EXPECT_FALSE(rows->IndexOf(u"z", &at));
  EXPECT_EQ(rows->Find(u""), nullptr);
  EXPECT_TRUE(rows->Contains(u""));
  EXPECT_EQ(rows->Find(u"a"), made[0]);
  EXPECT_FALSE(rows->Contains(u"A"));  // ordinal
  EXPECT_TRUE(rows->IndexOf(Ref<platform::Object>(made[1]), &at));
  EXPECT_EQ(at, 1u);
  // Reading past the end throws, unlike InsertAt and RemoveAt, which swallow a bad position.
  EXPECT_THROW(rows->GetAt(3), platform::OutOfBoundsException);
  EXPECT_EQ(rows->GetView().size(), 3u);
}

TEST_F(ContactsCollectionTest, CopyFromGivesOneResetAndKeepsOrder) {
  Fill({u"1", u"2", u"3", u"4", u"5"});
  auto other = make<ContactsCollection>();
  for (auto key : {u"x", u"y", u"z"}) other->Append(Row(key));
  rows->CopyFrom(other);
  EXPECT_EQ(Keys(), (KeyList{u"x", u"y", u"z"}));
  EXPECT_EQ(records, (std::vector<Record>{{kReset, 0}}));
  EXPECT_FALSE(rows->Contains(u"1"));
  // The copy shares the source's row objects and does not clone them, so both collections find the
  // same y.
  EXPECT_EQ(rows->Find(u"y"), other->Find(u"y"));
}

TEST_F(ContactsCollectionTest, InsertRangeAdvancesPastASkippedDuplicate) {
  Fill({u"old1", u"B"});
  auto a = Row(u"A"), b = Row(u"B"), c = Row(u"C");
  std::vector<Ref<platform::Object>> range{a, b, c};
  // Starting at 1, A goes in at 1, B is skipped because its key is present, and the position still
  // moves on, so C goes in at 3. Without that step C would land at 2, ahead of the old B.
  rows->InsertRange(1, range.cbegin(), range.cend());
  EXPECT_EQ(Keys(), (KeyList{u"old1", u"A", u"B", u"C"}));
  EXPECT_EQ(records, (std::vector<Record>{{kInserted, 1}, {kInserted, 3}}));
  EXPECT_NE(rows->Find(u"B"), Ref<platform::Object>(b));
}

TEST_F(ContactsCollectionTest, RemoveRangeRemovesByKey) {
  Fill({u"a", u"b", u"c", u"d"});
  // Matching is by key and in the given order: d goes from 3, then b from 1. The plain object and
  // the unknown zz are passed over without a record and do not stop the rest.
  std::vector<Ref<platform::Object>> range{made[3], made[1], make<platform::Object>(), Row(u"zz")};
  rows->RemoveRange(range.cbegin(), range.cend());
  EXPECT_EQ(Keys(), (KeyList{u"a", u"c"}));
  EXPECT_EQ(records, (std::vector<Record>{{kRemoved, 3}, {kRemoved, 1}}));
}

// The flag was once left set when a removal failed half way: every later
// Append then went unreported.
TEST_F(ContactsCollectionTest, AFailureInsideRemoveAtDoesNotSilenceTheNextAppend) {
  auto failing = make<FailingKeyRow>(u"f");
  rows->Append(failing);
  records.clear();
  failing->armed = true;
  rows->RemoveAt(0);           // fails reading the key: nothing removed, nothing reported
  rows->RemoveAt(7);           // out of range
  rows->InsertAt(9, Row(u"x"));  // beyond the end
  EXPECT_EQ(rows->Size(), 1u);
  EXPECT_TRUE(records.empty());
  rows->Append(Row(u"n"));
  // Position 1, because the failing row is still at 0.
  EXPECT_EQ(records, (std::vector<Record>{{kInserted, 1}}));
  rows->Remove(u"n");
  EXPECT_EQ(records.back(), (Record{kRemoved, 1}));
}

TEST_F(ContactsCollectionTest, DisposeOnceThenBindingCallsFail) {
  Fill({u"a"});
  rows->Dispose();
  rows->Dispose();
  EXPECT_TRUE(rows->IsDisposed());
  // Reads throw once the collection is disposed, while the changing calls and the key lookup below
  // fail quietly and raise no records.
  EXPECT_THROW(rows->Size(), platform::ObjectDisposedException);
  EXPECT_THROW(rows->GetAt(0), platform::ObjectDisposedException);
  EXPECT_THROW(rows->Contains(u"a"), platform::ObjectDisposedException);
  rows->Append(Row(u"b"));  // swallowed
  rows->Remove(u"a");
  std::uint32_t at = 0;
  EXPECT_FALSE(rows->IndexOf(u"a", &at));
  EXPECT_TRUE(records.empty());
}

TEST_F(ContactsCollectionTest, TheRowVectorDoesNotKeepTheCollectionAlive) {
  // The vector can outlive its collection in a caller's hands. The collection listens to it, so
  // that handler must not hold the collection strongly, or the two would keep each other alive.
  auto vector = rows->GetRows();
  platform::WeakRef<ContactsCollection> weak(rows);
  rows = nullptr;
  EXPECT_FALSE(weak.Resolve());
  vector->Append(make<FakeRow>(u"late"));  // no one left to hear it
}

}  // namespace
