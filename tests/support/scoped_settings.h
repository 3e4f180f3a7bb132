// Installs a settings store in the process-wide slot for the life of the
// object and puts the earlier one back afterwards.
#pragma once

#include <memory>
#include <utility>

#include "core/dispatcher/settings/settings_store_interface.h"

namespace velkin_test {

class ScopedSettingsSlot {
 public:
  explicit ScopedSettingsSlot(std::shared_ptr<XOBRA_ISettings> store)
      : previous_(XOBRA_SetSettings(std::move(store))) {}
  ~ScopedSettingsSlot() { XOBRA_SetSettings(previous_); }
  ScopedSettingsSlot(const ScopedSettingsSlot&) = delete;
  ScopedSettingsSlot& operator=(const ScopedSettingsSlot&) = delete;

 private:
  std::shared_ptr<XOBRA_ISettings> previous_;
};

}  // namespace velkin_test
