/*
 * Checks the two kinds of message, one built from a function and one from an id with data and a
 * value, and how the executor treats each of them and a null pointer.
 */
#include "core/runtime/concurrency/xobra_message.h"

#include <gtest/gtest.h>

#include "core/runtime/concurrency/message_executor.h"

namespace {

TEST(XobraMessageTest, FunctionMessageDefaults) {
  XOBRA_CMessage m([] { return 5; });
  EXPECT_TRUE(m.IsValid());
  // The result stays 0 until someone stores one; Execute only returns its value.
  EXPECT_EQ(m.GetResult(), 0);
  EXPECT_EQ(m.GetReserved(), 1u);
  EXPECT_EQ(m.GetId(), 0u);
  EXPECT_EQ(m.GetData(), nullptr);
  EXPECT_EQ(m.GetValue(), 0);
  EXPECT_EQ(m.GetFlag(), 0);
  EXPECT_EQ(m.Execute(), 5);
}

TEST(XobraMessageTest, IdMessageCarriesItsFieldsAndHasNoCall) {
  int payload = 0;
  XOBRA_CMessage m(XOBRA_MESSAGE_ID_SHUTDOWN, &payload, -4);
  m.SetFlag(1);
  // Validity depends on having a function to call, not on the id or the data.
  EXPECT_FALSE(m.IsValid());
  EXPECT_EQ(m.GetId(), 0x1000u);
  EXPECT_EQ(m.GetData(), &payload);
  EXPECT_EQ(m.GetValue(), -4);
  EXPECT_EQ(m.GetFlag(), 1);
  EXPECT_EQ(m.GetReserved(), 1u);
  EXPECT_EQ(m.Execute(), 0);
}

TEST(XobraMessageExecutorTest, RunsValidMessagesOnly) {
  XOBRA_CMessageExecutor executor;
  int runs = 0;
  XOBRA_CMessage valid([&] {
    ++runs;
    return -7;
  });
  // Braces are needed: with parentheses this line would declare a function instead of a message.
  XOBRA_CMessage empty{XOBRA_MessageFunction()};
  XOBRA_CMessage id_only(1, nullptr, 0);
  EXPECT_EQ(executor.Execute(&valid), -7);
  EXPECT_EQ(executor.Execute(&empty), 0);
  EXPECT_EQ(executor.Execute(&id_only), 0);
  EXPECT_EQ(executor.Execute(nullptr), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(valid.GetResult(), 0);  // the executor does not store the result
}

}  // namespace
