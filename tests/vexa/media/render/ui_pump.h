// Runs work on a thread of its own (as the render thread would) while the
// calling thread, the UI thread, keeps its dispatcher going.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/xaml/testing/xaml_test_driver.h"

namespace vexa_render_test {

inline void OffUi(platform::xaml::testing::XamlTestDriver& driver, const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread other([&] {
    work();
    done = true;
  });
  while (!done) {
    if (!driver.Dispatcher()->RunOne()) std::this_thread::yield();
  }
  other.join();
  driver.RunIdle();
}

}  // namespace vexa_render_test
