// CUpdateNotice: the root dispatcher's handling of application updates, kept
// in the settings store so that it survives restarts:
// - the daily check, run after every settings load: at most once per 24 hours
//   it stamps the time of the check ("check_update_time") and starts the
//   root worker when there is none;
// - the update notice: a notice goes on to the GUI unless the user closed
//   the same version less than "update_again_timeout" seconds after it was
//   last shown;
// - the user's answer to the last notice ("close" or "click").
//
// Times are 100-ns ticks since 1601-01-01 UTC (platform::Clock). Everything
// here runs on the root thread; the operations never throw.
//
// CRootDispatcher forwards to it:
//   CheckDailyUpdateTime()         -> CheckDailyUpdateTime(settings, m_rootWorker, m_rootQueue)
//   CheckUpdateNotification(c)     -> when CheckUpdateNotification(settings, c):
//                                     PostToGui(&IGuiDispatcher::OnUpdateNotice, c); returns 0
//   OnUpdateNotifyResult(c)        -> OnUpdateNotifyResult(settings, c); returns 0
// with settings = XOBRA_GetSettings().get().
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"

class XOBRA_ISettings;
class XOBRA_CMessageQueueThread;
class XOBRA_CSemaphoreMessageQueue;

class CUpdateNotice {
 public:
  // 24 hours in 100-ns ticks.
  static constexpr std::uint64_t kDailyCheckIntervalTicks = 864000000000ULL;

  // Settings keys.
  static constexpr const char16_t* kCheckUpdateTimeKey = u"check_update_time";              // int64 ticks
  static constexpr const char16_t* kLastNotifyTimeKey = u"update_last_notify_time";        // int64 ticks
  static constexpr const char16_t* kLastNotifyVersionKey = u"update_last_notify_version";  // string
  static constexpr const char16_t* kNotifyResultKey = u"update_notify_result";             // string
  // Keys of the notice container read here (the GUI reads the others).
  static constexpr const char16_t* kVersionKey = u"update_version";             // string
  static constexpr const char16_t* kAgainTimeoutKey = u"update_again_timeout";  // int32 seconds
  // The answer that holds a notice back.
  static constexpr const char16_t* kResultClose = u"close";

  // The daily check: true, after storing the current time under
  // "check_update_time", when no check was stamped or the unsigned distance
  // from the stamp to now is at least 24 hours (a stamp in the future
  // passes); false otherwise and without a settings store.
  static bool CheckDailyUpdateTime(XOBRA_ISettings* settings);
  // The daily check as the root dispatcher runs it: when it passes and
  // `rootWorker` is empty, a message-queue thread (given `rootQueue` as its
  // context) is created there and started.
  static void CheckDailyUpdateTime(XOBRA_ISettings* settings, std::unique_ptr<XOBRA_CMessageQueueThread>& rootWorker,
                                   XOBRA_CSemaphoreMessageQueue* rootQueue);

  // True when the notice goes on to the GUI (unchanged). A notice without
  // "update_version" or "update_again_timeout" (or with a value of another
  // kind) goes on and changes nothing stored. Otherwise, after "close" of the
  // same version, a notice less than the again-timeout after the last one
  // shown is held back (false, nothing stored); any other notice goes on and
  // stores its time and version and clears "update_notify_result".
  static bool CheckUpdateNotification(XOBRA_ISettings* settings, const platform::Ref<GUI::CValueContainer>& notice);

  // Stores the string under "update_notify_result" of `result` as it is;
  // nothing when the key is absent or holds no string.
  static void OnUpdateNotifyResult(XOBRA_ISettings* settings, const platform::Ref<GUI::CValueContainer>& result);
};
