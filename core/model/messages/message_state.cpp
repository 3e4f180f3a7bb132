/*
 * Stores a 32-bit state as a boxed 64-bit integer and narrows it again on reading, so a state
 * written here reads back unchanged.
 */
#include "core/model/messages/message_state.h"

#include <limits>

#include "platform/core/box.h"

platform::Ref<platform::Object> XOBRA_BoxMessageState(std::int32_t state) {
  return platform::box(static_cast<std::int64_t>(state));
}

void XOBRA_WriteMessageState(const platform::Ref<GUI::CValueContainer>& container, std::int32_t state) {
  if (!container) return;
  container->SetValue(XOBRA_MessageStateKey, XOBRA_BoxMessageState(state));
}

bool XOBRA_ReadMessageState(const platform::Ref<GUI::CValueContainer>& container, std::int32_t& state) {
  if (!container) return false;
  const platform::Ref<platform::Object> value = container->GetValue(XOBRA_MessageStateKey);
  if (!platform::is_box_of<std::int64_t>(value)) return false;
  const std::int64_t wide = platform::unbox<std::int64_t>(value);
  // The range is checked before the cast, which would otherwise cut high bits off: 4294967297
  // would pass as state 1.
  if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  state = static_cast<std::int32_t>(wide);
  return true;
}
