// platform::threading::ExecutionContext: a thread that runs posted work in
// order, such as the UI thread's dispatcher. Task continuations started on
// such a thread are posted back to it.
#pragma once

#include <functional>

#include "platform/core/object.h"

namespace platform::threading {

class ExecutionContext : public Object {
 public:
  // Queues `work` to run on the context's thread; false when the context no
  // longer takes work (the work is then dropped, not run).
  virtual bool Post(std::function<void()> work) = 0;
  // True on the context's own thread.
  virtual bool IsCurrent() const = 0;

  // The context registered for the calling thread (null when none, or when
  // it has gone).
  static Ref<ExecutionContext> Current();
  // Registers `context` for the calling thread (null clears it). Held weakly.
  static void SetCurrent(const Ref<ExecutionContext>& context);
  // The calling thread's context when the thread is that context's own
  // thread, else null: where a continuation started here must run.
  static Ref<ExecutionContext> CaptureCurrent();
};

}  // namespace platform::threading
