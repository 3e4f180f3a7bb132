// The operation record of a GUI request: its states, error code and count,
// progress, and the cancel and retry keys.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model/messages/im_text_message.h"
#include "core/model/operation/base_operation_data.h"
#include "tests/core/model/messages/message_fakes.h"

namespace {

using msgtest::KeysOf;
using msgtest::TextOf;

// The parsed result is dereferenced during static initialization, so the text has to stay a valid
// Guid. The records in these tests share this id.
const platform::Guid kRequestId = *platform::Guid::Parse(u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}");

// Each call fills a new container, so the keys found in it are just those this record wrote.
platform::Ref<GUI::CValueContainer> Written(const XOBRA_CBaseOperationData& record) {
  auto container = platform::make<GUI::CValueContainer>();
  record.WriteToContainer(container);
  return container;
}

// A signal that is not asked for leaves its key absent, because presence of a non-null value is
// what counts. Even false and 0 trigger the step.
platform::Ref<GUI::CValueContainer> Control(bool cancel, bool retry) {
  auto container = platform::make<GUI::CValueContainer>();
  // Any value signals; its content is not looked at.
  if (cancel) container->SetValue(u"gui_request_cancel", platform::box(false));
  if (retry) container->SetValue(u"gui_request_retry", platform::box(std::int32_t{0}));
  return container;
}

// Progress, error and state have defaults that are not written. Only the id is there from the
// start.
TEST(OperationDataTest, NewRecordWritesOnlyTheRequestId) {
  XOBRA_CBaseOperationData record(kRequestId);
  EXPECT_EQ(record.GetRequestId(), kRequestId);
  EXPECT_EQ(record.GetState(), 0);
  EXPECT_EQ(record.GetErrorCode(), 0);
  EXPECT_EQ(record.GetErrorCount(), 0);
  EXPECT_EQ(record.GetProgress(), 0.0);
  EXPECT_TRUE(record.GetLogin().IsEmpty());
  EXPECT_FALSE(record.IsFailed());
  auto container = Written(record);
  EXPECT_EQ(KeysOf(container), (std::vector<std::u16string>{u"gui_request_id"}));
  EXPECT_EQ(platform::unbox<platform::Guid>(container->GetValue(u"gui_request_id")), kRequestId);
}

// Each row: the steps applied to a new record, then the expected state,
// error code, error count, progress and keys written.
TEST(OperationDataTest, StateTable) {
  enum Step { Progress05, Progress09, Result0, Result5, Cancel, Retry, CancelAndRetry };
  // As the rows use them, state 1 is in progress, 2 succeeded, 3 failed or cancelled, and 4
  // waiting to be retried; a new record is in state 0.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::int32_t state;
    std::int32_t errorCode;
    std::int32_t errorCount;
    double progress;
    std::vector<std::u16string> keys;
  };
  const std::u16string id = u"gui_request_id";
  const std::u16string progress = u"gui_request_progress";
  const std::u16string error = u"operation_contact_error_type";
  // Trace of "progress after a failure": 0.5 gives state 1, result 5 gives state 3 with code 5 and
  // count 1, and the later 0.9 is ignored, so progress stays 0.5. After a retry the state is 4 and
  // 0.9 is taken again, back to state 1, with code 5 and count 1 kept. A success resets the code
  // to 0 but not the count. Progress is written only in state 1, and the error key only in state 3
  // with a nonzero code.
  const std::vector<Case> cases = {
      {"progress", {Progress05}, 1, 0, 0, 0.5, {id, progress}},
      {"progress then success", {Progress05, Result0}, 2, 0, 0, 0.5, {id}},
      {"failure", {Result5}, 3, 5, 1, 0.0, {id, error}},
      {"two failures", {Result5, Result5}, 3, 5, 2, 0.0, {id, error}},
      {"progress after a failure", {Progress05, Result5, Progress09}, 3, 5, 1, 0.5, {id, error}},
      {"success after a failure", {Result5, Result0}, 2, 0, 1, 0.0, {id}},
      {"cancel", {Cancel}, 3, 0, 0, 0.0, {id}},
      {"cancel after progress", {Progress05, Cancel, Progress09}, 3, 0, 0, 0.5, {id}},
      {"cancel then a late success", {Cancel, Result0}, 2, 0, 0, 0.0, {id}},
      {"cancel then a late failure", {Cancel, Result5}, 3, 5, 1, 0.0, {id, error}},
      {"retry", {Retry}, 4, 0, 0, 0.0, {id}},
      {"retry after a failure", {Result5, Retry}, 4, 5, 1, 0.0, {id}},
      {"cancel against retry", {CancelAndRetry}, 4, 0, 0, 0.0, {id}},
      {"progress after retry", {Result5, Retry, Progress09}, 1, 5, 1, 0.9, {id, progress}},
  };
  for (const auto& c : cases) {
    // The count and the code outlive a state change, so every row needs a record of its own.
    XOBRA_CBaseOperationData record(kRequestId);
    for (Step step : c.steps) {
      switch (step) {
        case Progress05: record.SetProgress(0.5); break;
        case Progress09: record.SetProgress(0.9); break;
        case Result0: record.SetResult(0); break;
        case Result5: record.SetResult(5); break;
        case Cancel: record.ReadControl(Control(true, false)); break;
        case Retry: record.ReadControl(Control(false, true)); break;
        // Both signals arrive in one container here, and the retry wins: the state ends at 4, not
        // 3.
        case CancelAndRetry: record.ReadControl(Control(true, true)); break;
      }
    }
    EXPECT_EQ(record.GetState(), c.state) << c.name;
    // A cancelled record counts as failed too, although its error code is 0.
    EXPECT_EQ(record.IsFailed(), c.state == 3) << c.name;
    EXPECT_EQ(record.GetErrorCode(), c.errorCode) << c.name;
    EXPECT_EQ(record.GetErrorCount(), c.errorCount) << c.name;
    EXPECT_EQ(record.GetProgress(), c.progress) << c.name;
    auto container = Written(record);
    std::vector<std::u16string> keys = c.keys;
    // The key lists are compared element by element, so order matters. Sorting lets a row name its
    // keys in any order.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(KeysOf(container), keys) << c.name;
    if (container->GetValue(u"gui_request_progress")) {
      EXPECT_EQ(platform::unbox<double>(container->GetValue(u"gui_request_progress")), c.progress) << c.name;
    }
    // The code itself is not written: result 5 appears in the container as the generic error text.
    if (container->GetValue(u"operation_contact_error_type")) {
      EXPECT_EQ(TextOf(container, u"operation_contact_error_type"), u"operation_contact_error_generic") << c.name;
    }
  }
}

