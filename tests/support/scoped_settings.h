// Installs a settings store in the process-wide slot for the life of the
// object and puts the earlier one back afterwards.
#pragma once

#include <memory>
#include <utility>

#include "core/runtime/helpers/settings_values.h"

namespace velkin_test {

class ScopedSettingsSlot {
 public:
  explicit ScopedSettingsSlot(std::shared_ptr<XOBRA_ISettingsValues> store)
      : previous_(XOBRA_ExchangeSettingsValues(std::move(store))) {}
  ~ScopedSettingsSlot() { XOBRA_ExchangeSettingsValues(previous_); }
  ScopedSettingsSlot(const ScopedSettingsSlot&) = delete;
  ScopedSettingsSlot& operator=(const ScopedSettingsSlot&) = delete;

 private:
  std::shared_ptr<XOBRA_ISettingsValues> previous_;
};

}  // namespace velkin_test
