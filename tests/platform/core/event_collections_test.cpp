#include <vector>

#include <gtest/gtest.h>

#include "platform/core/collections.h"
#include "platform/core/event.h"

namespace {

using IntEvent = platform::Event<int, int>;

TEST(EventTest, HandlersRunInSubscriptionOrder) {
  IntEvent ev;
  std::vector<int> calls;
  ev.add([&](int, int a) { calls.push_back(a * 10 + 1); });
  ev.add([&](int, int a) { calls.push_back(a * 10 + 2); });
  ev.invoke(0, 3);
  EXPECT_EQ(calls, (std::vector<int>{31, 32}));
}

TEST(EventTest, HandlerRemovesItselfAndAnotherDuringInvoke) {
  IntEvent ev;
  std::vector<int> calls;
  platform::EventRegistrationToken first, third;
  first = ev.add([&](int, int) {
    calls.push_back(1);
    ev.remove(first);
    ev.remove(third);
  });
  ev.add([&](int, int) { calls.push_back(2); });
  third = ev.add([&](int, int) { calls.push_back(3); });
  ev.invoke(0, 0);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  calls.clear();
  ev.invoke(0, 0);
  EXPECT_EQ(calls, (std::vector<int>{2}));
  EXPECT_EQ(ev.size(), 1u);
}

TEST(EventTest, HandlerAddedDuringInvokeRunsFromTheNextInvoke) {
  IntEvent ev;
  int added = 0;
  bool once = false;
  ev.add([&](int, int) {
    if (!once) {
      once = true;
      ev.add([&](int, int) { ++added; });
    }
  });
  ev.invoke(0, 0);
  EXPECT_EQ(added, 0);
  ev.invoke(0, 0);
  EXPECT_EQ(added, 1);
}

TEST(CollectionsTest, VectorBoundsAndIndexOf) {
  auto v = platform::make<platform::Vector<int>>();
  v->Append(1);
  v->Append(2);
  v->InsertAt(0, 0);
  EXPECT_EQ(v->Size(), 3u);
  EXPECT_EQ(v->GetAt(2), 2);
  std::uint32_t idx = 99;
  EXPECT_TRUE(v->IndexOf(1, &idx));
  EXPECT_EQ(idx, 1u);
  EXPECT_FALSE(v->IndexOf(5, &idx));
  EXPECT_THROW(v->GetAt(3), platform::OutOfBoundsException);
  EXPECT_THROW(v->InsertAt(5, 1), platform::OutOfBoundsException);
  EXPECT_THROW(v->RemoveAt(3), platform::OutOfBoundsException);
}

TEST(CollectionsTest, ObservableVectorReportsEachChange) {
  auto v = platform::make<platform::ObservableVector<int>>();
  std::vector<std::pair<platform::CollectionChange, std::uint32_t>> seen;
  v->VectorChanged.add([&](platform::Ref<platform::ObservableVector<int>> sender, platform::VectorChangedEventArgs a) {
    EXPECT_EQ(sender.get(), v.get());
    seen.emplace_back(a.CollectionChange, a.Index);
  });
  v->Append(10);
  v->Append(11);
  v->SetAt(0, 12);
  v->RemoveAt(0);
  v->Clear();
  using C = platform::CollectionChange;
  std::vector<std::pair<C, std::uint32_t>> want = {
      {C::ItemInserted, 0}, {C::ItemInserted, 1}, {C::ItemChanged, 0}, {C::ItemRemoved, 0}, {C::Reset, 0}};
  EXPECT_EQ(seen, want);
}

TEST(CollectionsTest, MapLookupInsertRemove) {
  auto m = platform::make<platform::Map<platform::String, int>>();
  EXPECT_FALSE(m->Insert(u"a", 1));
  EXPECT_TRUE(m->Insert(u"a", 2));
  EXPECT_EQ(m->Lookup(u"a"), 2);
  EXPECT_TRUE(m->HasKey(u"a"));
  EXPECT_FALSE(m->HasKey(u"A"));
  EXPECT_THROW(m->Lookup(u"b"), platform::OutOfBoundsException);
  EXPECT_THROW(m->Remove(u"b"), platform::OutOfBoundsException);
  m->Remove(u"a");
  EXPECT_EQ(m->Size(), 0u);
}

TEST(EventTest, WeakHandlerOfAGoneTargetIsDroppedNotCalled) {
  struct Target : platform::Object {
    int calls = 0;
  };
  IntEvent e;
  auto t = platform::make<Target>();
  e.add_weak<Target>(t, [](const platform::Ref<Target>& self, int, int) { ++self->calls; });
  e.invoke(1, 2);
  EXPECT_EQ(t->calls, 1);
  EXPECT_EQ(e.size(), 1u);
  platform::WeakRef<Target> weak(t);
  t.reset();
  EXPECT_TRUE(weak.expired());
  e.invoke(1, 2);  // would crash or count if called
  EXPECT_EQ(e.size(), 0u);
}

}  // namespace
