// platform::task<T>: a value that becomes available later, with
// continuations (`then`), in the manner of the Concurrency runtime's tasks.
//
// - create_task(op) over an AsyncAction / AsyncOperation<T> (it takes the
//   operation's one completion handler), over a task_completion_event<T>,
//   or over a function (run on the thread pool).
// - t.then(f): f takes T (value-based: skipped when t failed or was
//   canceled, which passes on) or task<T> (task-based: always runs). A
//   continuation that answers a task<U>, AsyncOperation<U> or AsyncAction is
//   unwrapped, so the result is task<U> (task<void>).
// - Where continuations run: `then` called on a thread that runs an
//   ExecutionContext (the UI thread's dispatcher) posts the continuation back
//   to that thread (use_default, use_current); elsewhere, or with
//   use_arbitrary, it runs on the thread pool.
// - Tokens: create_task(f, token), t.then(f, token) and create_task(op,
//   token) take a cancellation_token. Work whose token is cancelled before it
//   starts does not run; work that fails while its token is cancelled (the
//   operation it waited for was cancelled) ends canceled, not failed. A token
//   given to create_task(op, token) cancels the operation.
// - when_any(a, b): the first of two tasks to complete gives its value and
//   index; a failure that comes first passes on; canceled only when both are.
// - get() answers the result, rethrows the failure, or throws task_canceled;
//   wait() answers task_status. Both block, and both throw invalid_operation
//   on an ExecutionContext's own thread while the task is unfinished (the
//   wait would keep that thread from running the work it waits for).
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/object.h"
#include "platform/threading/async_operation.h"
#include "platform/threading/cancellation.h"
#include "platform/threading/execution_context.h"

namespace platform {

enum class task_status { not_complete, completed, canceled };

class task_canceled : public std::exception {
 public:
  const char* what() const noexcept override { return "task canceled"; }
};

class invalid_operation : public std::logic_error {
 public:
  explicit invalid_operation(const char* what) : std::logic_error(what) {}
};

// Ends the running continuation as canceled.
[[noreturn]] inline void cancel_current_task() { throw task_canceled(); }

class task_continuation_context {
 public:
  static task_continuation_context use_default() { return task_continuation_context(Kind::Default); }
  static task_continuation_context use_arbitrary() { return task_continuation_context(Kind::Arbitrary); }
  static task_continuation_context use_current() { return task_continuation_context(Kind::Current); }

  // Where a continuation scheduled now runs: the calling thread's context,
  // or null for the thread pool.
  Ref<threading::ExecutionContext> Resolve() const {
    if (kind_ == Kind::Arbitrary) return nullptr;
    return threading::ExecutionContext::CaptureCurrent();
  }

 private:
  enum class Kind { Default, Arbitrary, Current };
  explicit task_continuation_context(Kind k) : kind_(k) {}
  Kind kind_;
};

template <class T>
class task;
template <class T>
class task_completion_event;

namespace detail {

struct Unit {};
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

// Runs `work` in `where` (the pool when null); runs `dropped` instead when
// the context no longer takes work.
void ScheduleTaskWork(const Ref<threading::ExecutionContext>& where, std::function<void()> work,
                      std::function<void()> dropped);
// Runs `work` on the thread pool.
void RunOnPool(std::function<void()> work, std::function<void()> dropped);
// The exception that a failed HRESULT becomes.
std::exception_ptr ExceptionFromHResult(HRESULT hr);

class TaskStateBase {
 public:
  enum class State { Pending, Completed, Canceled, Faulted };

  // Runs `c` once the task has finished: at once, here, when it has.
  void AddContinuation(std::function<void()> c) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (state_ == State::Pending) {
        continuations_.push_back(std::move(c));
        return;
      }
    }
    c();
  }
  bool Cancel() {
    return Finish(State::Canceled, [] {});
  }
  bool SetException(std::exception_ptr e) {
    return Finish(State::Faulted, [&] { exception_ = std::move(e); });
  }
  State Peek() const {
    std::lock_guard<std::mutex> g(lock_);
    return state_;
  }
  State Wait() const {
    std::unique_lock<std::mutex> lk(lock_);
    done_.wait(lk, [&] { return state_ != State::Pending; });
    return state_;
  }
  std::exception_ptr Exception() const {
    std::lock_guard<std::mutex> g(lock_);
    return exception_;
  }

