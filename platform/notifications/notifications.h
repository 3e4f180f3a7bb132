// Toasts, the badge and the live tile of the application, in the shape the
// GUI expects of the platform: XML documents wrapped in notifications and
// handed to a notifier or an updater.
//
// - ToastNotification holds its document; the notifier reads the document
//   when Show is called (a launch text written after construction counts).
//   ToastNotifier::Show records the document's text in the NotificationLog
//   and hands what the desktop shows (DesktopNotification, see
//   desktop_notification.h) to the process's notification backend, which
//   sends it to the desktop's notification service on the session bus.
// - The desktop has no badge or tile standard: BadgeUpdater and TileUpdater
//   only record in the NotificationLog (the badge's current document, the
//   number of updates and clears).
// - Launch: when the user activates a toast that carried a launch text, the
//   backend hands that text to the launch handler (SetLaunchHandler), on the
//   UI thread of the thread that set the handler.
//
// Failures: a null document or notification throws InvalidArgumentException
// (the platform's contract); the log's test switch makes the next calls
// throw COMException(E_FAIL). A missing bus or notification service never
// throws: the backend logs the drop in the NotificationLog.
// Threading: the objects are used on the UI thread; the log, the backend
// slot and the launch handler are guarded and may be used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/data/xml_dom.h"

namespace platform::notifications {

class ToastNotification final : public Object {
 public:
  explicit ToastNotification(Ref<data::XmlDocument> content);
  const Ref<data::XmlDocument>& Content() const { return content_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Notifications.ToastNotification"; }

 private:
  Ref<data::XmlDocument> content_;
};

class ToastNotifier final : public Object {
 public:
  // Records the toast and hands it to the desktop (see the header comment).
  void Show(const Ref<ToastNotification>& notification);
  String GetRuntimeClassName() const override { return u"Windows.UI.Notifications.ToastNotifier"; }
};

class ToastNotificationManager {
 public:
  // The application's notifier (a new object per call).
  static Ref<ToastNotifier> CreateToastNotifier();
};

class BadgeNotification final : public Object {
 public:
  explicit BadgeNotification(Ref<data::XmlDocument> content);
  const Ref<data::XmlDocument>& Content() const { return content_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Notifications.BadgeNotification"; }

 private:
  Ref<data::XmlDocument> content_;
};

class BadgeUpdater final : public Object {
 public:
  // The badge now shows the notification's document (recorded).
  void Update(const Ref<BadgeNotification>& notification);
  void Clear();
  String GetRuntimeClassName() const override { return u"Windows.UI.Notifications.BadgeUpdater"; }
};

class BadgeUpdateManager {
 public:
  static Ref<BadgeUpdater> CreateBadgeUpdaterForApplication();
};

class TileNotification final : public Object {
 public:
  explicit TileNotification(Ref<data::XmlDocument> content);
  const Ref<data::XmlDocument>& Content() const { return content_; }
  String GetRuntimeClassName() const override { return u"Windows.UI.Notifications.TileNotification"; }

 private:
  Ref<data::XmlDocument> content_;
};

class TileUpdater final : public Object {
 public:
  void Update(const Ref<TileNotification>& notification);
  void Clear();
  String GetRuntimeClassName() const override { return u"Windows.UI.Notifications.TileUpdater"; }
};

class TileUpdateManager {
 public:
  static Ref<TileUpdater> CreateTileUpdaterForApplication();
};

// What the platform was asked to do, kept for the program's diagnostics and
// for tests. Bounded: only the last kMaxToasts toast texts are kept.
class NotificationLog {
 public:
  static constexpr std::size_t kMaxToasts = 64;

  struct Snapshot {
    std::vector<String> toasts;  // the documents' texts at Show time, oldest first
    String badge;                // the badge's document text; empty when cleared or never set
    std::uint64_t toasts_shown = 0;
    std::uint64_t badge_updates = 0;
    std::uint64_t badge_clears = 0;
    std::uint64_t tile_updates = 0;
    std::uint64_t tile_clears = 0;
    std::uint64_t drops = 0;      // notifications the desktop never got
    std::string last_drop;        // why the last one was dropped
    std::uint64_t launches = 0;   // launch texts handed to the handler
  };

  static Snapshot Get();
  // Called by backends when a notification could not be delivered.
  static void RecordDrop(const std::string& why);
  // Test aids: forget everything; make every platform call throw (true)
  // until switched off again.
  static void ResetForTest();
  static void FailCallsForTest(bool fail);
};

// The application's launch handler: receives the launch text of an
// activated toast. Set by the application object (null clears it). When the
// setting thread has a CoreDispatcher, the handler runs there; otherwise on
// the backend's thread.
using LaunchHandler = std::function<void(const String& launch)>;
void SetLaunchHandler(LaunchHandler handler);
// Called by a backend when the user activated a toast that carried
// `launch`; any thread. Answers false when no handler is set (the launch is
// dropped).
bool DeliverLaunch(const String& launch);

}  // namespace platform::notifications
