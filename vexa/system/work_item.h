// The pieces every thread of the call library shares: the three pool
// priorities a thread runs at (recorded for the thread, which tests and
// diagnostics read back) and the thread's name as the system shows it.
#pragma once

#include <string>

namespace vexa::system {

enum class PoolPriority : int { Low = -1, Normal = 0, High = 1 };

// The pool priority of the calling thread (Normal for a thread the library
// did not start).
PoolPriority CurrentPoolPriority();
// Sets the calling thread's pool priority (the library's thread start-ups).
void SetCurrentPoolPriority(PoolPriority priority);

// Names the calling thread for the system (cut to its 15 bytes).
void SetCurrentThreadName(const std::string& name);

// The calling thread's system id.
unsigned CurrentThreadId();

}  // namespace vexa::system
