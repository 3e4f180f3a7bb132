// Posting to the root queue from several threads at once: every call runs
// once, on the root thread, in posting order per poster.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/sanitizers.h"
#include "root_test_support.h"

namespace {

// Calls per poster: 100,000, or fewer under ThreadSanitizer, which slows
// every synchronised step many times over; VELKIN_STRESS_POSTS overrides.
int PostsPerThread() {
  if (const char* text = std::getenv("VELKIN_STRESS_POSTS")) {
    const int value = std::atoi(text);
    if (value > 0) return value;
  }
#if VELKIN_TSAN
  return 10000;
#else
  return 100000;
#endif
}

class RootQueueStressTest : public root_test::RootFixture {};

TEST_F(RootQueueStressTest, FourPostersEachRunOnceInOrder) {
  constexpr int kPosters = 4;
  const int posts = PostsPerThread();
  auto root = Make();
  root->Start();

  // Written by the root thread only; read after Stop has waited for it.
  std::vector<std::vector<int>> seen(kPosters);
  for (auto& list : seen) list.reserve(static_cast<std::size_t>(posts));
  std::uint32_t rootThread = 0;
  RunOnRoot(*root, [&] { rootThread = platform::threading::CurrentThreadId(); });
  std::atomic<int> offThread{0};

  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < posts; ++i) {
        const int posted = root->Post([&seen, &offThread, rootThread, p, i] {
          if (platform::threading::CurrentThreadId() != rootThread) ++offThread;
          seen[static_cast<std::size_t>(p)].push_back(i);
          return 0;
        });
        ASSERT_EQ(posted, 1);
      }
    });
  }
  for (auto& poster : posters) poster.join();
  RunOnRoot(*root, [] {});  // everything posted before this has run
  root->Stop();

  EXPECT_EQ(offThread.load(), 0);
  for (int p = 0; p < kPosters; ++p) {
    const auto& list = seen[static_cast<std::size_t>(p)];
    ASSERT_EQ(list.size(), static_cast<std::size_t>(posts)) << "poster " << p;
    bool inOrder = true;
    for (int i = 0; i < posts; ++i) inOrder = inOrder && list[static_cast<std::size_t>(i)] == i;
    EXPECT_TRUE(inOrder) << "poster " << p;
  }
}

}  // namespace
