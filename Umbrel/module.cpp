// The library's two exports: the activation factory of a task class by its
// runtime class name, and whether the library may be unloaded. The core's
// process-wide settings store is made when the library is loaded and goes
// when it is unloaded; its thread is never started.
#include <cstring>
#include <string_view>

#include "Umbrel/lock_screen_tasks.h"
#include "Umbrel/presence_tasks.h"
#include "Umbrel/push_notification_task.h"
#include "Umbrel/user_away_task.h"
#include "Umbrel/user_away_timer_task.h"
#include "core/dispatcher/settings/settings.h"
#include "platform/background/task_library.h"

namespace Umbrel {

namespace {

template <class Task>
class CTaskFactory final : public platform::background::IActivationFactory, private CModuleObject {
 public:
  platform::Ref<platform::background::IBackgroundTask> ActivateInstance() override {
    return platform::make<Task>();
  }
};

using FactoryMaker = platform::background::IActivationFactory* (*)();

template <class Task>
platform::background::IActivationFactory* MakeFactory() {
  return platform::make<CTaskFactory<Task>>().detach();
}

struct ActivatableClass {
  std::u16string_view name;
  FactoryMaker make;
};

constexpr ActivatableClass kClasses[] = {
    {u"Umbrel.CAddedToLockScreenTask", &MakeFactory<CAddedToLockScreenTask>},
    {u"Umbrel.CRemovedFromLockScreenTask", &MakeFactory<CRemovedFromLockScreenTask>},
    {u"Umbrel.CUserPresentTask", &MakeFactory<CUserPresentTask>},
    {u"Umbrel.CUserStatusPollingTask", &MakeFactory<CUserStatusPollingTask>},
    {u"Umbrel.CUserAwayTask", &MakeFactory<CUserAwayTask>},
    {u"Umbrel.CUserAwayTimerTask", &MakeFactory<CUserAwayTimerTask>},
    {u"Umbrel.CPushNotificationTask", &MakeFactory<CPushNotificationTask>},
};

// The process's settings store exists while the library is loaded.
[[maybe_unused]] const bool kSettingsStoreMade = XOBRA_CSettings::Global() != nullptr;

}  // namespace

}  // namespace Umbrel

extern "C" __attribute__((visibility("default"))) platform::HRESULT DllGetActivationFactory(
    const char16_t* activatableClassId, platform::background::IActivationFactory** factory) {
  if (factory == nullptr) return platform::E_POINTER;
  *factory = nullptr;
  if (activatableClassId == nullptr) return platform::E_INVALIDARG;
  const std::u16string_view name(activatableClassId);
  for (const auto& c : Umbrel::kClasses) {
    if (c.name == name) {
      try {
        *factory = c.make();
      } catch (const std::bad_alloc&) {
        return platform::E_OUTOFMEMORY;
      }
      return platform::S_OK;
    }
  }
  return platform::background::CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __attribute__((visibility("default"))) platform::HRESULT DllCanUnloadNow() {
  return Umbrel::LiveObjectCount() == 0 ? platform::S_OK : platform::S_FALSE;
}
