// A push-channel backend for tests (platform/notifications/push_channel.h).
// ScopedFakePushChannels makes one the process's backend for its scope;
// every channel request of the application waits in it until the test
// answers: CompleteNext (a channel with the given Uri and expiry), FailNext
// or CancelNext answer the oldest request still waiting (requests that the
// application cancelled meanwhile are passed over and dropped). Answers and
// pushes (PushNotificationChannel::Deliver) reach the requesting UI thread,
// whatever thread the test calls from; the test pumps that dispatcher.
//
// Thread-safe. Closed channels are recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/notifications/push_channel.h"

namespace velkin_test {

class FakePushChannels : public platform::notifications::IPushChannelBackend {
 public:
  using Request = platform::Ref<platform::notifications::PushChannelRequest>;
  using Channel = platform::Ref<platform::notifications::PushNotificationChannel>;

  // IPushChannelBackend.
  void OnChannelRequested(const Request& request) override {
    std::lock_guard<std::mutex> g(lock_);
    ++requests_;
    waiting_.push_back(request);
  }
  void OnChannelClosed(const Channel& channel) override {
    std::lock_guard<std::mutex> g(lock_);
    closed_.push_back(channel);
  }

  // Requests made so far.
  std::size_t RequestCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
  }
  // Requests not answered yet and not cancelled by the application.
  std::size_t WaitingCount() const {
    std::lock_guard<std::mutex> g(lock_);
    std::size_t n = 0;
    for (const auto& r : waiting_) n += r->IsCancellationRequested() ? 0 : 1;
    return n;
  }

  // Answers the oldest waiting request with a channel; null when none waits.
  Channel CompleteNext(platform::String uri, std::int64_t expiration_ticks) {
    Request r = TakeNext();
    if (!r) return nullptr;
    Channel c = r->Complete(std::move(uri), expiration_ticks);
    if (c) {
      std::lock_guard<std::mutex> g(lock_);
      channels_.push_back(c);
    }
    return c;
  }
  // Answers the oldest waiting request with Error; false when none waits.
  bool FailNext(platform::HRESULT error = platform::notifications::kErrorPushPlatformUnavailable) {
    Request r = TakeNext();
    if (!r) return false;
    r->Fail(error);
    return true;
  }
  // Answers the oldest waiting request with Canceled; false when none waits.
  bool CancelNext() {
    Request r = TakeNext();
    if (!r) return false;
    r->ReportCanceled();
    return true;
  }

  // Channels handed out, and those the application closed.
  std::vector<Channel> Channels() const {
    std::lock_guard<std::mutex> g(lock_);
    return channels_;
  }
  std::vector<Channel> Closed() const {
    std::lock_guard<std::mutex> g(lock_);
    return closed_;
  }

 private:
  Request TakeNext() {
    std::lock_guard<std::mutex> g(lock_);
    while (!waiting_.empty()) {
      Request r = waiting_.front();
      waiting_.pop_front();
      if (!r->IsCancellationRequested()) return r;
    }
    return nullptr;
  }

  mutable std::mutex lock_;
  std::size_t requests_ = 0;
  std::deque<Request> waiting_;
  std::vector<Channel> channels_;
  std::vector<Channel> closed_;
};

// Installs a fresh fake as the process's backend for its scope and restores
// the production backend when it goes.
class ScopedFakePushChannels {
 public:
  ScopedFakePushChannels() : fake_(std::make_shared<FakePushChannels>()) {
    platform::notifications::SetPushChannelBackend(fake_);
  }
  ~ScopedFakePushChannels() { platform::notifications::SetPushChannelBackend(nullptr); }
  ScopedFakePushChannels(const ScopedFakePushChannels&) = delete;
  ScopedFakePushChannels& operator=(const ScopedFakePushChannels&) = delete;

  FakePushChannels* operator->() const { return fake_.get(); }
  FakePushChannels& operator*() const { return *fake_; }

 private:
  std::shared_ptr<FakePushChannels> fake_;
};

}  // namespace velkin_test
