// The root dispatcher's update handling: the daily check, the update notice
// and the user's answer to it (see update_notice.h).
#include <memory>
#include <optional>
#include <utility>

#include "core/dispatcher/root_dispatcher.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/dispatcher/update_notice.h"
#include "core/runtime/concurrency/message_queue_thread.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/core/string.h"

namespace {

// Readers of stored and received values: a missing value or one of another
// kind reads as nothing.
template <class T>
std::optional<T> ReadSetting(XOBRA_ISettings* settings, const char16_t* key) {
  return platform::try_unbox<T>(settings->GetValue(platform::String(key)));
}

template <class T>
std::optional<T> ReadNotice(const platform::Ref<GUI::CValueContainer>& container, const char16_t* key) {
  if (!container) return std::nullopt;
  return platform::try_unbox<T>(container->GetValue(platform::String(key)));
}

// a - b as the machine computes it on 64-bit two's complement numbers (no
// overflow trap): a stored time from far away still gives a defined answer.
std::int64_t WrappingDifference(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace

bool CUpdateNotice::CheckDailyUpdateTime(XOBRA_ISettings* settings) {
  if (settings == nullptr) return false;
  const std::int64_t now = platform::Clock::NowTicks();
  if (std::optional<std::int64_t> last = ReadSetting<std::int64_t>(settings, kCheckUpdateTimeKey)) {
    // Unsigned: a stamp in the future (the clock went back) gives a huge
    // distance and does not hold the check back.
    if (static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(*last) < kDailyCheckIntervalTicks) return false;
  }
  try {
    settings->SetValue(platform::String(kCheckUpdateTimeKey), platform::box(now));
  } catch (const platform::Exception&) {
    // Not stamped: the next settings load checks again. The check itself
    // has passed.
  }
  return true;
}

void CUpdateNotice::CheckDailyUpdateTime(XOBRA_ISettings* settings,
                                         std::unique_ptr<XOBRA_CMessageQueueThread>& rootWorker,
                                         XOBRA_CSemaphoreMessageQueue* rootQueue) {
  if (!CheckDailyUpdateTime(settings)) return;
  if (rootWorker) return;
  // The core posts no work to the root worker; it serves its own queue
  // until the shutdown request stops it.
  // Kept only once started: a start that fails leaves no idle worker behind
  // that would stop every later check from starting one.
  auto worker = std::make_unique<XOBRA_CMessageQueueThread>(rootQueue);
  worker->Start();
  rootWorker = std::move(worker);
}

bool CUpdateNotice::CheckUpdateNotification(XOBRA_ISettings* settings,
                                            const platform::Ref<GUI::CValueContainer>& notice) {
  const std::optional<platform::String> version = ReadNotice<platform::String>(notice, kVersionKey);
  const std::optional<std::int32_t> againTimeout = ReadNotice<std::int32_t>(notice, kAgainTimeoutKey);
  if (!version || !againTimeout || settings == nullptr) return true;

  const std::int64_t againTicks = static_cast<std::int64_t>(*againTimeout) * platform::Clock::kTicksPerSecond;
  const std::int64_t now = platform::Clock::NowTicks();

  const std::optional<std::int64_t> lastTime = ReadSetting<std::int64_t>(settings, kLastNotifyTimeKey);
  const std::optional<platform::String> lastVersion = ReadSetting<platform::String>(settings, kLastNotifyVersionKey);
  const std::optional<platform::String> result = ReadSetting<platform::String>(settings, kNotifyResultKey);

  // Closed by the user, same version, shown less than the again-timeout ago
  // (signed: a last notice in the future, the clock having gone back, also
  // holds it back).
  if (result && *result == kResultClose && lastTime && lastVersion && *lastVersion == *version &&
      WrappingDifference(now, *lastTime) < againTicks) {
    return false;
  }

  try {
    settings->SetValue(platform::String(kLastNotifyTimeKey), platform::box(now));
    settings->SetValue(platform::String(kLastNotifyVersionKey), platform::box(*version));
    // The empty string boxes to null: the key no longer reads as "close".
    settings->SetValue(platform::String(kNotifyResultKey), platform::box(platform::String()));
  } catch (const platform::Exception&) {
    // The notice is still shown; only its hold-back state is not kept.
  }
  return true;
}

void CUpdateNotice::OnUpdateNotifyResult(XOBRA_ISettings* settings, const platform::Ref<GUI::CValueContainer>& result) {
  if (settings == nullptr) return;
  const std::optional<platform::String> value = ReadNotice<platform::String>(result, kNotifyResultKey);
  if (!value) return;
  try {
    settings->SetValue(platform::String(kNotifyResultKey), platform::box(*value));
  } catch (const platform::Exception&) {
  }
}

// ---- CRootDispatcher ----

// After every settings load; the root worker it may start is stopped by the
// shutdown request and deleted with the dispatcher.
void CRootDispatcher::CheckDailyUpdateTime() {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  try {
    CUpdateNotice::CheckDailyUpdateTime(settings.get(), m_rootWorker, m_rootQueue.get());
  } catch (const platform::Exception&) {
    // The worker could not be started: the next check that passes tries
    // again; the settings load has been answered already.
  }
}

// An update notice from whatever learned of the update.
std::int32_t CRootDispatcher::CheckUpdateNotification(const Container& container) {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (CUpdateNotice::CheckUpdateNotification(settings.get(), container))
    PostToGui(&IGuiDispatcher::OnUpdateNotice, container);
  return 0;
}

// The GUI's answer to an update notice.
std::int32_t CRootDispatcher::OnUpdateNotifyResult(const Container& container) {
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  CUpdateNotice::OnUpdateNotifyResult(settings.get(), container);
  return 0;
}
