// GUI::CGUIDispatcherBase: the services of the one GUI dispatcher that other
// GUI code calls, reached through the process-wide slot below. The GUI
// dispatcher implements them; model code and its tests work against this
// base (tests install a fake).
//
// Services: the event hub, the account container, the settings object, the
// call manager, the request list, posting to the core's root dispatcher,
// SendRequest, Execute (a call queued for the UI thread), TextToRtf, the
// sound player, the active pages, the main control and the window-visible
// flag.
// Threading: the slot is guarded; every service runs on the UI thread
// (Execute may be called from any thread).
#pragma once

#include <cstdint>
#include <memory>

#include "core/dispatcher/gui_dispatcher.h"
#include "core/dispatcher/gui_root_dispatcher.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"

class CGUINotificationManager;

namespace GUI {

class ActivePages;
class CCallManager;
class CGUIBaseRequest;
class CIMContainer;
class CMedia;
class CRequestList;
class CSettings;
class MainControl;

class CGUIDispatcherBase {
 public:
  using Container = platform::Ref<CValueContainer>;
  // One operation of the root dispatcher that takes a container.
  using RootOperation = std::int32_t (IGuiRootDispatcher::*)(const Container&);

  virtual ~CGUIDispatcherBase() = default;

  virtual platform::Ref<CGUINotificationManager> GetNotificationManager() = 0;
  virtual platform::Ref<CIMContainer> GetIMContainer() = 0;
  virtual platform::Ref<CSettings> GetSettings() = 0;
  virtual platform::Ref<CCallManager> GetCallManager() = 0;
  virtual platform::Ref<CRequestList> GetRequestList() = 0;
  // The core's root dispatcher of the process; null before the first start
  // and after the core stopped.
  virtual IGuiRootDispatcher* GetRootDispatcher() = 0;
  // Queues `call` for the UI thread (low priority) and returns at once.
  virtual void Execute(XOBRA_GuiCall call) = 0;
  // A rich-text document holding `text`.
  virtual platform::String TextToRtf(const platform::String& text) = 0;
  // The sound player, made on first use; owned by the dispatcher.
  virtual CMedia* GetMedia() = 0;
  virtual platform::Ref<ActivePages> GetActivePages() = 0;
  virtual platform::Ref<MainControl> GetMainControl() = 0;
  virtual bool IsWindowVisible() const = 0;
  virtual void SetWindowVisible(bool visible) = 0;

  // Binds `operation` of the root dispatcher with `container` and posts it
  // to the root queue; false when there is no root dispatcher or the queue
  // refused it. Never waits.
  bool PostToCore(RootOperation operation, const Container& container);
  // Files the request in the request list, serialises it and posts it to
  // the core (GUI::SendGuiRequest).
  virtual void SendRequest(const platform::Ref<CGUIBaseRequest>& request);
};

// The process-wide slot: the one GUI dispatcher, or empty.
std::shared_ptr<CGUIDispatcherBase> GetGUIDispatcher();
// The event hub of the installed dispatcher; null without one.
platform::Ref<CGUINotificationManager> GetGUINotificationManager();
// The settings of the installed dispatcher; null without one.
platform::Ref<CSettings> GetGUISettings();
// Installs `dispatcher` (empty to clear) and answers the one it replaces.
std::shared_ptr<CGUIDispatcherBase> SetGUIDispatcher(std::shared_ptr<CGUIDispatcherBase> dispatcher);

}  // namespace GUI