 protected:
  template <class Store>
  bool Finish(State s, Store&& store) {
    std::vector<std::function<void()>> run;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (state_ != State::Pending) return false;
      store();
      state_ = s;
      run.swap(continuations_);
    }
    done_.notify_all();
    for (auto& c : run) c();
    return true;
  }

  mutable std::mutex lock_;
  mutable std::condition_variable done_;
  State state_ = State::Pending;
  std::exception_ptr exception_;
  std::vector<std::function<void()>> continuations_;
};

template <class T>
class TaskState : public TaskStateBase {
 public:
  bool SetValue(Stored<T> v) {
    return Finish(State::Completed, [&] { value_.emplace(std::move(v)); });
  }
  // Only after the task completed.
  const Stored<T>& Value() const { return *value_; }

 private:
  std::optional<Stored<T>> value_;
};

template <class T>
using StatePtr = std::shared_ptr<TaskState<T>>;

// Copies the end of `from` into `to`.
template <class T>
void Forward(const StatePtr<T>& from, const StatePtr<T>& to) {
  from->AddContinuation([from, to] {
    switch (from->Peek()) {
      case TaskStateBase::State::Completed: to->SetValue(from->Value()); break;
      case TaskStateBase::State::Faulted: to->SetException(from->Exception()); break;
      default: to->Cancel(); break;
    }
  });
}

// What a value of type R becomes when a continuation answers it.
template <class R>
struct Unwrap {
  using type = R;
};
template <class U>
struct Unwrap<task<U>> {
  using type = U;
};
template <class X>
struct AsyncResultOf {
  using type = void;
  static constexpr bool is_async = std::is_base_of_v<AsyncAction, X>;
};
template <class X>
  requires requires { typename X::ResultType; } && std::is_base_of_v<AsyncOperation<typename X::ResultType>, X>
struct AsyncResultOf<X> {
  using type = typename X::ResultType;
  static constexpr bool is_async = true;
};
template <class X>
struct Unwrap<Ref<X>> {
  using type = std::conditional_t<AsyncResultOf<X>::is_async, typename AsyncResultOf<X>::type, Ref<X>>;
};

template <class T>
StatePtr<T> StateOf(const task<T>& t);

// Bridges an asynchronous operation into a task state.
inline void BridgeAction(const Ref<AsyncAction>& action, const StatePtr<void>& state) {
  action->Completed([state](const Ref<AsyncAction>& a, AsyncStatus s) {
    if (s == AsyncStatus::Completed) {
      state->SetValue(Unit{});
    } else if (s == AsyncStatus::Error) {
      state->SetException(ExceptionFromHResult(a->ErrorCode()));
    } else {
      state->Cancel();
    }
  });
}
template <class U>
void BridgeOperation(const Ref<AsyncOperation<U>>& op, const StatePtr<U>& state) {
  op->Completed([state](const Ref<AsyncOperation<U>>& o, AsyncStatus s) {
    if (s == AsyncStatus::Completed) {
      state->SetValue(o->GetResults());
    } else if (s == AsyncStatus::Error) {
      state->SetException(ExceptionFromHResult(o->ErrorCode()));
    } else {
      state->Cancel();
    }
  });
}

// Runs `f` and ends `next` with what it answers (unwrapping tasks and
// operations), with what it throws, or canceled for task_canceled.
template <class U, class F>
void RunAndComplete(const StatePtr<U>& next, F&& f) {
  using R = std::invoke_result_t<F>;
  try {
    if constexpr (std::is_void_v<R>) {
      f();
      next->SetValue(Unit{});
    } else {
      R r = f();
      if constexpr (std::is_same_v<typename Unwrap<R>::type, R>) {
        next->SetValue(std::move(r));
      } else if constexpr (requires { StateOf(r); }) {
        if (!StateOf(r)) throw invalid_operation("continuation answered an empty task");
        Forward<U>(StateOf(r), next);
      } else if constexpr (std::is_base_of_v<AsyncAction, typename R::element_type>) {
        if (!r) throw NullReferenceException();
        BridgeAction(Ref<AsyncAction>(r), next);
      } else {
        if (!r) throw NullReferenceException();
        BridgeOperation<U>(Ref<AsyncOperation<U>>(r), next);
      }
    }
  } catch (const task_canceled&) {
    next->Cancel();
  } catch (...) {
    next->SetException(std::current_exception());
  }
}

