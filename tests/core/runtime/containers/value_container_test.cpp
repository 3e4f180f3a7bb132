/*
 * Checks the string-keyed value container and the ordered object list through the ways callers use
 * them: storing boxed values, reading them back by key, walking them, dumping them as text and
 * releasing them. Values go in through box and come out through unbox or safe_cast, so type errors
 * appear at the cast and not at the lookup. Both types keep their walking position inside the
 * object: First starts a walk and Next continues it until it returns null. Null also stands for a
 * missing key and for a stored null, which is why the tests check GetCount beside the lookups.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"

using GUI::CObjectsCustomList;
using GUI::CValueContainer;
using GUI::CValueContainerPair;
using platform::box;
using platform::make;
using platform::Object;
using platform::Ref;
using platform::String;

// The reported names are written with a dot between namespace and class, not with the C++ double
// colon, and they are compared exactly.
TEST(ValueContainerTest, RuntimeClassNames) {
  EXPECT_EQ(make<CValueContainer>()->GetRuntimeClassName(), String(u"GUI.CValueContainer"));
  EXPECT_EQ(make<CValueContainerPair>()->GetRuntimeClassName(), String(u"GUI.CValueContainerPair"));
  EXPECT_EQ(make<CObjectsCustomList>()->GetRuntimeClassName(), String(u"GUI.CObjectsCustomList"));
}

// A lookup must not insert, as operator[] on a standard map would. The count is checked after a
// miss on an empty container and again after a miss beside an existing key.
TEST(ValueContainerTest, MissingKeyAnswersNullAndCreatesNothing) {
  auto c = make<CValueContainer>();
  EXPECT_EQ(c->GetValue(u"absent"), nullptr);
  EXPECT_EQ(c->GetCount(), 0u);
  c->SetValue(u"a", box(std::int32_t{1}));
  EXPECT_EQ(c->GetValue(u"b"), nullptr);
  EXPECT_EQ(c->GetCount(), 1u);
}

// The second SetValue replaces the value in place. A container that appended would report a count
// of 2, or go on answering 1 for the key.
TEST(ValueContainerTest, SetTwiceKeepsOneEntryWithTheLastValue) {
  auto c = make<CValueContainer>();
  c->SetValue(u"k", box(std::int32_t{1}));
  c->SetValue(u"k", box(std::int32_t{2}));
  EXPECT_EQ(c->GetCount(), 1u);
  EXPECT_EQ(platform::unbox<std::int32_t>(c->GetValue(u"k")), 2);
}

// A stored null and a stored empty string both read back as null, so GetValue cannot tell them
// from a missing key. The count and the walk still show that the keys exist.
TEST(ValueContainerTest, NullAndEmptyTextKeepTheKey) {
  auto c = make<CValueContainer>();
  c->SetValue(u"null", nullptr);
  c->SetValue(u"empty", box(String()));
  EXPECT_EQ(c->GetCount(), 2u);
  EXPECT_EQ(c->GetValue(u"null"), nullptr);
  EXPECT_EQ(c->GetValue(u"empty"), nullptr);
  int pairs = 0;
  // The loop tests the pair, not its value. A pair holding null is still a non-null pair, so both
  // entries are visited and pairs reaches 2.
  for (auto p = c->First(); p; p = c->Next()) {
    ++pairs;
    EXPECT_EQ(p->Value(), nullptr);
  }
  EXPECT_EQ(pairs, 2);
  // A null value replaced by a real one, and back.
  c->SetValue(u"null", box(true));
  EXPECT_TRUE(platform::unbox<bool>(c->GetValue(u"null")));
  // Storing null over a real value clears the value but does not remove the key, so the count
  // stays at 2.
  c->SetValue(u"null", nullptr);
  EXPECT_EQ(c->GetCount(), 2u);
  EXPECT_EQ(c->GetValue(u"null"), nullptr);
}

// Login and login are two separate entries, and a third spelling finds neither of them.
TEST(ValueContainerTest, KeysAreCaseSensitive) {
  auto c = make<CValueContainer>();
  c->SetValue(u"Login", box(String(u"upper")));
  c->SetValue(u"login", box(String(u"lower")));
  EXPECT_EQ(c->GetCount(), 2u);
  EXPECT_EQ(platform::unbox<String>(c->GetValue(u"Login")), String(u"upper"));
  EXPECT_EQ(platform::unbox<String>(c->GetValue(u"login")), String(u"lower"));
  EXPECT_EQ(c->GetValue(u"LOGIN"), nullptr);
}

// Every kind reads back only as itself; any other kind is an invalid cast,
// null is a null reference.
TEST(ValueContainerTest, KindsNeverConvert) {
  auto c = make<CValueContainer>();
  const platform::Guid g = *platform::Guid::Parse(u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}");
  c->SetValue(u"i32", box(std::int32_t{-5}));
  c->SetValue(u"u32", box(std::uint32_t{5}));
  // 1 << 40 does not fit in 32 bits, so a container that narrowed the number on the way would fail
  // the read below.
  c->SetValue(u"i64", box(std::int64_t{1} << 40));
  c->SetValue(u"bool", box(true));
  c->SetValue(u"double", box(2.5));
  c->SetValue(u"guid", box(g));
  c->SetValue(u"text", box(String(u"hello")));
  EXPECT_EQ(platform::unbox<std::int32_t>(c->GetValue(u"i32")), -5);
  EXPECT_EQ(platform::unbox<std::uint32_t>(c->GetValue(u"u32")), 5u);
  EXPECT_EQ(platform::unbox<std::int64_t>(c->GetValue(u"i64")), std::int64_t{1} << 40);
  EXPECT_TRUE(platform::unbox<bool>(c->GetValue(u"bool")));
  EXPECT_EQ(platform::unbox<double>(c->GetValue(u"double")), 2.5);
  EXPECT_EQ(platform::unbox<platform::Guid>(c->GetValue(u"guid")), g);
  EXPECT_EQ(platform::safe_cast<String>(c->GetValue(u"text")), String(u"hello"));

  // The stored -5 would fit in 64 bits and the stored 5 would fit in a signed 32-bit number, yet
  // both reads throw: the exact type decides, not the range of the value.
  EXPECT_THROW(platform::unbox<std::int64_t>(c->GetValue(u"i32")), platform::InvalidCastException);
  EXPECT_THROW(platform::unbox<std::int32_t>(c->GetValue(u"i64")), platform::InvalidCastException);
  EXPECT_THROW(platform::unbox<std::int32_t>(c->GetValue(u"u32")), platform::InvalidCastException);
  EXPECT_THROW(platform::unbox<bool>(c->GetValue(u"i32")), platform::InvalidCastException);
  EXPECT_THROW(platform::unbox<String>(c->GetValue(u"i32")), platform::InvalidCastException);
  EXPECT_THROW(platform::safe_cast<CValueContainer>(c->GetValue(u"text")), platform::InvalidCastException);
  EXPECT_THROW(platform::safe_cast<CObjectsCustomList>(c->GetValue(u"i32")), platform::InvalidCastException);
  // Unboxing must produce a value, so the null returned for a missing key throws here, unlike the
  // reference casts that follow.
  EXPECT_THROW(platform::unbox<std::int32_t>(c->GetValue(u"absent")), platform::NullReferenceException);
  // Casts to containers and lists let null through.
  EXPECT_EQ(platform::safe_cast<CValueContainer>(c->GetValue(u"absent")), nullptr);
}

// Containers and lists are stored by reference. A change made through the object read back must
// therefore be visible through the original pointer, for both types.
TEST(ValueContainerTest, NestedValuesAreSharedNotCopied) {
  auto outer = make<CValueContainer>();
  auto inner = make<CValueContainer>();
  auto list = make<CObjectsCustomList>();
  outer->SetValue(u"inner", inner);
  outer->SetValue(u"list", list);
  auto got = platform::safe_cast<CValueContainer>(outer->GetValue(u"inner"));
  EXPECT_EQ(got.get(), inner.get());
  got->SetValue(u"x", box(std::int32_t{7}));
  EXPECT_EQ(inner->GetCount(), 1u);
  platform::safe_cast<CObjectsCustomList>(outer->GetValue(u"list"))->Add(box(std::int32_t{1}));
  EXPECT_EQ(list->GetCount(), 1u);
  auto pair = outer->First();
  ASSERT_TRUE(pair);
  // The container holds two entries and the test assumes no order between them, so it looks up
  // whichever key came first and compares object identity.
  Ref<Object> expected = outer->GetValue(pair->Key());
  EXPECT_EQ(pair->Value().get(), expected.get());
}

// Covers the cursor on an empty container, before the first First, during a walk and after its
// end.
TEST(ValueContainerTest, CursorRules) {
  auto c = make<CValueContainer>();
  EXPECT_EQ(c->First(), nullptr);
  EXPECT_EQ(c->Next(), nullptr);
  c->SetValue(u"a", box(std::int32_t{1}));
  c->SetValue(u"b", box(std::int32_t{2}));
  c->SetValue(u"c", box(std::int32_t{3}));
  // Next before any First answers null although entries exist.
  EXPECT_EQ(c->Next(), nullptr);
  // A multiset leaves the visiting order open but still catches a repeat: visiting one key twice
  // would give four elements where three are expected.
  std::multiset<std::u16string> seen;
  for (auto p = c->First(); p; p = c->Next()) seen.insert(p->Key().Str());
  EXPECT_EQ(seen, (std::multiset<std::u16string>{u"a", u"b", u"c"}));
  // At the end Next keeps answering null until First starts again.
  EXPECT_EQ(c->Next(), nullptr);
  EXPECT_EQ(c->Next(), nullptr);
  EXPECT_NE(c->First(), nullptr);
}

// Two totals are needed. A walk that visited one key twice and missed another would still count
// 500 pairs, but it would collect just 499 different values.
TEST(ValueContainerTest, IteratesManyKeysOnceEach) {
  auto c = make<CValueContainer>();
  constexpr int kKeys = 500;
  for (int i = 0; i < kKeys; ++i) c->SetValue(String::FromUtf8("key" + std::to_string(i)), box(std::int32_t{i}));
  std::set<int> values;
  int pairs = 0;
  for (auto p = c->First(); p; p = c->Next()) {
    ++pairs;
    values.insert(platform::unbox<std::int32_t>(p->Value()));
  }
  EXPECT_EQ(pairs, kKeys);
  EXPECT_EQ(values.size(), static_cast<std::size_t>(kKeys));
}

// A key named as text and the same key as a string are one key, in small
// containers (searched in order) and large ones (indexed) alike; a null
// text is the empty key.
TEST(ValueContainerTest, TextAndStringKeysAreOneKey) {
  auto c = make<CValueContainer>();
  std::vector<std::u16string> names;
  // The last character runs from A (65) to h (104), so the 40 names include nameA and namea, which
  // differ in case alone.
  for (int i = 0; i < 40; ++i) names.push_back(u"name" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
  for (int i = 0; i < 40; ++i) {
    // Even numbers are stored by plain text and odd ones by String, so both ways of setting a key
    // are used while the container grows.
    if (i % 2 == 0) {
      c->SetValue(names[i].c_str(), box(std::int32_t{i}));
    } else {
      c->SetValue(String(names[i]), box(std::int32_t{i}));
    }
    // Both forms find every key set so far, below and above the size at
    // which the container starts indexing.
    for (int j = 0; j <= i; ++j) {
      ASSERT_EQ(platform::unbox<std::int32_t>(c->GetValue(names[j].c_str())), j) << i;
      ASSERT_EQ(platform::unbox<std::int32_t>(c->GetValue(String(names[j]))), j) << i;
    }
  }
  // Each overwrite uses the other form than the one that created the key: name 0 was set as text
  // and name 1 as String. The count stays at 40 if both forms meet the same entry.
  c->SetValue(String(names[0]), box(std::int32_t{100}));
  c->SetValue(names[1].c_str(), box(std::int32_t{101}));
  EXPECT_EQ(c->GetCount(), 40u);
  EXPECT_EQ(platform::unbox<std::int32_t>(c->GetValue(names[0].c_str())), 100);
  EXPECT_EQ(platform::unbox<std::int32_t>(c->GetValue(String(names[1]))), 101);
  EXPECT_EQ(c->GetValue(u"nameZZ"), nullptr);

  // The cast selects the text overload with a null pointer. This adds the empty key as entry 41,
  // and both an empty String and empty text then find it.
  c->SetValue(static_cast<const char16_t*>(nullptr), box(std::int32_t{7}));
  EXPECT_EQ(platform::unbox<std::int32_t>(c->GetValue(String())), 7);
  EXPECT_EQ(platform::unbox<std::int32_t>(c->GetValue(u"")), 7);
  EXPECT_EQ(c->GetCount(), 41u);
  int pairs = 0;
  for (auto p = c->First(); p; p = c->Next()) ++pairs;
  EXPECT_EQ(pairs, 41);
}

// Adding keys during an iteration (which may grow the map) must not break
// the cursor: the walk still ends and stays inside the map.
TEST(ValueContainerTest, AddingKeysDuringIterationIsSafe) {
  auto c = make<CValueContainer>();
  for (int i = 0; i < 8; ++i) c->SetValue(String::FromUtf8("seed" + std::to_string(i)), nullptr);
  int steps = 0;
  int added = 0;
  for (auto p = c->First(); p; p = c->Next()) {
    // The limit turns a walk that never ends into a test failure instead of a hang.
    ASSERT_LE(++steps, 2000);
    // Enough new keys at once to make the map grow under the cursor.
    for (int i = 0; i < 100 && added < 1000; ++i) c->SetValue(String::FromUtf8("k" + std::to_string(added++)), nullptr);
  }
  // At 100 new keys a step, the 1000 additions need ten steps. The total of 8 + 1000 is therefore
  // reached only if the walk goes on past the number of seed entries.
  EXPECT_EQ(c->GetCount(), 1008u);
  // How many of the new keys the walk meets is left open, but it may not take more steps than
  // there are entries.
  EXPECT_LE(steps, 1008);
}

// The dump is a fixed header followed by a line for the entry. A string shows its text, while a
// number or a null shows the word object.
TEST(ValueContainerTest, DumpText) {
  auto c = make<CValueContainer>();
  EXPECT_EQ(c->DumpText(), String(u"Container data ============== \n"));
  c->SetValue(u"name", box(String(u"Bob")));
  EXPECT_EQ(c->DumpText(), String(u"Container data ============== \nname : Bob\n"));
  auto d = make<CValueContainer>();
  d->SetValue(u"n", box(std::int32_t{1}));
  EXPECT_EQ(d->DumpText(), String(u"Container data ============== \nn : object\n"));
  d->SetValue(u"n", nullptr);
  EXPECT_EQ(d->DumpText(), String(u"Container data ============== \nn : object\n"));
  // Dump must leave the entries as they were, which the count confirms.
  d->Dump();
  EXPECT_EQ(d->GetCount(), 1u);
}

// A reference count of 2 means the local pointer plus the container's own reference. Dispose gives
// up the container's share exactly once and empties it, so a second call changes nothing.
TEST(ValueContainerTest, DisposeReleasesValuesOnce) {
  auto c = make<CValueContainer>();
  auto inner = make<CValueContainer>();
  c->SetValue(u"inner", inner);
  EXPECT_EQ(inner->RefCount(), 2);
  c->Dispose();
  EXPECT_EQ(inner->RefCount(), 1);
  EXPECT_EQ(c->GetCount(), 0u);
  c->Dispose();
  EXPECT_EQ(c->First(), nullptr);
  {
    // The destructor must release values too: the holder leaves its scope without Dispose, and the
    // count falls back to 1.
    auto holder = make<CValueContainer>();
    holder->SetValue(u"inner", inner);
    EXPECT_EQ(inner->RefCount(), 2);
  }
  EXPECT_EQ(inner->RefCount(), 1);
}

// Null here can mean no walk started, a stored null item or the end. A loop that stops at the
// first null would miss the fourth item, so callers that store nulls need GetCount.
TEST(ObjectsCustomListTest, KeepsOrderAndNullItems) {
  auto l = make<CObjectsCustomList>();
  EXPECT_EQ(l->First(), nullptr);
  EXPECT_EQ(l->Next(), nullptr);
  EXPECT_EQ(l->GetCount(), 0u);
  l->Add(box(std::int32_t{1}));
  l->Add(box(std::int32_t{2}));
  l->Add(nullptr);
  l->Add(box(std::int32_t{4}));
  EXPECT_EQ(l->GetCount(), 4u);
  EXPECT_EQ(l->Next(), nullptr);  // no First yet
  EXPECT_EQ(platform::unbox<std::int32_t>(l->First()), 1);
  EXPECT_EQ(platform::unbox<std::int32_t>(l->Next()), 2);
  EXPECT_EQ(l->Next(), nullptr);  // the null item
  EXPECT_EQ(platform::unbox<std::int32_t>(l->Next()), 4);
  EXPECT_EQ(l->Next(), nullptr);  // the end
  EXPECT_EQ(l->Next(), nullptr);
  // Items added after the end are reached by a new First only.
  l->Add(box(std::int32_t{5}));
  // Reaching the end finishes the walk for good: the new fifth item does not revive the cursor.
  EXPECT_EQ(l->Next(), nullptr);
  EXPECT_EQ(platform::unbox<std::int32_t>(l->First()), 1);
}

// The list hands back the very object it was given, compared by address as the base type.
TEST(ObjectsCustomListTest, ItemsAreTheStoredObjects) {
  auto l = make<CObjectsCustomList>();
  auto c = make<CValueContainer>();
  l->Add(c);
  EXPECT_EQ(l->First().get(), static_cast<Object*>(c.get()));
}
