/*
 * Translates call values to GUI texts and back through fixed arrays in which the position of a
 * text is its numeric value. The order of the entries is therefore binding: inserting or moving
 * one shifts the values after it in both directions. Numbers outside a table and texts not found
 * in one fall back to a value chosen by each function.
 */
#include "core/dispatcher/im/call_texts.h"

#include <array>

namespace {

constexpr std::array<const char16_t*, 3> kCallTypes = {u"call_type_voice", u"call_type_video", u"call_type_phone"};

constexpr std::array<const char16_t*, 6> kCallStates = {
    u"call_state_initial",     u"call_state_incoming",  u"call_state_alerting",
    u"call_state_progressing", u"call_state_connected", u"call_state_terminated",
};

// Must stay the index of call_end_reason_internal_error in kEndReasons; an entry inserted before
// that text would make the fallback name another reason.
constexpr std::int32_t kEndReasonInternalError = 17;

constexpr std::array<const char16_t*, 20> kEndReasons = {
    u"call_end_reason_not_ended",
    u"call_end_reason_hanged_up",
    u"call_end_reason_cancelled",
    u"call_end_reason_cancelled_remote",
    u"call_end_reason_missed",
    u"call_end_reason_declined",
    u"call_end_reason_no_answer",
    u"call_end_reason_busy",
    u"call_end_reason_wrong_number",
    u"call_end_reason_unavailable",
    u"call_end_reason_handled_by_another_instance",
    u"call_end_reason_incompatible_version",
    u"call_end_reason_nohardware",
    u"call_end_reason_nohardware_remote",
    u"call_end_reason_audio_init_failed",
    u"call_end_reason_video_init_failed",
    u"call_end_reason_no_network",
    u"call_end_reason_internal_error",
    u"call_end_reason_internal_error_remote",
    u"call_end_reason_interrupted",
};

constexpr std::array<const char16_t*, 11> kSignallingTypes = {
    u"INVITE",      u"ACCEPT",          u"DECLINE",
    u"ERROR",       u"INCOMPATIBLE_VERSION", u"NO_HARDWARE",
    u"BUSY",        u"SIGNALLING_DATA", u"HANDLED_BY_ANOTHER_INSTANCE",
    u"KEEP_ALIVE",  u"VOIP_SESSION",
};

template <std::size_t N>
bool InTable(const std::array<const char16_t*, N>&, std::int32_t value) {
  // The upper bound is exclusive: of the six call states, 5 is in the table and 6 is not.
  return value >= 0 && static_cast<std::size_t>(value) < N;
}

// The index of `text` in the table, or `otherwise`.
template <std::size_t N>
std::int32_t IndexOf(const std::array<const char16_t*, N>& table, const XOBRA_CString& text, std::int32_t otherwise) {
  // The scan runs in table order, so call_state_alerting, the third entry, gives 2.
  for (std::size_t i = 0; i < N; ++i) {
    if (text == XOBRA_CString(table[i])) return static_cast<std::int32_t>(i);
  }
  return otherwise;
}

}  // namespace

XOBRA_CString CallTypeToString(std::int32_t type) {
  return InTable(kCallTypes, type) ? XOBRA_CString(kCallTypes[type]) : XOBRA_CString();
}

// An unknown or empty text reads as a voice call, so type 7, written as an empty text, comes back
// as voice.
std::int32_t CallTypeFromString(const XOBRA_CString& text) { return IndexOf(kCallTypes, text, p2p::CallTypeVoice); }

XOBRA_CString CallStateToString(std::int32_t state) {
  return InTable(kCallStates, state) ? XOBRA_CString(kCallStates[state]) : XOBRA_CString(u"call_state_error");
}

// "call_state_error" is not in the table; it reads back as the error state through the fallback.
std::int32_t CallStateFromString(const XOBRA_CString& text) { return IndexOf(kCallStates, text, p2p::CallStateError); }

XOBRA_CString CallSubstateToString(std::int32_t substate) {
  return substate == 1 ? XOBRA_CString(u"call_substate_reconnecting") : XOBRA_CString();
}

XOBRA_CString SignallingTypeToString(std::int32_t type) {
  return InTable(kSignallingTypes, type) ? XOBRA_CString(kSignallingTypes[type]) : XOBRA_CString();
}

XOBRA_CString CallEndReasonToString(std::int32_t reason) {
  // A reason of 25 or -1 is written as entry 17. Reading differs: an unknown text becomes "not
  // ended", not an internal error.
  if (!InTable(kEndReasons, reason)) reason = kEndReasonInternalError;
  return XOBRA_CString(kEndReasons[reason]);
}

std::int32_t CallEndReasonFromString(const XOBRA_CString& text) {
  return IndexOf(kEndReasons, text, p2p::CallEndReasonNotEnded);
}

XOBRA_CString VideoStateToString(bool on) { return on ? XOBRA_CString(u"on") : XOBRA_CString(u"off"); }
