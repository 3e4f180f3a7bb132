/*
 * Keeps a per-thread priority record and passes thread name and id requests to Linux.
 */
#include "vexa/system/work_item.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vexa::system {

namespace {
thread_local PoolPriority t_priority = PoolPriority::Normal;
}  // namespace

PoolPriority CurrentPoolPriority() { return t_priority; }
void SetCurrentPoolPriority(PoolPriority priority) { t_priority = priority; }

void SetCurrentThreadName(const std::string& name) {
  // Linux refuses names over 15 bytes plus terminator, so a longer one is cut first.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

unsigned CurrentThreadId() { return static_cast<unsigned>(::syscall(SYS_gettid)); }

}  // namespace vexa::system
