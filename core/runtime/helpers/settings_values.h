// XOBRA_ISettingsValues: the generic values of the core's single settings
// store, which is all the runtime asks of it (the device identifier is kept
// there). The store itself lives in the dispatcher and implements this with
// the wider interfaces of the layers above (XOBRA_IHistorySettings in the
// data model, XOBRA_ISettings in the dispatcher).
//
// The process has one slot for the store. The dispatcher fills it when the
// store is created and tests point it at a fake; each layer reads it through
// its own getter, which answers empty when the installed store does not
// offer that layer's interface. The slot is guarded by its own lock; the
// store's operations take the store's lock.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "platform/core/object.h"
#include "platform/core/string.h"

class XOBRA_ISettingsValues {
 public:
  virtual ~XOBRA_ISettingsValues() = default;

  // Stores `value` under `key`, replacing an earlier value.
  virtual void SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) = 0;
  // The value stored under `key`; null when absent (never throws).
  virtual platform::Ref<platform::Object> GetValue(const platform::String& key) = 0;
};

namespace xobra_settings_detail {
struct Slot {
  std::mutex lock;
  std::shared_ptr<XOBRA_ISettingsValues> settings;
};
inline Slot& GetSlot() {
  static Slot slot;
  return slot;
}
}  // namespace xobra_settings_detail

// The process-wide settings store; empty until one is installed.
inline std::shared_ptr<XOBRA_ISettingsValues> XOBRA_GetSettingsValues() {
  auto& slot = xobra_settings_detail::GetSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  return slot.settings;
}

// Installs the process-wide settings store (empty to remove it) and answers
// the one it replaces.
inline std::shared_ptr<XOBRA_ISettingsValues> XOBRA_ExchangeSettingsValues(
    std::shared_ptr<XOBRA_ISettingsValues> settings) {
  auto& slot = xobra_settings_detail::GetSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  return std::exchange(slot.settings, std::move(settings));
}
