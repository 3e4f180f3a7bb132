/*
 * Keeps one process-wide callable in a function-local static slot; the setter and the getter both
 * take the slot's mutex, and the getter returns a copy, so callers run it outside the lock.
 */
#include "core/dispatcher/im/bug_report_sender.h"

#include <mutex>
#include <utility>

namespace {

struct SenderSlot {
  std::mutex lock;
  XOBRA_BugReportSender sender;
};

SenderSlot& GetSlot() {
  static SenderSlot slot;
  return slot;
}

}  // namespace

XOBRA_BugReportSender XOBRA_SetBugReportSender(XOBRA_BugReportSender sender) {
  SenderSlot& slot = GetSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  return std::exchange(slot.sender, std::move(sender));
}

XOBRA_BugReportSender XOBRA_GetBugReportSender() {
  SenderSlot& slot = GetSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  return slot.sender;
}
