/*
 * Keeps one process-wide dispatcher behind a mutex and builds the shared helpers on top of it. The
 * accessors copy the shared pointer out of the slot and then call the dispatcher through that
 * copy.
 */
#include "GUI/app/gui_dispatcher_base.h"

#include <mutex>

#include "GUI/app/gui_request.h"
#include "GUI/app/notification_manager.h"

namespace GUI {

namespace {
std::mutex g_slot_lock;
std::shared_ptr<CGUIDispatcherBase> g_slot;
}  // namespace

bool CGUIDispatcherBase::PostToCore(RootOperation operation, const Container& container) {
  IGuiRootDispatcher* root = GetRootDispatcher();
  if (root == nullptr || operation == nullptr) return false;
  // The queued call copies the container reference, so the container outlives this function; root
  // is captured as a bare pointer. A zero from Post counts as refusal.
  return root->Post([root, operation, container]() -> std::int32_t { return (root->*operation)(container); }) != 0;
}

void CGUIDispatcherBase::SendRequest(const platform::Ref<CGUIBaseRequest>& request) {
  auto list = GetRequestList();
  if (!list) return;
  SendGuiRequest(*list, request, GetRootDispatcher());
}

std::shared_ptr<CGUIDispatcherBase> GetGUIDispatcher() {
  std::lock_guard<std::mutex> g(g_slot_lock);
  return g_slot;
}

platform::Ref<CGUINotificationManager> GetGUINotificationManager() {
  std::shared_ptr<CGUIDispatcherBase> dispatcher = GetGUIDispatcher();
  return dispatcher ? dispatcher->GetNotificationManager() : nullptr;
}

platform::Ref<CSettings> GetGUISettings() {
  std::shared_ptr<CGUIDispatcherBase> dispatcher = GetGUIDispatcher();
  return dispatcher ? dispatcher->GetSettings() : nullptr;
}

std::shared_ptr<CGUIDispatcherBase> SetGUIDispatcher(std::shared_ptr<CGUIDispatcherBase> dispatcher) {
  std::lock_guard<std::mutex> g(g_slot_lock);
  // After the swap the parameter holds the old dispatcher, so its last reference is not dropped
  // under the lock.
  std::swap(g_slot, dispatcher);
  return dispatcher;
}

}  // namespace GUI
