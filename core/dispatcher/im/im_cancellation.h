// XOBRA_CCancellationSource: the session's cancellation of its background
// tasks. A task holds a token; the session cancels the source when it signs
// out and when it is destroyed. Cancelling is final.
//
// RunUnlessCancelled runs its function under the source's lock, so once
// Cancel has returned no such function runs any more: a task's last step
// (posting its result to the root queue) either happens before the session
// is gone or not at all.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

class XOBRA_CCancellationSource {
 private:
  struct State {
    std::mutex lock;
    bool cancelled = false;
  };

 public:
  class Token {
   public:
    Token() = default;

    bool IsCancelled() const {
      if (!m_state) return true;
      std::lock_guard<std::mutex> guard(m_state->lock);
      return m_state->cancelled;
    }
    // Runs `work` unless the source is cancelled, holding the source's lock
    // meanwhile; answers whether it ran.
    template <class F>
    bool RunUnlessCancelled(F&& work) const {
      if (!m_state) return false;
      std::lock_guard<std::mutex> guard(m_state->lock);
      if (m_state->cancelled) return false;
      std::forward<F>(work)();
      return true;
    }

   private:
    friend class XOBRA_CCancellationSource;
    explicit Token(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
  };

  XOBRA_CCancellationSource() : m_state(std::make_shared<State>()) {}
  XOBRA_CCancellationSource(const XOBRA_CCancellationSource&) = delete;
  XOBRA_CCancellationSource& operator=(const XOBRA_CCancellationSource&) = delete;

  // Waits for a function running under RunUnlessCancelled to return.
  void Cancel() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->cancelled = true;
  }
  bool IsCancelled() const { return GetToken().IsCancelled(); }
  Token GetToken() const { return Token(m_state); }

 private:
  std::shared_ptr<State> m_state;
};
