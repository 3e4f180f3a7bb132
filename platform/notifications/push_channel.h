// Push-notification channels of the application.
//
// PushNotificationChannelManager::CreatePushNotificationChannelForApplicationAsync
// asks the installed backend for a channel. The operation and everything a
// channel raises (PushNotificationReceived) reach the UI thread that asked:
// a backend may answer from any thread, the layer posts its answer to the
// CoreDispatcher of the requesting thread (a thread without one gets the
// answer on the answering thread). A channel has a Uri (the address a push
// service sends to), an ExpirationTime (100-ns ticks since 1601, UTC, as
// platform::Clock reads) and Close; a closed channel delivers nothing more.
//
// The production backend has no push service on this desktop: every request
// ends with Error (kErrorPushPlatformUnavailable). Tests install their own
// backend (SetPushChannelBackend) and drive requests and pushes by hand.
//
// Failures never throw out of the backend side: a request that was
// cancelled or already answered drops a late answer; a push to a closed
// channel, or one whose UI dispatcher has shut down, is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/core/event.h"
#include "platform/core/hresult.h"
#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/threading/async_operation.h"
#include "platform/ui/core_dispatcher.h"

namespace platform::notifications {

// The platform's answer when no push service is available.
inline constexpr HRESULT kErrorPushPlatformUnavailable = static_cast<HRESULT>(0x803E0105u);

enum class PushNotificationType : std::int32_t { Toast = 0, Tile = 1, Badge = 2, Raw = 3 };

class PushNotificationChannel;

// What a received push carries; handlers set Cancel to keep the platform
// from showing it.
class PushNotificationReceivedEventArgs : public Object {
 public:
  PushNotificationReceivedEventArgs(PushNotificationType type, String content)
      : type_(type), content_(std::move(content)) {}
  String GetRuntimeClassName() const override {
    return u"Windows.Networking.PushNotifications.PushNotificationReceivedEventArgs";
  }

  PushNotificationType NotificationType() const { return type_; }
  // The payload as the service sent it (XML text for toast, tile and badge).
  String Content() const { return content_; }
  bool Cancel() const;
  void Cancel(bool value);
  // True once the handlers of the channel ran for this push.
  bool Raised() const;

 private:
  friend class PushNotificationChannel;
  void MarkRaised();

  const PushNotificationType type_;
  const String content_;
  mutable std::mutex lock_;
  bool cancel_ = false;
  bool raised_ = false;
};

// The backend side of the channels (the production one, or a test fake).
class IPushChannelBackend {
 public:
  virtual ~IPushChannelBackend() = default;
  // A channel request started; the backend answers later (any thread)
  // through the request's Complete / Fail / ReportCanceled.
  virtual void OnChannelRequested(const Ref<class PushChannelRequest>& request) = 0;
  // A channel handed out by this backend was closed by the application.
  virtual void OnChannelClosed(const Ref<PushNotificationChannel>& channel) { static_cast<void>(channel); }
};

class PushNotificationChannel : public Object {
 public:
  PushNotificationChannel(String uri, std::int64_t expiration_ticks,
                          std::shared_ptr<IPushChannelBackend> backend,
                          Ref<ui::CoreDispatcher> dispatcher);
  ~PushNotificationChannel() override;
  String GetRuntimeClassName() const override { return u"Windows.Networking.PushNotifications.PushNotificationChannel"; }

  String Uri() const { return uri_; }
  std::int64_t ExpirationTime() const { return expiration_ticks_; }
  // Stops the channel: no more pushes, the backend is told once.
  void Close();
  bool IsClosed() const;

  Event<Ref<PushNotificationChannel>, Ref<PushNotificationReceivedEventArgs>> PushNotificationReceived;

  // Backend side: hands a push to the application. It is raised on the UI
  // thread; the returned arguments show afterwards whether a handler
  // cancelled it (Raised, Cancel). Dropped (never raised) when the channel
  // is closed or its dispatcher has shut down.
  Ref<PushNotificationReceivedEventArgs> Deliver(PushNotificationType type, String content);

 private:
  void Raise(const Ref<PushNotificationReceivedEventArgs>& args);

  const String uri_;
  const std::int64_t expiration_ticks_;
  std::weak_ptr<IPushChannelBackend> backend_;
  Ref<ui::CoreDispatcher> dispatcher_;
  mutable std::mutex lock_;
  bool closed_ = false;
};

using PushChannelOperation = AsyncOperation<Ref<PushNotificationChannel>>;

// One channel request as the backend sees it. Every answer goes to the UI
// thread of the requester; only the first answer counts.
class PushChannelRequest : public Object {
 public:
  PushChannelRequest(Ref<PushChannelOperation> operation, std::shared_ptr<IPushChannelBackend> backend,
                     Ref<ui::CoreDispatcher> dispatcher);

  // Ends the request with a new channel and answers that channel (null,
  // and nothing is made, when the request had already ended or been
  // cancelled by the application). The operation completes on the UI
  // thread; should the application cancel it before then, the channel is
  // dropped there.
  Ref<PushNotificationChannel> Complete(String uri, std::int64_t expiration_ticks);
  // Ends the request with Error (E_FAIL for a success code).
  void Fail(HRESULT error);
  // Ends the request with Canceled.
  void ReportCanceled();
  // True once the application cancelled the operation.
  bool IsCancellationRequested() const;
  const Ref<PushChannelOperation>& Operation() const { return operation_; }

 private:
  void OnUiThread(std::function<void()> work);

  Ref<PushChannelOperation> operation_;
  std::weak_ptr<IPushChannelBackend> backend_;
  Ref<ui::CoreDispatcher> dispatcher_;
};

class PushNotificationChannelManager {
 public:
  // Starts a channel request with the installed backend. Never throws for a
  // missing service: the operation ends with Error instead.
  static Ref<PushChannelOperation> CreatePushNotificationChannelForApplicationAsync();
};

// The process-wide backend; null restores the production one. Thread-safe.
void SetPushChannelBackend(std::shared_ptr<IPushChannelBackend> backend);
std::shared_ptr<IPushChannelBackend> GetPushChannelBackend();

}  // namespace platform::notifications
