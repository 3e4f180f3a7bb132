/*
 * Records what the application asks of toasts, badge and tile, and passes toasts out and launch
 * texts in. Notifier and updater calls go through the test switch first and then count in one log
 * behind one mutex; a toast continues to the notification backend once that lock is free. In the
 * other direction DeliverLaunch takes handler and dispatcher from a second guarded state and posts
 * or calls. The two locks are never held together.
 */
#include "platform/notifications/notifications.h"

#include <deque>
#include <mutex>
#include <utility>

#include "platform/core/exception.h"
#include "platform/core/hresult.h"
#include "platform/notifications/desktop_notification.h"
#include "platform/ui/core_dispatcher.h"

namespace platform::notifications {

namespace {

struct LogState {
  std::mutex lock;
  std::deque<String> toasts;
  // Its own `toasts` stays empty here; Get fills that field in the copy it returns, from the deque
  // above.
  NotificationLog::Snapshot counters;
  bool fail = false;
};

LogState& Log() {
  static LogState* state = new LogState();  // lives to the end of the process
  return *state;
}

// Takes the log's lock itself, so callers must run it before locking: std::mutex is not recursive.
void CheckFailSwitch() {
  auto& log = Log();
  std::lock_guard<std::mutex> g(log.lock);
  if (log.fail) throw COMException(E_FAIL, "notification call failed (test switch)");
}

template <class T>
void RequireNotNull(const Ref<T>& value, const char* what) {
  if (!value) throw InvalidArgumentException(std::string(what) + " is null");
}

struct LaunchState {
  std::mutex lock;
  LaunchHandler handler;
  Ref<ui::CoreDispatcher> ui;
};

LaunchState& Launch() {
  static LaunchState* state = new LaunchState();
  return *state;
}

}  // namespace

ToastNotification::ToastNotification(Ref<data::XmlDocument> content) : content_(std::move(content)) {
  // Checks the member, because the parameter has already been moved from.
  RequireNotNull(content_, "toast document");
}

void ToastNotifier::Show(const Ref<ToastNotification>& notification) {
  RequireNotNull(notification, "toast notification");
  CheckFailSwitch();
  const auto& document = notification->Content();
  // Both readings happen before the lock, so a long document does not hold up other users of the
  // log, and nothing is counted if one throws.
  String text = document->GetXml();
  DesktopNotification desktop = ReadToastDocument(*document);
  {
    auto& log = Log();
    std::lock_guard<std::mutex> g(log.lock);
    // The 65th toast pushes out the first, while toasts_shown goes on to 65.
    log.toasts.push_back(std::move(text));
    while (log.toasts.size() > NotificationLog::kMaxToasts) log.toasts.pop_front();
    ++log.counters.toasts_shown;
  }
  // Called without the log's lock, because a backend that drops the toast calls RecordDrop, which
  // takes that same lock.
  if (auto backend = GetNotificationBackend()) backend->Notify(desktop);
}

Ref<ToastNotifier> ToastNotificationManager::CreateToastNotifier() {
  CheckFailSwitch();
  return make<ToastNotifier>();
}

BadgeNotification::BadgeNotification(Ref<data::XmlDocument> content) : content_(std::move(content)) {
  RequireNotNull(content_, "badge document");
}

void BadgeUpdater::Update(const Ref<BadgeNotification>& notification) {
  RequireNotNull(notification, "badge notification");
  CheckFailSwitch();
  String text = notification->Content()->GetXml();
  auto& log = Log();
  std::lock_guard<std::mutex> g(log.lock);
  log.counters.badge = std::move(text);
  ++log.counters.badge_updates;
}

void BadgeUpdater::Clear() {
  CheckFailSwitch();
  auto& log = Log();
  std::lock_guard<std::mutex> g(log.lock);
  log.counters.badge = String();
  ++log.counters.badge_clears;
}

Ref<BadgeUpdater> BadgeUpdateManager::CreateBadgeUpdaterForApplication() {
  CheckFailSwitch();
  return make<BadgeUpdater>();
}

TileNotification::TileNotification(Ref<data::XmlDocument> content) : content_(std::move(content)) {
  RequireNotNull(content_, "tile document");
}

void TileUpdater::Update(const Ref<TileNotification>& notification) {
  RequireNotNull(notification, "tile notification");
  CheckFailSwitch();
  // Unlike the badge, the tile's document is not read; only the call is counted.
  auto& log = Log();
  std::lock_guard<std::mutex> g(log.lock);
  ++log.counters.tile_updates;
}

void TileUpdater::Clear() {
  CheckFailSwitch();
  auto& log = Log();
  std::lock_guard<std::mutex> g(log.lock);
  ++log.counters.tile_clears;
}

Ref<TileUpdater> TileUpdateManager::CreateTileUpdaterForApplication() {
  CheckFailSwitch();
  return make<TileUpdater>();
}

NotificationLog::Snapshot NotificationLog::Get() {
  auto& log = Log();
  std::lock_guard<std::mutex> g(log.lock);
  // Counters and texts are copied under one lock, so a snapshot never shows a toast counted but
  // not yet listed.
  Snapshot s = log.counters;
  s.toasts.assign(log.toasts.begin(), log.toasts.end());
  return s;
}

void NotificationLog::RecordDrop(const std::string& why) {
  auto& log = Log();
  std::lock_guard<std::mutex> g(log.lock);
  ++log.counters.drops;
  log.counters.last_drop = why;
}

void NotificationLog::ResetForTest() {
  auto& log = Log();
  std::lock_guard<std::mutex> g(log.lock);
  log.toasts.clear();
  // Only the log is reset; the launch handler and the installed backend stay as they are.
  log.counters = Snapshot{};
  log.fail = false;
}

void NotificationLog::FailCallsForTest(bool fail) {
  auto& log = Log();
  std::lock_guard<std::mutex> g(log.lock);
  log.fail = fail;
}

void SetLaunchHandler(LaunchHandler handler) {
  auto& state = Launch();
  // Looked up on the calling thread, which therefore decides where launches run; clearing the
  // handler clears the dispatcher too.
  auto ui = handler ? ui::CoreDispatcher::GetForCurrentThread() : Ref<ui::CoreDispatcher>();
  std::lock_guard<std::mutex> g(state.lock);
  state.handler = std::move(handler);
  state.ui = std::move(ui);
}

bool DeliverLaunch(const String& launch) {
  LaunchHandler handler;
  Ref<ui::CoreDispatcher> ui;
  {
    auto& state = Launch();
    std::lock_guard<std::mutex> g(state.lock);
    // Copied out so that the handler runs without the lock and may call SetLaunchHandler itself; a
    // handler replaced just after this still receives the current launch.
    handler = state.handler;
    ui = state.ui;
  }
  if (!handler) return false;
  {
    auto& log = Log();
    std::lock_guard<std::mutex> g(log.lock);
    ++log.counters.launches;
  }
  // On the UI thread itself, or with no dispatcher, the handler runs right here, before the
  // function returns.
  if (ui && !ui->IsShutDown() && !ui->HasThreadAccess()) {
    // The lambda owns its handler and text, since this call may have returned before it runs; the
    // answer is Post's, not the handler's.
    return ui->Post([handler = std::move(handler), launch] { handler(launch); });
  }
  handler(launch);
  return true;
}

}  // namespace platform::notifications
