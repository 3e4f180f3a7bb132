// "message_state" has one kind in every container: a boxed 64-bit integer,
// as the history's file records write it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/model/history/history_file_messages.h"
#include "core/model/messages/message_state.h"
#include "platform/core/box.h"

namespace {

// The writer boxes whatever integer it is given, so the test checks the kind of the box before it
// unboxes it. A null container is accepted and ignored.
TEST(MessageStateTest, WrittenAsASixtyFourBitBox) {
  auto container = platform::make<GUI::CValueContainer>();
  XOBRA_WriteMessageState(container, 7);
  const auto value = container->GetValue(u"message_state");
  ASSERT_TRUE(platform::is_box_of<std::int64_t>(value));
  EXPECT_EQ(platform::unbox<std::int64_t>(value), 7);
  // The second write replaces the first under the same key, and the sign survives the widening to
  // 64 bits.
  XOBRA_WriteMessageState(container, -2);
  EXPECT_EQ(platform::unbox<std::int64_t>(container->GetValue(u"message_state")), -2);
  XOBRA_WriteMessageState(nullptr, 1);  // nothing to write into
}

TEST(MessageStateTest, ReadTakesOnlyTheOneKind) {
  // The last member is what the output argument must hold afterwards. It starts at 99, so a row
  // with read false and state 99 proves that a refused value leaves the output untouched.
  struct Case {
    const char* name;
    platform::Ref<platform::Object> value;
    bool read;
    std::int32_t state;
  };
  // The range rows catch a plain narrowing cast: 1 << 32 would become 0, and the smallest 32-bit
  // value minus 1 would become 2147483647. Both must be refused, while the 32-bit minimum itself
  // is still accepted.
  const Case cases[] = {
      {"Int64", platform::box(std::int64_t{3}), true, 3},
      {"negative Int64", platform::box(std::int64_t{-1}), true, -1},
      {"smallest 32-bit", platform::box(std::int64_t{std::numeric_limits<std::int32_t>::min()}), true,
       std::numeric_limits<std::int32_t>::min()},
      {"above 32 bits", platform::box(std::int64_t{1} << 32), false, 99},
      {"below 32 bits", platform::box(std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1), false, 99},
      {"Int32", platform::box(std::int32_t{3}), false, 99},
      {"UInt32", platform::box(std::uint32_t{3}), false, 99},
      {"text", platform::box(u"3"), false, 99},
      {"null", nullptr, false, 99},
  };
  for (const auto& c : cases) {
    auto container = platform::make<GUI::CValueContainer>();
    container->SetValue(u"message_state", c.value);
    std::int32_t state = 99;
    EXPECT_EQ(XOBRA_ReadMessageState(container, state), c.read) << c.name;
    EXPECT_EQ(state, c.state) << c.name;
  }
  // A container without the key and a null container are refused like a wrong kind, again without
  // touching the output.
  std::int32_t state = 99;
  EXPECT_FALSE(XOBRA_ReadMessageState(platform::make<GUI::CValueContainer>(), state));
  EXPECT_FALSE(XOBRA_ReadMessageState(nullptr, state));
  EXPECT_EQ(state, 99);
}

TEST(MessageStateTest, FileRecordsWriteTheSameKind) {
  XOBRA_CHistoryMessageFileUpload upload;
  upload.m_messageState = 4;
  XOBRA_CHistoryMessageFileDownload download;
  download.m_messageState = -3;
  // The casts give both list elements one pointer type, which the braced list needs. The records
  // are then written through their base class.
  for (const XOBRA_CHistoryMessage* record : {static_cast<const XOBRA_CHistoryMessage*>(&upload),
                                              static_cast<const XOBRA_CHistoryMessage*>(&download)}) {
    auto written = platform::make<GUI::CValueContainer>();
    record->WriteToContainer(written);
    auto ours = platform::make<GUI::CValueContainer>();
    std::int32_t state = 0;
    ASSERT_TRUE(XOBRA_ReadMessageState(written, state));
    XOBRA_WriteMessageState(ours, state);
    const auto written_value = written->GetValue(u"message_state");
    const auto our_value = ours->GetValue(u"message_state");
    ASSERT_TRUE(written_value && our_value);
    // For a polymorphic class, typeid of a reference names the real type of the object, so this
    // compares the kinds of the two boxes and not their values. The null check above must come
    // first.
    const platform::Object& written_state = *written_value;
    const platform::Object& our_state = *our_value;
    EXPECT_EQ(typeid(written_state), typeid(our_state));
  }
}

}  // namespace
