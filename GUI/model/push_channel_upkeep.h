// GUI::CPushChannelUpkeep: the push-notification channel of one network
// account and its upkeep, shared by both networks' accounts.
//
// RequestChannel(attempt) starts a channel request (attempts 0, 1 and 2
// only; nothing while a channel is held) and cancels a pending one first.
// A request that completes with a channel whose Uri is not empty keeps that
// channel and publishes (the account's publisher builds and posts its
// record); an empty Uri drops it silently. Every channel gets a handler
// that cancels each received push (the platform shows nothing while the
// application runs). A request that fails starts the retry timer (10 s by
// default), whose tick asks again with the next attempt; a cancelled
// request does nothing. A completion releases the pending request only
// when it is that same request, so an old request cannot clear a newer one.
//
// OnStatusChanged(id) after an accepted status change: a status other than
// offline (1) and connecting (8) republishes a held channel while now
// (platform::Clock) is at most its expiry, else replaces it (attempt 0);
// without a channel it requests one. Offline releases a held channel
// without closing it. OnSettingChanged republishes a held channel, else
// requests one. Close (logout) closes a held channel and keeps it.
// Dispose (the account closing) stops the retry timer and releases the
// channel and the pending request without closing or cancelling them; the
// upkeep does nothing afterwards.
//
// Handlers hold the upkeep weakly; the publisher is the account's, which
// holds the upkeep. UI thread only (the retry timer is a DispatcherTimer);
// the platform's failures while cancelling or closing reach the caller.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/object.h"
#include "platform/notifications/push_channel.h"
#include "platform/xaml/dispatcher_timer.h"

namespace GUI {

class CPushChannelUpkeep : public platform::Object {
 public:
  using Publisher = std::function<void()>;
  using Channel = platform::Ref<platform::notifications::PushNotificationChannel>;
  using Operation = platform::Ref<platform::notifications::PushChannelOperation>;

  static constexpr std::int64_t kDefaultRetryInterval = 10 * 10000000LL;  // 10 s in 100-ns units
  static constexpr std::int32_t kLastAttempt = 2;

  explicit CPushChannelUpkeep(Publisher publisher, std::int64_t retry_interval = kDefaultRetryInterval);
  ~CPushChannelUpkeep() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CPushChannelUpkeep"; }

  void RequestChannel(std::int32_t attempt);
  void OnStatusChanged(std::int32_t status_id);
  void OnSettingChanged();
  void Close();
  void Dispose();

  const Channel& HeldChannel() const { return channel_; }
  const Operation& PendingRequest() const { return pending_; }
  // The retry timer of the last failure (null before one); running while a
  // retry waits.
  const platform::Ref<platform::xaml::DispatcherTimer>& RetryTimer() const { return retry_timer_; }
  bool IsDisposed() const { return disposed_; }

 private:
  void OnCreated(const Operation& operation, platform::AsyncStatus status, std::int32_t attempt);
  void OnRetryTick(std::int32_t attempt);
  void Publish();

  Publisher publisher_;
  const std::int64_t retry_interval_;
  Channel channel_;
  Operation pending_;
  platform::Ref<platform::xaml::DispatcherTimer> retry_timer_;
  platform::EventRegistrationToken retry_token_{};
  bool disposed_ = false;
};

}  // namespace GUI
