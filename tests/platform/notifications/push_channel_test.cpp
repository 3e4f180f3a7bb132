#include "platform/notifications/push_channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/exception.h"
#include "platform/ui/core_dispatcher.h"
#include "tests/support/fake_push_channels.h"

using platform::AsyncStatus;
using platform::HRESULT;
using platform::S_OK;
using platform::Ref;
using platform::String;
using platform::notifications::kErrorPushPlatformUnavailable;
using platform::notifications::PushChannelOperation;
using platform::notifications::PushNotificationChannel;
using platform::notifications::PushNotificationChannelManager;
using platform::notifications::PushNotificationReceivedEventArgs;
using platform::notifications::PushNotificationType;
using platform::ui::CoreDispatcher;
using velkin_test::ScopedFakePushChannels;

namespace {

struct Seen {
  int calls = 0;
  AsyncStatus status = AsyncStatus::Started;
  bool on_ui_thread = false;
  Ref<PushNotificationChannel> channel;
  HRESULT error = S_OK;
};

Ref<PushChannelOperation> Request(const Ref<CoreDispatcher>& ui, Seen& seen) {
  auto op = PushNotificationChannelManager::CreatePushNotificationChannelForApplicationAsync();
  op->Completed([&seen, ui](const Ref<PushChannelOperation>& o, AsyncStatus s) {
    ++seen.calls;
    seen.status = s;
    seen.on_ui_thread = ui->HasThreadAccess();
    seen.error = o->ErrorCode();
    if (s == AsyncStatus::Completed) seen.channel = o->GetResults();
  });
  return op;
}

// Runs `f` on a thread of its own and waits for it.
template <class F>
void OnOtherThread(F f) {
  std::thread t(f);
  t.join();
}

TEST(PushChannelTest, ProductionBackendEndsEveryRequestWithErrorOnTheUiThread) {
  auto ui = CoreDispatcher::Create();
  Seen seen;
  auto op = Request(ui, seen);
  EXPECT_EQ(seen.calls, 0);  // posted, not run inside the call
  ui->RunUntilIdle();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.status, AsyncStatus::Error);
  EXPECT_EQ(seen.error, kErrorPushPlatformUnavailable);
  EXPECT_TRUE(seen.on_ui_thread);
  EXPECT_THROW(op->GetResults(), platform::Exception);
}

TEST(PushChannelTest, FakeAnswersFromAnyThreadArriveOnTheUiThread) {
  ScopedFakePushChannels push;
  auto ui = CoreDispatcher::Create();
  Seen completed, failed, canceled;
  Request(ui, completed);
  Request(ui, failed);
  Request(ui, canceled);
  EXPECT_EQ(push->RequestCount(), 3u);
  EXPECT_EQ(push->WaitingCount(), 3u);

  const std::int64_t expiry = 133'000'000'000'000'000LL;
  OnOtherThread([&] {
    EXPECT_TRUE(push->CompleteNext(u"https://push.example/ch/1", expiry));
    EXPECT_TRUE(push->FailNext(static_cast<HRESULT>(0x80072EE7u)));
    EXPECT_TRUE(push->CancelNext());
  });
  EXPECT_EQ(completed.calls + failed.calls + canceled.calls, 0);
  ui->RunUntilIdle();

  EXPECT_EQ(completed.status, AsyncStatus::Completed);
  EXPECT_TRUE(completed.on_ui_thread);
  ASSERT_TRUE(completed.channel);
  EXPECT_EQ(completed.channel->Uri(), String(u"https://push.example/ch/1"));
  EXPECT_EQ(completed.channel->ExpirationTime(), expiry);

  EXPECT_EQ(failed.status, AsyncStatus::Error);
  EXPECT_EQ(failed.error, static_cast<HRESULT>(0x80072EE7u));
  EXPECT_TRUE(failed.on_ui_thread);

  EXPECT_EQ(canceled.status, AsyncStatus::Canceled);
  EXPECT_TRUE(canceled.on_ui_thread);
  EXPECT_EQ(push->WaitingCount(), 0u);
  EXPECT_FALSE(push->FailNext());
}