TEST(OperationDataTest, ControlKeepsTheRequestContainer) {
  XOBRA_CBaseOperationData record(kRequestId);
  // No control has been read yet, so there is no request to build a message from.
  EXPECT_FALSE(record.CreateIMMessage());
  auto request = platform::make<GUI::CValueContainer>();
  request->SetValue(u"gui_request_cancel", nullptr);  // a null value is no signal
  record.ReadControl(request);
  // The pointers are compared: the record holds the very container it was given, not a copy. That
  // is why the keys set on the request further down reach CreateIMMessage without another
  // ReadControl.
  EXPECT_EQ(record.GetRequestContainer().get(), request.get());
  EXPECT_EQ(record.GetState(), 0);
  EXPECT_FALSE(record.RecordStatistics());
  // No message type: no message.
  EXPECT_FALSE(record.CreateIMMessage());

  request->SetValue(u"im_message_type", platform::box(u"im_message_text"));
  request->SetValue(u"simple_text", platform::box(u"hi"));
  // The type key selects the message class, and the message is filled from the same container.
  // Direction 1 is outgoing.
  auto message = std::dynamic_pointer_cast<XOBRA_CIMTextMessage>(record.CreateIMMessage());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetText(), u"hi");
  EXPECT_EQ(message->GetDirection(), 1);
}

// Hands its session to the base class's ProtocolCode together with two candidate codes, 2 and 3.
// The session pointer is not owned, so the session must outlive the record.
class FileRecord : public XOBRA_IFileOperationData {
 public:
  explicit FileRecord(XOBRA_IIMSessionCalls* session) : XOBRA_IFileOperationData(kRequestId), session_(session) {}
  std::int32_t GetProtocolCode() const override { return ProtocolCode(session_, 2, 3); }

 private:
  XOBRA_IIMSessionCalls* session_;
};

// The answer 4 is neither of the candidates 2 and 3. It comes back both for a null session and for
// a session that has no login record.
TEST(OperationDataTest, FileRecordWithoutASessionHasNoNetwork) {
  FileRecord record(nullptr);
  EXPECT_EQ(record.GetProtocolCode(), 4);
  auto session = msgtest::FakeMessageSession::Create();  // no login record
  FileRecord withSession(session.get());
  EXPECT_EQ(withSession.GetProtocolCode(), 4);
}

}  // namespace
