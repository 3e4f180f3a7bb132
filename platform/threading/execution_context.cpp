/*
 * Each lookup resolves a thread-local weak reference, so a context that has gone reads as null.
 */
#include "platform/threading/execution_context.h"

namespace platform::threading {

namespace {
thread_local WeakRef<ExecutionContext> t_current;
}  // namespace

Ref<ExecutionContext> ExecutionContext::Current() { return t_current.Resolve(); }

void ExecutionContext::SetCurrent(const Ref<ExecutionContext>& context) {
  t_current = WeakRef<ExecutionContext>(context);
}

Ref<ExecutionContext> ExecutionContext::CaptureCurrent() {
  Ref<ExecutionContext> c = Current();
  // A context can be registered on a thread that is not its own.
  if (c && c->IsCurrent()) return c;
  return nullptr;
}

}  // namespace platform::threading
