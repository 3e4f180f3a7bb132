#include "core/dispatcher/im/call_texts.h"

#include <array>

namespace {

constexpr std::array<const char16_t*, 3> kCallTypes = {u"call_type_voice", u"call_type_video", u"call_type_phone"};

constexpr std::array<const char16_t*, 6> kCallStates = {
    u"call_state_initial",     u"call_state_incoming",  u"call_state_alerting",
    u"call_state_progressing", u"call_state_connected", u"call_state_terminated",
};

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

template <std::size_t N>
bool InTable(const std::array<const char16_t*, N>&, std::int32_t value) {
  return value >= 0 && static_cast<std::size_t>(value) < N;
}

}  // namespace

XOBRA_CString CallTypeToString(std::int32_t type) {
  return InTable(kCallTypes, type) ? XOBRA_CString(kCallTypes[type]) : XOBRA_CString();
}

XOBRA_CString CallStateToString(std::int32_t state) {
  return InTable(kCallStates, state) ? XOBRA_CString(kCallStates[state]) : XOBRA_CString(u"call_state_error");
}

XOBRA_CString CallSubstateToString(std::int32_t substate) {
  return substate == 1 ? XOBRA_CString(u"call_substate_reconnecting") : XOBRA_CString();
}

XOBRA_CString CallEndReasonToString(std::int32_t reason) {
  if (!InTable(kEndReasons, reason)) reason = kEndReasonInternalError;
  return XOBRA_CString(kEndReasons[reason]);
}

XOBRA_CString VideoStateToString(bool on) { return on ? XOBRA_CString(u"on") : XOBRA_CString(u"off"); }
