/*
 * Hands channel requests to the installed backend and brings its answers and pushes back to the
 * thread that asked. A request takes that thread's dispatcher and passes it on to the channel it
 * makes, so completions and pushes alike go through RunOn. Requests and channels hold the backend
 * weakly and do not keep it alive. The installed backend, the closed flag and the push flags sit
 * behind mutexes, because a backend may act from another thread than the application.
 */
#include "platform/notifications/push_channel.h"

#include <utility>

namespace platform::notifications {

namespace {

// The desktop has no push service: every request ends with Error.
class UnavailablePushBackend final : public IPushChannelBackend {
 public:
  void OnChannelRequested(const Ref<PushChannelRequest>& request) override {
    request->Fail(kErrorPushPlatformUnavailable);
  }
};

std::mutex g_backend_lock;
std::shared_ptr<IPushChannelBackend> g_backend;

// Runs `work` on the dispatcher's thread (posted), or at once when there is
// no dispatcher. False when the dispatcher has shut down (work dropped).
bool RunOn(const Ref<ui::CoreDispatcher>& dispatcher, std::function<void()> work) {
  if (!dispatcher) {
    work();
    return true;
  }
  return dispatcher->Post(std::move(work));
}

}  // namespace

// Affects later requests; those already made, and their channels, stay with the backend they were
// given.
void SetPushChannelBackend(std::shared_ptr<IPushChannelBackend> backend) {
  std::lock_guard<std::mutex> g(g_backend_lock);
  g_backend = std::move(backend);
}

std::shared_ptr<IPushChannelBackend> GetPushChannelBackend() {
  std::lock_guard<std::mutex> g(g_backend_lock);
  // Made on first use and again after a null was installed. The returned shared pointer keeps the
  // backend alive for the caller even if another is installed meanwhile.
  if (!g_backend) g_backend = std::make_shared<UnavailablePushBackend>();
  return g_backend;
}

// ---- PushNotificationReceivedEventArgs ----

bool PushNotificationReceivedEventArgs::Cancel() const {
  std::lock_guard<std::mutex> g(lock_);
  return cancel_;
}

void PushNotificationReceivedEventArgs::Cancel(bool value) {
  std::lock_guard<std::mutex> g(lock_);
  cancel_ = value;
}

bool PushNotificationReceivedEventArgs::Raised() const {
  std::lock_guard<std::mutex> g(lock_);
  return raised_;
}

void PushNotificationReceivedEventArgs::MarkRaised() {
  std::lock_guard<std::mutex> g(lock_);
  raised_ = true;
}

// ---- PushNotificationChannel ----

PushNotificationChannel::PushNotificationChannel(String uri, std::int64_t expiration_ticks,
                                                 std::shared_ptr<IPushChannelBackend> backend,
                                                 Ref<ui::CoreDispatcher> dispatcher)
    : uri_(std::move(uri)),
      expiration_ticks_(expiration_ticks),
      backend_(std::move(backend)),
      dispatcher_(std::move(dispatcher)) {}

PushNotificationChannel::~PushNotificationChannel() = default;

void PushNotificationChannel::Close() {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (closed_) return;
    closed_ = true;
  }
  // Called outside the lock, so the backend may ask IsClosed or call Close again without
  // deadlocking on the non-recursive mutex.
  if (auto backend = backend_.lock()) backend->OnChannelClosed(Ref<PushNotificationChannel>(this));
}

bool PushNotificationChannel::IsClosed() const {
  std::lock_guard<std::mutex> g(lock_);
  return closed_;
}

Ref<PushNotificationReceivedEventArgs> PushNotificationChannel::Deliver(PushNotificationType type, String content) {
  auto args = make<PushNotificationReceivedEventArgs>(type, std::move(content));
  // The caller still gets arguments for a closed channel; their Raised stays false.
  if (IsClosed()) return args;
  // The reference held by the work keeps the channel alive until the dispatcher has run it.
  Ref<PushNotificationChannel> self(this);
  static_cast<void>(RunOn(dispatcher_, [self, args] { self->Raise(args); }));
  return args;
}

void PushNotificationChannel::Raise(const Ref<PushNotificationReceivedEventArgs>& args) {
  // Checked again because the channel may have been closed between the posting and this run.
  if (IsClosed()) return;
  // Set ahead of the handlers, so Raised can read true on another thread while they still run.
  args->MarkRaised();
  PushNotificationReceived.invoke(Ref<PushNotificationChannel>(this), args);
}

// ---- PushChannelRequest ----

PushChannelRequest::PushChannelRequest(Ref<PushChannelOperation> operation,
                                       std::shared_ptr<IPushChannelBackend> backend,
                                       Ref<ui::CoreDispatcher> dispatcher)
    : operation_(std::move(operation)), backend_(std::move(backend)), dispatcher_(std::move(dispatcher)) {}

void PushChannelRequest::OnUiThread(std::function<void()> work) {
  static_cast<void>(RunOn(dispatcher_, std::move(work)));
}

Ref<PushNotificationChannel> PushChannelRequest::Complete(String uri, std::int64_t expiration_ticks) {
  if (operation_->Status() != AsyncStatus::Started || operation_->IsCancellationRequested()) return nullptr;
  auto channel = make<PushNotificationChannel>(std::move(uri), expiration_ticks, backend_.lock(), dispatcher_);
  auto op = operation_;
  // The application may cancel between the check above and this run, so the operation decides and
  // its result is ignored. The work holds the operation itself and does not need the request to
  // live on.
  OnUiThread([op, channel] { static_cast<void>(op->Complete(channel)); });
  return channel;
}

void PushChannelRequest::Fail(HRESULT error) {
  auto op = operation_;
  OnUiThread([op, error] { static_cast<void>(op->Fail(error)); });
}

void PushChannelRequest::ReportCanceled() {
  auto op = operation_;
  OnUiThread([op] { static_cast<void>(op->ReportCanceled()); });
}

bool PushChannelRequest::IsCancellationRequested() const { return operation_->IsCancellationRequested(); }

// ---- PushNotificationChannelManager ----

Ref<PushChannelOperation> PushNotificationChannelManager::CreatePushNotificationChannelForApplicationAsync() {
  auto op = PushChannelOperation::Create();
  auto backend = GetPushChannelBackend();
  // Taken here because this code runs on the asking thread, while the answer may come from
  // another.
  auto request = make<PushChannelRequest>(op, backend, ui::CoreDispatcher::GetForCurrentThread());
  try {
    backend->OnChannelRequested(request);
  } catch (const std::bad_alloc&) {
    // Out of memory goes to the caller. This handler must precede the std::exception one, which
    // would otherwise turn it into E_FAIL.
    throw;
  } catch (const Exception& e) {
    request->Fail(e.HResult());
  } catch (const std::exception&) {
    request->Fail(E_FAIL);
  }
  return op;
}

}  // namespace platform::notifications
