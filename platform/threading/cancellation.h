// Cancellation tokens in the manner of the Concurrency runtime:
// cancellation_token_source (the side that cancels) hands out
// cancellation_token values (the side that watches).
//
// - cancel() is idempotent; the first call runs every registered callback
//   once, on the cancelling thread, in registration order.
// - register_callback on a token that is already cancelled runs the
//   callback at once on the registering thread.
// - deregister_callback removes a callback that has not run; when the
//   callback is running on another thread right now, it waits until that
//   call has returned (so what the callback uses may be freed afterwards);
//   called from inside the callback it does not wait.
// - cancellation_token::none() is never cancelled; registering on it does
//   nothing.
//
// Thread-safe: every member may be called from any thread. Callbacks must not
// throw (a throw ends the process, as a noexcept call does).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

namespace detail {
class CancellationState;
}

class cancellation_token_registration {
 public:
  cancellation_token_registration() = default;
  bool operator==(const cancellation_token_registration& o) const { return id_ == o.id_; }

 private:
  friend class cancellation_token;
  explicit cancellation_token_registration(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

class cancellation_token {
 public:
  // A token that is never cancelled.
  static cancellation_token none() { return cancellation_token(); }

  cancellation_token() = default;

  bool is_canceled() const;
  // False for none().
  bool is_cancelable() const { return state_ != nullptr; }

  cancellation_token_registration register_callback(std::function<void()> callback) const;
  void deregister_callback(const cancellation_token_registration& registration) const;

  bool operator==(const cancellation_token& o) const { return state_ == o.state_; }

 private:
  friend class cancellation_token_source;
  explicit cancellation_token(std::shared_ptr<detail::CancellationState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::CancellationState> state_;
};

class cancellation_token_source {
 public:
  cancellation_token_source();

  cancellation_token get_token() const { return cancellation_token(state_); }
  // Cancels the token and runs its callbacks (the first call only).
  void cancel() const;
  bool is_canceled() const;

  bool operator==(const cancellation_token_source& o) const { return state_ == o.state_; }

 private:
  std::shared_ptr<detail::CancellationState> state_;
};

}  // namespace platform
