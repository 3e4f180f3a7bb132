/*
 * Builds a toast document from a fixed text, wraps it in a notification and shows it through a
 * notifier created in each run.
 */
#include "Umbrel/push_notification_task.h"

#include "platform/notifications/notifications.h"
#include "platform/notifications/toast_xml.h"

namespace Umbrel {

void CPushNotificationTask::Run(const platform::Ref<platform::background::BackgroundTaskInstance>&) {
  using namespace platform::notifications;
  auto document = BuildToastXml(kToastText);
  auto toast = platform::make<ToastNotification>(document);
  auto notifier = ToastNotificationManager::CreateToastNotifier();
  notifier->Show(toast);
}

}  // namespace Umbrel
