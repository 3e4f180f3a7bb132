#include <memory>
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

// Removals leave empty places that are swept out later; whatever the order
// of the removals, the handlers left run in subscription order, a removed
// one never again, and handlers added afterwards run after them.
TEST(EventTest, ManyRemovalsKeepTheOrderOfTheRest) {
  struct Case {
    const char* name;
    bool (*removed)(int i);
  };
  const Case cases[] = {
      {"every other", [](int i) { return i % 2 == 0; }},
      {"first nine tenths", [](int i) { return i < 90; }},
      {"last nine tenths", [](int i) { return i >= 10; }},
      {"all but the ends", [](int i) { return i != 0 && i != 99; }},
      {"all", [](int) { return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IntEvent ev;
    std::vector<int> calls;
    std::vector<platform::EventRegistrationToken> tokens;
    for (int i = 0; i < 100; ++i) tokens.push_back(ev.add([&calls, i](int, int) { calls.push_back(i); }));
    std::vector<int> want;
    // Removed from the back, so that each removal sees the earlier ones' places.
    for (int i = 99; i >= 0; --i) {
      if (c.removed(i)) ev.remove(tokens[static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i < 100; ++i) {
      if (c.removed(i)) {
        ev.remove(tokens[static_cast<std::size_t>(i)]);  // twice: nothing
      } else {
        want.push_back(i);
      }
    }
    EXPECT_EQ(ev.size(), want.size());
    ev.add([&calls](int, int) { calls.push_back(1000); });
    want.push_back(1000);
    ev.invoke(0, 0);
    EXPECT_EQ(calls, want);
  }
}

// A handler that removes most of the handlers after it (enough to sweep the
// list while the event is being invoked): none of those is called, the
// others still are, in order.
TEST(EventTest, HandlerRemovingMostOthersDuringInvoke) {
  IntEvent ev;
  std::vector<int> calls;
  std::vector<platform::EventRegistrationToken> tokens;
  tokens.push_back(ev.add([&](int, int) {
    calls.push_back(0);
    for (int i = 1; i < 40; ++i) {
      if (i % 10 != 0) ev.remove(tokens[static_cast<std::size_t>(i)]);
    }
    ev.remove(tokens[0]);
  }));
  for (int i = 1; i < 40; ++i) tokens.push_back(ev.add([&calls, i](int, int) { calls.push_back(i); }));
  ev.invoke(0, 0);
  EXPECT_EQ(calls, (std::vector<int>{0, 10, 20, 30}));
  EXPECT_EQ(ev.size(), 3u);
  calls.clear();
  ev.remove(tokens[5]);  // swept out already: nothing
  ev.invoke(0, 0);
  EXPECT_EQ(calls, (std::vector<int>{10, 20, 30}));
}

// What a handler holds is released when it is removed, not when its place
// is swept out; while the event runs it, the running invoke keeps it.
TEST(EventTest, RemovedHandlerReleasesWhatItHolds) {
  IntEvent ev;
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  for (int i = 0; i < 10; ++i) ev.add([](int, int) {});
  platform::EventRegistrationToken token;
  bool alive_inside = false;
  token = ev.add([&, held = std::move(held)](int, int) {
    ev.remove(token);
    alive_inside = !watch.expired();
  });
  ev.invoke(0, 0);
  EXPECT_TRUE(alive_inside);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(ev.size(), 10u);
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
