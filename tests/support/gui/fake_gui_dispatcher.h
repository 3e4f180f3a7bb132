// A GUI dispatcher for model and request tests: real hub and request list,
// plain seam objects, a RecordingRootDispatcher as the core, a
// RecordingCallManager as the call manager, Execute queued
// on the test thread's CoreDispatcher (pump it with RunUntilIdle), TextToRtf
// as "{\rtf1 <text>}". Install() puts it in the process-wide slot and
// Uninstall (or the destructor of ScopedGuiDispatcher) empties it.
#pragma once

#include <memory>
#include <utility>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/gui_request.h"
#include "GUI/app/media.h"
#include "GUI/app/notification_manager.h"
#include "GUI/calls/call_manager.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/main_control.h"
#include "GUI/model/im_container.h"
#include "GUI/settings/settings.h"
#include "platform/ui/core_dispatcher.h"
#include "tests/support/gui/recording_call_manager.h"
#include "tests/support/gui/recording_root_dispatcher.h"

namespace velkin_test {

class FakeGuiDispatcher : public GUI::CGUIDispatcherBase {
 public:
  FakeGuiDispatcher()
      : ui_(platform::ui::CoreDispatcher::GetForCurrentThread() ? platform::ui::CoreDispatcher::GetForCurrentThread()
                                                                : platform::ui::CoreDispatcher::Create()) {}

  RecordingRootDispatcher root;
  bool root_present = true;

  platform::Ref<CGUINotificationManager> GetNotificationManager() override { return hub_; }
  platform::Ref<GUI::CIMContainer> GetIMContainer() override { return ims_; }
  platform::Ref<GUI::CSettings> GetSettings() override { return settings_; }
  platform::Ref<GUI::CCallManager> GetCallManager() override {
    return call_manager ? call_manager : platform::Ref<GUI::CCallManager>(calls_);
  }
  // When set, the call manager the dispatcher answers instead of the
  // recording one (suites of a real manager).
  platform::Ref<GUI::CCallManager> call_manager;
  platform::Ref<GUI::CRequestList> GetRequestList() override { return requests_; }
  IGuiRootDispatcher* GetRootDispatcher() override { return root_present ? &root : nullptr; }
  void Execute(XOBRA_GuiCall call) override {
    if (call) ui_->RunAsync(platform::ui::CoreDispatcherPriority::Low, std::move(call));
  }
  platform::String TextToRtf(const platform::String& text) override {
    return platform::String(u"{\\rtf1 " + text.Str() + u"}");
  }
  GUI::CMedia* GetMedia() override {
    if (!media_) media_ = std::make_unique<GUI::CMedia>();
    return media_.get();
  }
  platform::Ref<GUI::ActivePages> GetActivePages() override {
    if (!pages_) pages_ = platform::make<GUI::ActivePages>();
    return pages_;
  }
  platform::Ref<GUI::MainControl> GetMainControl() override {
    if (!main_) main_ = platform::make<GUI::MainControl>(GUI::MainControl::WithoutView{});
    return main_;
  }
  bool IsWindowVisible() const override { return visible_; }
  void SetWindowVisible(bool visible) override { visible_ = visible; }

  const platform::Ref<platform::ui::CoreDispatcher>& Ui() const { return ui_; }
  // The call manager, which records hang-up and decline requests.
  RecordingCallManager& Calls() { return *calls_; }

 private:
  platform::Ref<platform::ui::CoreDispatcher> ui_;
  platform::Ref<CGUINotificationManager> hub_ = platform::make<CGUINotificationManager>();
  platform::Ref<GUI::CIMContainer> ims_ = platform::make<GUI::CIMContainer>();
  platform::Ref<GUI::CSettings> settings_ = platform::make<GUI::CSettings>();
  platform::Ref<RecordingCallManager> calls_ = platform::make<RecordingCallManager>();
  platform::Ref<GUI::CRequestList> requests_ = platform::make<GUI::CRequestList>();
  std::unique_ptr<GUI::CMedia> media_;
  platform::Ref<GUI::ActivePages> pages_;
  platform::Ref<GUI::MainControl> main_;
  bool visible_ = true;
};

// Installs a FakeGuiDispatcher in the process-wide slot for one scope.
class ScopedGuiDispatcher {
 public:
  ScopedGuiDispatcher() : dispatcher_(std::make_shared<FakeGuiDispatcher>()) { GUI::SetGUIDispatcher(dispatcher_); }
  ~ScopedGuiDispatcher() { GUI::SetGUIDispatcher(nullptr); }
  ScopedGuiDispatcher(const ScopedGuiDispatcher&) = delete;
  ScopedGuiDispatcher& operator=(const ScopedGuiDispatcher&) = delete;
  FakeGuiDispatcher& operator*() const { return *dispatcher_; }
  FakeGuiDispatcher* operator->() const { return dispatcher_.get(); }

 private:
  std::shared_ptr<FakeGuiDispatcher> dispatcher_;
};

}  // namespace velkin_test