// RunAndComplete under a token: not run when the token is already
// cancelled; a failure while it is cancelled ends canceled.
template <class U, class F>
void RunAndCompleteWithToken(const StatePtr<U>& next, const cancellation_token& token, F&& f) {
  if (token.is_canceled()) {
    next->Cancel();
    return;
  }
  auto guard = std::make_shared<TaskState<U>>();
  RunAndComplete<U>(guard, std::forward<F>(f));
  guard->AddContinuation([guard, next, token] {
    switch (guard->Peek()) {
      case TaskStateBase::State::Completed: next->SetValue(guard->Value()); break;
      case TaskStateBase::State::Faulted:
        if (token.is_canceled())
          next->Cancel();
        else
          next->SetException(guard->Exception());
        break;
      default: next->Cancel(); break;
    }
  });
}

template <class T, class F>
struct ContinuationKind {
  static constexpr bool value_based = std::is_invocable_v<F, const T&>;
  static constexpr bool task_based = !value_based && std::is_invocable_v<F, task<T>>;
};
template <class F>
struct ContinuationKind<void, F> {
  static constexpr bool value_based = std::is_invocable_v<F>;
  static constexpr bool task_based = !value_based && std::is_invocable_v<F, task<void>>;
};

void ThrowIfWaitWouldBlockContext(const TaskStateBase& state);

}  // namespace detail

template <class T>
class task {
 public:
  using result_type = T;

  task() = default;
  explicit task(detail::StatePtr<T> state) : state_(std::move(state)) {}
  explicit task(const task_completion_event<T>& event);

  // The result (nothing for task<void>); rethrows a failure; throws
  // task_canceled for a canceled task.
  T get() const {
    detail::TaskStateBase::State s = WaitState();
    if (s == detail::TaskStateBase::State::Faulted) std::rethrow_exception(state_->Exception());
    if (s == detail::TaskStateBase::State::Canceled) throw task_canceled();
    if constexpr (!std::is_void_v<T>) return state_->Value();
  }

  // task_status::completed or canceled; rethrows a failure.
  task_status wait() const {
    detail::TaskStateBase::State s = WaitState();
    if (s == detail::TaskStateBase::State::Faulted) std::rethrow_exception(state_->Exception());
    return s == detail::TaskStateBase::State::Canceled ? task_status::canceled : task_status::completed;
  }

  bool is_done() const {
    return state_ && state_->Peek() != detail::TaskStateBase::State::Pending;
  }

  template <class F>
  auto then(F f, task_continuation_context context = task_continuation_context::use_default()) const {
    return then(std::move(f), cancellation_token::none(), context);
  }

  // A continuation that does not run once `token` is cancelled, and ends
  // canceled when it fails while the token is cancelled.
  template <class F>
  auto then(F f, cancellation_token token,
            task_continuation_context context = task_continuation_context::use_default()) const {
    using Kind = detail::ContinuationKind<T, F>;
    static_assert(Kind::value_based || Kind::task_based,
                  "a continuation takes the antecedent's result or the antecedent task");
    using R = decltype(Invoke(f, state_));
    using U = typename detail::Unwrap<R>::type;
    if (!state_) throw invalid_operation("then on an empty task");
    auto next = std::make_shared<detail::TaskState<U>>();
    auto prev = state_;
    auto where = context.Resolve();
    prev->AddContinuation([prev, next, f = std::move(f), where, token]() mutable {
      if constexpr (Kind::value_based) {
        // A failed or canceled antecedent passes on without running f.
        auto s = prev->Peek();
        if (s == detail::TaskStateBase::State::Faulted) {
          next->SetException(prev->Exception());
          return;
        }
        if (s == detail::TaskStateBase::State::Canceled) {
          next->Cancel();
          return;
        }
      }
      detail::ScheduleTaskWork(
          where,
          [prev, next, token, f = std::move(f)]() mutable {
            detail::RunAndCompleteWithToken<U>(next, token, [&] { return Invoke(f, prev); });
          },
          [next] { next->Cancel(); });
    });
    return task<U>(next);
  }

  bool operator==(const task& o) const { return state_ == o.state_; }

 private:
  template <class U>
  friend detail::StatePtr<U> detail::StateOf(const task<U>& t);

