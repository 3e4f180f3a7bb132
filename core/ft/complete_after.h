// ft::CompleteAfter: a task that completes `milliseconds` after the call,
// on a one-shot thread-pool timer, or ends canceled as soon as `token` is
// cancelled (the timer is then cancelled too). Used for the pauses between
// attempts, so no thread is blocked while waiting.
//
// Thread-safe; the timer and the token registration are released when the
// task ends.
#pragma once

#include <cstdint>

#include "platform/threading/cancellation.h"
#include "platform/threading/task.h"

namespace ft {

platform::task<void> CompleteAfter(std::uint32_t milliseconds,
                                   platform::cancellation_token token = platform::cancellation_token::none());

}  // namespace ft
