/*
 * Keeps one notification channel available by chaining asynchronous steps: a status or settings
 * change asks for a channel, the platform's completion stores and publishes it or arms a timer,
 * and the timer's tick asks again with the next attempt number. channel_, pending_ and
 * retry_timer_ carry the state between these steps, and disposed_ turns late callbacks into
 * no-ops. The publisher receives no arguments and reads the channel back through HeldChannel, so
 * channel_ must be set before Publish runs.
 */
#include "GUI/model/push_channel_upkeep.h"

#include <utility>

#include "GUI/model/status.h"
#include "platform/clock/clock.h"

namespace GUI {

using platform::AsyncStatus;
using platform::Ref;
using platform::WeakRef;
using platform::notifications::PushNotificationChannel;
using platform::notifications::PushNotificationChannelManager;
using platform::notifications::PushNotificationReceivedEventArgs;

CPushChannelUpkeep::CPushChannelUpkeep(Publisher publisher, std::int64_t retry_interval)
    : publisher_(std::move(publisher)), retry_interval_(retry_interval) {}

CPushChannelUpkeep::~CPushChannelUpkeep() {
  if (retry_timer_) retry_timer_->Stop();
}

void CPushChannelUpkeep::RequestChannel(std::int32_t attempt) {
  // This bound ends the retry chain: after attempts 0, 1 and 2 fail, the timer's last tick passes
  // 3, which returns here.
  if (disposed_ || channel_ || attempt < 0 || attempt > kLastAttempt) return;
  if (pending_) {
    // pending_ is emptied before Cancel, so a completion running inside that call finds no pending
    // request to clear.
    Operation old = std::move(pending_);
    old->Cancel();
  }
  Operation op = PushNotificationChannelManager::CreatePushNotificationChannelForApplicationAsync();
  // Stored before the handler is attached, so an operation that completes at once still matches
  // pending_ in OnCreated and is released.
  pending_ = op;
  WeakRef<CPushChannelUpkeep> weak(Ref<CPushChannelUpkeep>(this));
  op->Completed([weak, attempt](const Operation& done, AsyncStatus status) {
    if (Ref<CPushChannelUpkeep> self = weak.Resolve()) self->OnCreated(done, status, attempt);
  });
}

void CPushChannelUpkeep::OnCreated(const Operation& operation, AsyncStatus status, std::int32_t attempt) {
  if (disposed_) return;
  if (pending_.get() == operation.get()) pending_ = nullptr;
  switch (status) {
    case AsyncStatus::Completed: {
      Channel channel = operation->GetResults();
      if (!channel) return;
      channel->PushNotificationReceived.add(
          [](Ref<PushNotificationChannel>, Ref<PushNotificationReceivedEventArgs> args) {
            if (args) args->Cancel(true);
          });
      if (channel->Uri().IsEmpty()) return;
      channel_ = std::move(channel);
      Publish();
      return;
    }
    case AsyncStatus::Error: {
      if (retry_timer_) {
        // retry_token_ holds a single registration, so the old handler is removed before the token
        // is overwritten.
        retry_timer_->Stop();
        retry_timer_->Tick.remove(retry_token_);
      }
      retry_timer_ = platform::make<platform::xaml::DispatcherTimer>();
      WeakRef<CPushChannelUpkeep> weak(Ref<CPushChannelUpkeep>(this));
      // A raw pointer, because a Ref captured in the timer's own Tick handler would make the timer
      // keep itself alive.
      platform::xaml::DispatcherTimer* timer = retry_timer_.get();
      retry_token_ = retry_timer_->Tick.add([weak, timer, attempt](Ref<platform::Object>, Ref<platform::Object>) {
        // A DispatcherTimer ticks repeatedly until stopped; stopping it first makes each wait fire
        // once.
        timer->Stop();
        if (Ref<CPushChannelUpkeep> self = weak.Resolve()) self->OnRetryTick(attempt);
      });
      retry_timer_->Interval(platform::xaml::TimeSpan{retry_interval_});
      retry_timer_->Start();
      return;
    }
    default:
      return;  // canceled: nothing more
  }
}

void CPushChannelUpkeep::OnRetryTick(std::int32_t attempt) {
  if (disposed_) return;
  RequestChannel(attempt + 1);
}

void CPushChannelUpkeep::OnStatusChanged(std::int32_t status_id) {
  if (disposed_) return;
  // Connecting matches neither branch, so a held channel survives a reconnect.
  if (status_id != kStatusOffline && status_id != kStatusConnecting) {
    if (channel_) {
      if (platform::Clock::NowTicks() <= channel_->ExpirationTime()) {
        Publish();
      } else {
        channel_ = nullptr;
        RequestChannel(0);
      }
    } else {
      RequestChannel(0);
    }
  } else if (status_id == kStatusOffline) {
    channel_ = nullptr;
  }
}

void CPushChannelUpkeep::OnSettingChanged() {
  if (disposed_) return;
  if (channel_) {
    Publish();
  } else {
    RequestChannel(0);
  }
}

void CPushChannelUpkeep::Close() {
  if (disposed_) return;
  if (channel_) channel_->Close();
}

void CPushChannelUpkeep::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (retry_timer_) {
    retry_timer_->Stop();
    retry_timer_->Tick.remove(retry_token_);
    retry_timer_ = nullptr;
  }
  pending_ = nullptr;
  channel_ = nullptr;
  publisher_ = nullptr;
}

void CPushChannelUpkeep::Publish() {
  if (publisher_ && channel_) publisher_();
}

}  // namespace GUI