  template <class F>
  static auto Invoke(F& f, const detail::StatePtr<T>& prev) {
    if constexpr (detail::ContinuationKind<T, F>::value_based) {
      if constexpr (std::is_void_v<T>) {
        return f();
      } else {
        return f(prev->Value());
      }
    } else {
      return f(task<T>(prev));
    }
  }

  detail::TaskStateBase::State WaitState() const {
    if (!state_) throw invalid_operation("wait on an empty task");
    detail::ThrowIfWaitWouldBlockContext(*state_);
    return state_->Wait();
  }

  detail::StatePtr<T> state_;
};

namespace detail {
template <class T>
StatePtr<T> StateOf(const task<T>& t) {
  return t.state_;
}
}  // namespace detail

// The producer's end of a task: set it once.
template <class T>
class task_completion_event {
 public:
  task_completion_event() : state_(std::make_shared<detail::TaskState<T>>()) {}

  template <class U = T>
    requires(!std::is_void_v<U>)
  bool set(U value) const {
    return state_->SetValue(std::move(value));
  }
  template <class U = T>
    requires std::is_void_v<U>
  bool set() const {
    return state_->SetValue(detail::Unit{});
  }
  bool set_exception(std::exception_ptr e) const { return state_->SetException(std::move(e)); }
  template <class E>
  bool set_exception(E e) const {
    return set_exception(std::make_exception_ptr(std::move(e)));
  }

  detail::StatePtr<T> State() const { return state_; }

 private:
  detail::StatePtr<T> state_;
};

template <class T>
task<T>::task(const task_completion_event<T>& event) : state_(event.State()) {}

// ---- create_task ----

inline task<void> create_task(const Ref<AsyncAction>& action) {
  if (!action) throw NullReferenceException();
  auto state = std::make_shared<detail::TaskState<void>>();
  detail::BridgeAction(action, state);
  return task<void>(state);
}

template <class X>
  requires(std::is_base_of_v<AsyncInfo, X> && !std::is_base_of_v<AsyncAction, X>)
auto create_task(const Ref<X>& op) {
  using U = typename X::ResultType;
  if (!op) throw NullReferenceException();
  auto state = std::make_shared<detail::TaskState<U>>();
  detail::BridgeOperation<U>(Ref<AsyncOperation<U>>(op), state);
  return task<U>(state);
}

template <class X>
  requires std::is_base_of_v<AsyncAction, X>
task<void> create_task(const Ref<X>& action) {
  return create_task(Ref<AsyncAction>(action));
}

// The operation as a task; cancelling `token` cancels the operation (the
// task then ends canceled).
template <class X>
  requires std::is_base_of_v<AsyncInfo, X>
auto create_task(const Ref<X>& op, const cancellation_token& token) {
  if (!op) throw NullReferenceException();
  Ref<AsyncInfo> info(op);
  auto reg = std::make_shared<cancellation_token_registration>(
      token.register_callback([info] { info->Cancel(); }));
  auto t = create_task(op);
  using R = typename decltype(t)::result_type;
  auto state = std::make_shared<detail::TaskState<R>>();
  detail::StateOf(t)->AddContinuation([from = detail::StateOf(t), state, token, reg] {
    token.deregister_callback(*reg);
    switch (from->Peek()) {
      case detail::TaskStateBase::State::Completed: state->SetValue(from->Value()); break;
      case detail::TaskStateBase::State::Faulted:
        if (token.is_canceled())
          state->Cancel();
        else
          state->SetException(from->Exception());
        break;
      default: state->Cancel(); break;
    }
  });
  return task<R>(state);
}

template <class T>
task<T> create_task(const task_completion_event<T>& event) {
  return task<T>(event);
}

template <class T>
task<T> create_task(const task<T>& t) {
  return t;
}

// Runs `f` on the thread pool.
template <class F>
  requires std::is_invocable_v<F>
auto create_task(F f) {
  using R = std::invoke_result_t<F>;
  using U = typename detail::Unwrap<R>::type;
  auto state = std::make_shared<detail::TaskState<U>>();
  detail::RunOnPool([state, f = std::move(f)]() mutable { detail::RunAndComplete<U>(state, f); },
                    [state] { state->Cancel(); });
  return task<U>(state);
}

