/*
 * Exercises the reference counting of platform objects: strong handles, weak handles, objects on
 * the stack, and handles shared between threads. The helper classes raise a common counter when
 * built and lower it when destroyed, so a test can tell that everything it made is gone. A test
 * puts its handles in an inner scope and checks the counter after that scope has closed.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/object.h"

namespace {

// Both helper classes count here, so a leak in one test also upsets the zero checks of later ones.
// It is atomic because the last reference may be dropped on a worker thread.
std::atomic<int> g_alive{0};

class Tracked : public platform::Object {
 public:
  Tracked() { ++g_alive; }
  ~Tracked() override { --g_alive; }
  int value = 7;
};

// Hands itself out during construction, as event wiring in constructors does.
class SelfRegistering : public platform::Object {
 public:
  explicit SelfRegistering(std::vector<platform::WeakRef<SelfRegistering>>* registry) {
    // This handle goes away when the constructor ends, before make() has returned one. Its release
    // must not be taken for the last.
    platform::Ref<SelfRegistering> self(this);
    registry->push_back(platform::WeakRef<SelfRegistering>(self));
    ++g_alive;
  }
  ~SelfRegistering() override { --g_alive; }
};

TEST(ObjectTest, MakeAdoptsTheBirthReference) {
  {
    auto r = platform::make<Tracked>();
    EXPECT_EQ(r->RefCount(), 1);
    auto copy = r;
    EXPECT_EQ(r->RefCount(), 2);
  }
  EXPECT_EQ(g_alive.load(), 0);
}

TEST(ObjectTest, ThisAsRefInConstructorDoesNotDestroyTheObject) {
  std::vector<platform::WeakRef<SelfRegistering>> registry;
  {
    auto r = platform::make<SelfRegistering>(&registry);
    ASSERT_EQ(registry.size(), 1u);
    EXPECT_EQ(registry[0].Resolve().get(), r.get());
    EXPECT_EQ(r->RefCount(), 1);
  }
  EXPECT_EQ(g_alive.load(), 0);
  EXPECT_FALSE(registry[0].Resolve());
}

TEST(ObjectTest, WeakRefResolvesToNullAfterLastRelease) {
  platform::WeakRef<Tracked> weak;
  {
    auto r = platform::make<Tracked>();
    weak = platform::WeakRef<Tracked>(r);
    auto strong = weak.Resolve();
    ASSERT_TRUE(strong);
    EXPECT_EQ(strong->value, 7);
  }
  EXPECT_EQ(g_alive.load(), 0);
  EXPECT_FALSE(weak.Resolve());
  EXPECT_TRUE(weak.expired());
}

TEST(ObjectTest, StackObjectIsNeverDeletedByItsReferences) {
  platform::WeakRef<Tracked> weak;
  {
    Tracked onStack;
    {
      platform::Ref<Tracked> r(&onStack);
      weak = platform::WeakRef<Tracked>(r);
    }
    EXPECT_TRUE(weak.Resolve());
  }
  EXPECT_FALSE(weak.Resolve());
}

TEST(ObjectTest, RefsAndWeakRefsAcrossThreads) {
  constexpr int kRounds = 2000;
  for (int round = 0; round < kRounds; ++round) {
    auto obj = platform::make<Tracked>();
    platform::WeakRef<Tracked> weak(obj);
    std::atomic<bool> go{false};
    std::thread resolver([&] {
      while (!go.load()) {
      }
      for (int i = 0; i < 20; ++i) {
        if (auto s = weak.Resolve()) {
          EXPECT_EQ(s->value, 7);
        }
      }
    });
    // local is copied on this thread before obj.reset(), so the object lives on until the copier
    // is done with it. The resolver may meet it alive or gone.
    std::thread copier([&, local = obj] {
      while (!go.load()) {
      }
      auto c = local;
      platform::WeakRef<Tracked> w2(c);
      (void)w2.Resolve();
    });
    go.store(true);
    obj.reset();
    resolver.join();
    copier.join();
    EXPECT_FALSE(weak.Resolve());
  }
  EXPECT_EQ(g_alive.load(), 0);
}

TEST(ObjectTest, RuntimeClassNameAndIdentityHash) {
  auto a = platform::make<Tracked>();
  auto b = platform::make<Tracked>();
  EXPECT_EQ(a->GetRuntimeClassName(), platform::String(u"Platform.Object"));
  EXPECT_EQ(a->GetHashCode(), a->GetHashCode());
  EXPECT_NE(a->GetHashCode(), b->GetHashCode());
  EXPECT_FALSE(a == b);
  platform::Ref<platform::Object> base = a;
  EXPECT_TRUE(base == a);
}

}  // namespace
