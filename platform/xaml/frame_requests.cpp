/*
 * Keeps one scheduler pointer per thread and forwards notifications to the calling thread's
 * pointer, doing nothing while it is null. The pointer is not owned, so it must be removed before
 * its scheduler is destroyed.
 */
#include "platform/xaml/frame_requests.h"

namespace platform::xaml {
namespace {
IFrameScheduler*& Slot() {
  thread_local IFrameScheduler* scheduler = nullptr;
  return scheduler;
}
}  // namespace

void FrameRequests::Install(IFrameScheduler* scheduler) { Slot() = scheduler; }
IFrameScheduler* FrameRequests::Installed() { return Slot(); }

void FrameRequests::AnimationsStarted() {
  if (IFrameScheduler* s = Slot()) s->AnimationsStarted();
}

void FrameRequests::TimersChanged() {
  if (IFrameScheduler* s = Slot()) s->TimersChanged();
}

void FrameRequests::DamageRecorded() {
  if (IFrameScheduler* s = Slot()) s->DamageRecorded();
}

}  // namespace platform::xaml