// Runs `f` on the thread pool under `token` (see then with a token).
template <class F>
  requires std::is_invocable_v<F>
auto create_task(F f, cancellation_token token) {
  using R = std::invoke_result_t<F>;
  using U = typename detail::Unwrap<R>::type;
  auto state = std::make_shared<detail::TaskState<U>>();
  detail::RunOnPool(
      [state, token, f = std::move(f)]() mutable { detail::RunAndCompleteWithToken<U>(state, token, f); },
      [state] { state->Cancel(); });
  return task<U>(state);
}

namespace detail {
// The shared end of when_any: the first completion wins; a failure that
// comes first passes on; canceled only when every task was.
template <class T, class Out, class Make>
task<Out> WhenAnyOf(const std::vector<task<T>>& tasks, Make make) {
  auto out = std::make_shared<TaskState<Out>>();
  auto canceled = std::make_shared<std::atomic<std::size_t>>(0);
  const std::size_t n = tasks.size();
  if (n == 0) throw invalid_operation("when_any over no tasks");
  for (std::size_t i = 0; i < n; ++i) {
    auto from = StateOf(tasks[i]);
    if (!from) throw invalid_operation("when_any over an empty task");
    from->AddContinuation([from, out, canceled, n, i, make] {
      switch (from->Peek()) {
        case TaskStateBase::State::Completed: out->SetValue(make(*from, i)); break;
        case TaskStateBase::State::Faulted: out->SetException(from->Exception()); break;
        default:
          if (canceled->fetch_add(1) + 1 == n) out->Cancel();
          break;
      }
    });
  }
  return task<Out>(out);
}
}  // namespace detail

// The first of the tasks to complete: its value and its index.
template <class T>
  requires(!std::is_void_v<T>)
task<std::pair<T, std::size_t>> when_any(const task<T>& a, const task<T>& b) {
  return detail::WhenAnyOf<T, std::pair<T, std::size_t>>(
      {a, b}, [](const detail::TaskState<T>& s, std::size_t i) { return std::make_pair(s.Value(), i); });
}
// The index of the first of the tasks to complete.
inline task<std::size_t> when_any(const task<void>& a, const task<void>& b) {
  return detail::WhenAnyOf<void, std::size_t>({a, b}, [](const detail::TaskState<void>&, std::size_t i) { return i; });
}

template <class T>
task<T> task_from_result(T value) {
  auto state = std::make_shared<detail::TaskState<T>>();
  state->SetValue(std::move(value));
  return task<T>(state);
}
inline task<void> task_from_result() {
  auto state = std::make_shared<detail::TaskState<void>>();
  state->SetValue(detail::Unit{});
  return task<void>(state);
}
template <class T>
task<T> task_from_exception(std::exception_ptr e) {
  auto state = std::make_shared<detail::TaskState<T>>();
  state->SetException(std::move(e));
  return task<T>(state);
}

// ---- create_async ----

// Runs `f` on the thread pool and answers it as an asynchronous operation:
// AsyncAction when f answers nothing (or a task<void>), AsyncOperation<U>
// when it answers U (or a task<U>). A failure becomes Error with the
// platform exception's HRESULT (E_FAIL for any other exception).
template <class F>
  requires std::is_invocable_v<F>
auto create_async(F f) {
  using U = typename detail::Unwrap<std::invoke_result_t<F>>::type;
  auto t = create_task(std::move(f));
  auto fail = [](auto& op, std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const Exception& ex) {
      op->Fail(ex.HResult());
    } catch (...) {
      op->Fail(E_FAIL);
    }
  };
  if constexpr (std::is_void_v<U>) {
    auto op = AsyncAction::Create();
    t.then(
        [op, fail](task<void> done) mutable {
          try {
            done.get();
            op->Complete();
          } catch (const task_canceled&) {
            op->ReportCanceled();
          } catch (...) {
            fail(op, std::current_exception());
          }
        },
        task_continuation_context::use_arbitrary());
    return op;
  } else {
    auto op = AsyncOperation<U>::Create();
    t.then(
        [op, fail](task<U> done) mutable {
          try {
            op->Complete(done.get());
          } catch (const task_canceled&) {
            op->ReportCanceled();
          } catch (...) {
            fail(op, std::current_exception());
          }
        },
        task_continuation_context::use_arbitrary());
    return op;
  }
}

}  // namespace platform
