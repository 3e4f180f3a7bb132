/*
 * Checks the conversions between call numbers and their texts, the default values of the call
 * records, and the calculation of a call's expiry time. No session is needed, because the
 * functions depend on nothing but their arguments. Where a text can also be parsed, each row is
 * tested in both directions; unknown numbers and unknown texts are tested separately, since their
 * fallbacks differ from table to table.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/dispatcher/call_engine_interface.h"

namespace {

// Copies the text into a standard string, so that comparing it with a literal compares characters
// and not pointers. The copy is made before the statement ends and does not depend on how long the
// converted string lives.
std::u16string S(const XOBRA_CString& text) { return std::u16string(text.ToPlatformString().Data()); }

// One table row. The text is a plain pointer because the rows point at string literals, which live
// as long as the program.
struct TextCase {
  std::int32_t value;
  const char16_t* text;
};

// Every row of each table, both ways.
TEST(CallRecordsTest, CallTypeTexts) {
  for (const TextCase& c : {TextCase{0, u"call_type_voice"}, {1, u"call_type_video"}, {2, u"call_type_phone"}}) {
    EXPECT_EQ(S(CallTypeToString(c.value)), c.text);
    EXPECT_EQ(CallTypeFromString(XOBRA_CString(c.text)), c.value);
  }
  // An unknown number gives an empty text, but an unknown text gives 0, which is also the voice
  // type. A caller therefore cannot tell a misspelt type from a real voice call. The match needs
  // the full prefix and the exact case: Call_type_phone gives 0, not 2.
  EXPECT_EQ(S(CallTypeToString(3)), u"");
  EXPECT_EQ(S(CallTypeToString(-1)), u"");
  EXPECT_EQ(CallTypeFromString(XOBRA_CString(u"voice")), 0);
  EXPECT_EQ(CallTypeFromString(XOBRA_CString(u"Call_type_phone")), 0);
  EXPECT_EQ(CallTypeFromString(XOBRA_CString()), 0);
}

TEST(CallRecordsTest, CallStateTexts) {
  const TextCase table[] = {{0, u"call_state_initial"},     {1, u"call_state_incoming"},
                            {2, u"call_state_alerting"},    {3, u"call_state_progressing"},
                            {4, u"call_state_connected"},   {5, u"call_state_terminated"}};
  for (const TextCase& c : table) {
    EXPECT_EQ(S(CallStateToString(c.value)), c.text);
    EXPECT_EQ(CallStateFromString(XOBRA_CString(c.text)), c.value);
  }
  // Numbers outside 0 to 5 share one error text.
  for (std::int32_t value : {6, -1, 7, 1000}) EXPECT_EQ(S(CallStateToString(value)), u"call_state_error") << value;
  // Unknown texts give 6, one past the last real state, so the error text and 6 convert into each
  // other. Neither a different case nor a trailing space is forgiven.
  for (const char16_t* text : {u"call_state_error", u"", u"CALL_STATE_INITIAL", u"call_state_initial "}) {
    EXPECT_EQ(CallStateFromString(XOBRA_CString(text)), 6);
  }
}

// Only number 1 has a text. Zero gives the same empty result as an unknown number.
TEST(CallRecordsTest, SubstateTexts) {
  EXPECT_EQ(S(CallSubstateToString(0)), u"");
  EXPECT_EQ(S(CallSubstateToString(1)), u"call_substate_reconnecting");
  EXPECT_EQ(S(CallSubstateToString(2)), u"");
  EXPECT_EQ(S(CallSubstateToString(-1)), u"");
}

// These texts are tested from number to text alone. Numbers on either side of 0 to 10 give an
// empty text, not ERROR, which belongs to number 3.
TEST(CallRecordsTest, SignallingTypeTexts) {
  const TextCase table[] = {{0, u"INVITE"},
                            {1, u"ACCEPT"},
                            {2, u"DECLINE"},
                            {3, u"ERROR"},
                            {4, u"INCOMPATIBLE_VERSION"},
                            {5, u"NO_HARDWARE"},
                            {6, u"BUSY"},
                            {7, u"SIGNALLING_DATA"},
                            {8, u"HANDLED_BY_ANOTHER_INSTANCE"},
                            {9, u"KEEP_ALIVE"},
                            {10, u"VOIP_SESSION"}};
  for (const TextCase& c : table) EXPECT_EQ(S(SignallingTypeToString(c.value)), c.text) << c.value;
  EXPECT_EQ(S(SignallingTypeToString(11)), u"");
  EXPECT_EQ(S(SignallingTypeToString(-1)), u"");
}

TEST(CallRecordsTest, EndReasonTexts) {
  const TextCase table[] = {{0, u"call_end_reason_not_ended"},
                            {1, u"call_end_reason_hanged_up"},
                            {2, u"call_end_reason_cancelled"},
                            {3, u"call_end_reason_cancelled_remote"},
                            {4, u"call_end_reason_missed"},
                            {5, u"call_end_reason_declined"},
                            {6, u"call_end_reason_no_answer"},
                            {7, u"call_end_reason_busy"},
                            {8, u"call_end_reason_wrong_number"},
                            {9, u"call_end_reason_unavailable"},
                            {10, u"call_end_reason_handled_by_another_instance"},
                            {11, u"call_end_reason_incompatible_version"},
                            {12, u"call_end_reason_nohardware"},
                            {13, u"call_end_reason_nohardware_remote"},
                            {14, u"call_end_reason_audio_init_failed"},
                            {15, u"call_end_reason_video_init_failed"},
                            {16, u"call_end_reason_no_network"},
                            {17, u"call_end_reason_internal_error"},
                            {18, u"call_end_reason_internal_error_remote"},
                            {19, u"call_end_reason_interrupted"}};
  for (const TextCase& c : table) {
    EXPECT_EQ(S(CallEndReasonToString(c.value)), c.text) << c.value;
    EXPECT_EQ(CallEndReasonFromString(XOBRA_CString(c.text)), c.value);
  }
  // Unknown numbers take the text of reason 17, so 20 converted to text and back comes out as 17.
  for (std::int32_t value : {20, -1, 250}) {
    EXPECT_EQ(S(CallEndReasonToString(value)), u"call_end_reason_internal_error") << value;
  }
  // In the other direction the fallback is 0, meaning not ended; an unreadable reason does not
  // turn into an internal error.
  EXPECT_EQ(CallEndReasonFromString(XOBRA_CString(u"Call_end_reason_busy")), 0);
  EXPECT_EQ(CallEndReasonFromString(XOBRA_CString(u"")), 0);
}

TEST(CallRecordsTest, RecordDefaults) {
  const p2p::SignallingMessage message;
  EXPECT_EQ(message.protocolVersion, 1);
  // A message that nobody has filled in is an error (3), not an invite (0), so code that builds an
  // invite must set the type itself.
  EXPECT_EQ(message.type, p2p::SignallingError);
  EXPECT_EQ(message.type, 3);
  EXPECT_EQ(message.callType, 0);
  EXPECT_EQ(message.cookie, 0);
  EXPECT_TRUE(message.callId.IsEmpty());
  EXPECT_TRUE(message.relaySessionId.IsEmpty());
  EXPECT_TRUE(message.extraId.IsEmpty());
  for (const XOBRA_CString* text : {&message.peerLogin, &message.stunServers, &message.udpRelays,
                                    &message.tcpRelays, &message.extraText, &message.payload}) {
    EXPECT_TRUE(text->IsEmpty());
  }

  const p2p::InviteRecord invite;
  EXPECT_EQ(invite.message.type, 3);
  EXPECT_TRUE(invite.localCallId.IsEmpty());
  // The record ids start at -1 because 0 is a valid history id; a default of 0 would point at a
  // real record.
  EXPECT_EQ(invite.historyMessageId, -1);
  EXPECT_EQ(invite.callRecordId, -1);

  const p2p::CallInfo info;
  // Zero is the initial state, and end reason zero means not ended, so an untouched record
  // describes a call that has not begun.
  EXPECT_EQ(info.state, 0);
  EXPECT_EQ(info.endReason, 0);
  EXPECT_EQ(info.connectedMs, 0u);
  EXPECT_EQ(info.outgoing, 0);
  EXPECT_EQ(info.peakRecordLevel, 0);
}

TEST(CallRecordsTest, ShiftedTimeIsNinetySecondsAfterTheStart) {
  // Times count 100-nanosecond ticks, 10000000 to the second, so 90 seconds are 90 * 10000000 =
  // 900000000. The second case uses a realistic start time, which needs 64 bits.
  EXPECT_EQ(p2p::ShiftedTimeOf(0), 900000000LL);
  EXPECT_EQ(p2p::ShiftedTimeOf(133000000000000000LL), 133000000000000000LL + 90LL * 10000000LL);
}

}  // namespace
