// The status line of a recent-calls row, from the English texts of its keys.
#include <gtest/gtest.h>

#include <string>

#include "GUI/calls/call.h"
#include "GUI/calls/recent_call_data_item.h"
#include "tests/GUI/calls/calls_test_support.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using calls_test::CallsTest;
using platform::String;

// The tests call the static status function directly, without making a row. Its result depends on
// the state key, the length, the end reason, the direction and whether the call manager holds a
// call with the given id. The fixture therefore keeps one call in the manager, and tests use a
// fresh Guid when the id must be unknown.
class RecentCallStatusTextTest : public CallsTest {
 protected:
  RecentCallStatusTextTest() {
    // The letter case here differs from the expected results on purpose: "outgoing call" must come
    // out with a capital at the start of the line, and "Missed" in lower case after the comma.
    strings_.Write("en-US", {{"call_direction_outgoing", "outgoing call"},
                             {"call_direction_incoming", "incoming call"},
                             {"call_end_reason_missed", "Missed"},
                             {"call_end_reason_busy", ""},
                             {"call_state_connected", "talking"},
                             {"call_state_alerting", "calling"}});
    listed_ = NewCall();
    gui_->GetCallManager()->AddCall(listed_);
  }
  // A null state or reason is passed on as a String made from a null pointer, which lets the cases
  // cover absent values.
  std::string Status(const char16_t* state, std::uint32_t seconds, const char16_t* reason, bool outgoing,
                     const platform::Guid& id) {
    return CRecentCallDataItem::GetStatusText(String(state), seconds, String(reason), outgoing, id).ToUtf8();
  }
  velkin_test::ScopedStringTable strings_;
  platform::Ref<CCall> listed_;
};

// A length above zero wins over the reason; with zero the reason text follows, and if that is
// empty or its key is unknown the direction stands alone. 75 seconds read 01:15, while 3725 are
// 3600 + 120 + 5 and read 01:02:05, so hours show only when needed. Two blanks precede a length,
// one precedes a reason.
TEST_F(RecentCallStatusTextTest, EndedCallsReadTheDirectionWithTheLengthOrTheEndReason) {
  const platform::Guid any = platform::Guid::NewGuid();
  struct Case {
    std::uint32_t seconds;
    const char16_t* reason;
    bool outgoing;
    const char* text;
  };
  const Case cases[] = {
      {75, u"call_end_reason_missed", true, "Outgoing call,  01:15"},  // the reason is not used
      {3725, nullptr, false, "Incoming call,  01:02:05"},
      {0, u"call_end_reason_missed", false, "Incoming call, missed"},
      {0, u"call_end_reason_busy", true, "Outgoing call"},  // an empty reason text
      {0, u"call_end_reason_unknown_key", true, "Outgoing call"},
      {0, nullptr, true, "Outgoing call"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Status(u"call_state_terminated", c.seconds, c.reason, c.outgoing, any), c.text) << c.text;
  }
}

// For an unlisted call the given length is ignored: 42 seconds still read 00:00, here after a
// single blank. For a listed call the state text is the whole line, without direction, and a null
// state gives an empty line.
TEST_F(RecentCallStatusTextTest, CallsNotEndedReadTheirStateWhileListedElseZeroLength) {
  const platform::Guid gone = platform::Guid::NewGuid();
  EXPECT_EQ(Status(u"call_state_connected", 42, u"call_end_reason_missed", true, gone), "Outgoing call, 00:00");
  EXPECT_EQ(Status(nullptr, 0, nullptr, false, gone), "Incoming call, 00:00");
  EXPECT_EQ(Status(u"call_state_connected", 42, nullptr, true, listed_->CallId()), "Talking");
  EXPECT_EQ(Status(u"call_state_alerting", 0, nullptr, false, listed_->CallId()), "Calling");
  EXPECT_EQ(Status(nullptr, 0, nullptr, false, listed_->CallId()), "");
  // The comparison is exact: another case is a state that has not ended.
  EXPECT_EQ(Status(u"CALL_STATE_TERMINATED", 75, nullptr, true, gone), "Outgoing call, 00:00");
}

}  // namespace