TEST(PushChannelTest, DeliveryIsRaisedOnTheUiThreadAndCarriesTheCancel) {
  ScopedFakePushChannels push;
  auto ui = CoreDispatcher::Create();
  Seen seen;
  Request(ui, seen);
  push->CompleteNext(u"https://push.example/ch/2", 0);
  ui->RunUntilIdle();
  ASSERT_TRUE(seen.channel);

  std::vector<PushNotificationType> types;
  bool on_ui = false;
  seen.channel->PushNotificationReceived.add(
      [&](Ref<PushNotificationChannel> sender, Ref<PushNotificationReceivedEventArgs> args) {
        EXPECT_EQ(sender.get(), seen.channel.get());
        on_ui = ui->HasThreadAccess();
        types.push_back(args->NotificationType());
        if (args->NotificationType() != PushNotificationType::Raw) args->Cancel(true);
      });

  Ref<PushNotificationReceivedEventArgs> toast, raw;
  OnOtherThread([&] {
    toast = seen.channel->Deliver(PushNotificationType::Toast, u"<toast/>");
    raw = seen.channel->Deliver(PushNotificationType::Raw, u"payload");
  });
  EXPECT_FALSE(toast->Raised());
  ui->RunUntilIdle();
  EXPECT_TRUE(on_ui);
  EXPECT_EQ(types, (std::vector<PushNotificationType>{PushNotificationType::Toast, PushNotificationType::Raw}));
  EXPECT_TRUE(toast->Raised());
  EXPECT_TRUE(toast->Cancel());
  EXPECT_EQ(toast->Content(), String(u"<toast/>"));
  EXPECT_TRUE(raw->Raised());
  EXPECT_FALSE(raw->Cancel());
}

TEST(PushChannelTest, ClosedChannelDeliversNothingAndTellsTheBackendOnce) {
  ScopedFakePushChannels push;
  auto ui = CoreDispatcher::Create();
  Seen seen;
  Request(ui, seen);
  push->CompleteNext(u"https://push.example/ch/3", 0);
  ui->RunUntilIdle();
  ASSERT_TRUE(seen.channel);
  int raised = 0;
  seen.channel->PushNotificationReceived.add(
      [&](Ref<PushNotificationChannel>, Ref<PushNotificationReceivedEventArgs>) { ++raised; });

  auto before_close = seen.channel->Deliver(PushNotificationType::Tile, u"<tile/>");
  seen.channel->Close();
  seen.channel->Close();
  auto after_close = seen.channel->Deliver(PushNotificationType::Tile, u"<tile/>");
  ui->RunUntilIdle();
  EXPECT_EQ(raised, 0);  // the queued one is dropped too
  EXPECT_FALSE(before_close->Raised());
  EXPECT_FALSE(after_close->Raised());
  EXPECT_TRUE(seen.channel->IsClosed());
  ASSERT_EQ(push->Closed().size(), 1u);
  EXPECT_EQ(push->Closed()[0].get(), seen.channel.get());
}

TEST(PushChannelTest, ApplicationCancelWinsOverALateAnswer) {
  ScopedFakePushChannels push;
  auto ui = CoreDispatcher::Create();
  Seen first, second;
  auto op1 = Request(ui, first);
  Request(ui, second);
  op1->Cancel();  // reported at once, on the cancelling thread
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(first.status, AsyncStatus::Canceled);
  EXPECT_EQ(push->WaitingCount(), 1u);
  // The cancelled request is passed over: the answer goes to the second.
  EXPECT_TRUE(push->CompleteNext(u"https://push.example/ch/4", 0));
  ui->RunUntilIdle();
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.status, AsyncStatus::Completed);
}

TEST(PushChannelTest, AnswerAfterTheDispatcherShutDownIsDroppedWithoutThrowing) {
  ScopedFakePushChannels push;
  auto ui = CoreDispatcher::Create();
  Seen seen;
  Request(ui, seen);
  ui->Shutdown();
  EXPECT_NO_THROW(push->CompleteNext(u"https://push.example/ch/5", 0));
  EXPECT_EQ(seen.calls, 0);
}

TEST(PushChannelTest, ThrowingBackendFailsTheOperation) {
  struct Throwing : platform::notifications::IPushChannelBackend {
    void OnChannelRequested(const Ref<platform::notifications::PushChannelRequest>&) override {
      throw platform::AccessDeniedException();
    }
  };
  platform::notifications::SetPushChannelBackend(std::make_shared<Throwing>());
  auto ui = CoreDispatcher::Create();
  Seen seen;
  EXPECT_NO_THROW(Request(ui, seen));
  ui->RunUntilIdle();
  platform::notifications::SetPushChannelBackend(nullptr);
  EXPECT_EQ(seen.status, AsyncStatus::Error);
  EXPECT_EQ(seen.error, platform::AccessDeniedException().HResult());
}

}  // namespace
