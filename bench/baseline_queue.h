// The baseline the queue benchmarks compare against: a plain std::mutex +
// std::condition_variable queue of functions with one consumer thread.
// Destruction runs what is still queued, then joins the consumer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class BaselineQueue {
 public:
  BaselineQueue() : consumer_([this] { Loop(); }) {}
  ~BaselineQueue() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    cv_.notify_one();
    consumer_.join();
  }
  BaselineQueue(const BaselineQueue&) = delete;
  BaselineQueue& operator=(const BaselineQueue&) = delete;

  void Post(std::function<std::int32_t()> f) {
    {
      std::lock_guard<std::mutex> g(lock_);
      queue_.push_back(std::move(f));
    }
    cv_.notify_one();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<std::int32_t()> f;
      {
        std::unique_lock<std::mutex> g(lock_);
        cv_.wait(g, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        f = std::move(queue_.front());
        queue_.pop_front();
      }
      f();
    }
  }

  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<std::function<std::int32_t()>> queue_;
  bool stop_ = false;
  std::thread consumer_;
};
