// "message_state": the transfer state of a file message (sent, received or
// moved by a peer transfer) in the containers that carry it between the
// file records of the history, the file-transfer engine and the GUI.
//
// The history's file records own the key and write it as a boxed 64-bit
// integer (their stored form keeps it 64 bits wide too), so it has that one
// kind everywhere: every writer boxes an Int64 through XOBRA_WriteMessageState
// and every reader takes only an Int64 through XOBRA_ReadMessageState. The
// state itself is the 32-bit value of the file-transfer engine; the records
// and messages carry it without interpreting it.
#pragma once

#include <cstdint>

#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"

inline constexpr const char16_t* XOBRA_MessageStateKey = u"message_state";

// The state as the container value: a boxed 64-bit integer.
platform::Ref<platform::Object> XOBRA_BoxMessageState(std::int32_t state);
// Sets "message_state" in `container` (nothing for a null container).
void XOBRA_WriteMessageState(const platform::Ref<GUI::CValueContainer>& container, std::int32_t state);
// The state under "message_state": true with `state` set when the key holds a
// boxed 64-bit integer within the 32-bit range; false, with `state` left as it
// was, for a null container, an absent or null value, a value of another kind
// or one out of range.
bool XOBRA_ReadMessageState(const platform::Ref<GUI::CValueContainer>& container, std::int32_t& state);
