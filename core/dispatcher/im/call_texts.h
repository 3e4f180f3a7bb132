// The texts under which call values go to the GUI: call type, state,
// substate, end reason and video state.
#pragma once

#include <cstdint>

#include "core/runtime/text/xobra_string.h"

// 0 "call_type_voice", 1 "call_type_video", 2 "call_type_phone", else empty.
XOBRA_CString CallTypeToString(std::int32_t type);
// 0..5 "call_state_initial" .. "call_state_terminated", else "call_state_error".
XOBRA_CString CallStateToString(std::int32_t state);
// 1 "call_substate_reconnecting", else empty.
XOBRA_CString CallSubstateToString(std::int32_t substate);
// 0..19 the end-reason texts; any unknown code "call_end_reason_internal_error".
XOBRA_CString CallEndReasonToString(std::int32_t reason);
// "on" or "off".
XOBRA_CString VideoStateToString(bool on);
