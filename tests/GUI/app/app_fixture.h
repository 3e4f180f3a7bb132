// The application object under test: recording AppServices over a
// FakeGuiDispatcher (made at the first start, its window flag false as the
// real dispatcher's is), a root dispatcher that records Start and Stop and
// can hold Stop back, and an App that logs each first-start step. A
// XamlTestDriver gives the window, the UI dispatcher and the clock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/app_services.h"
#include "GUI/model/base_im.h"
#include "GUI/model/event_args.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace velkin_test {

using Log = std::vector<std::string>;

class RecordingCore : public RecordingRootDispatcher {
 public:
  explicit RecordingCore(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  std::int32_t Start() override {
    log_->push_back("Start");
    return 0;
  }
  std::int32_t Stop() override {
    std::unique_lock<std::mutex> g(lock_);
    released_.wait(g, [this] { return !hold_; });
    ++stopped;
    return RecordingRootDispatcher::Stop();
  }
  // Stop waits until Release.
  void Hold() {
    std::lock_guard<std::mutex> g(lock_);
    hold_ = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> g(lock_);
      hold_ = false;
    }
    released_.notify_all();
  }
  std::atomic<int> stopped{0};

 private:
  std::shared_ptr<Log> log_;
  std::mutex lock_;
  std::condition_variable released_;
  bool hold_ = false;
};

class AppFakeDispatcher : public FakeGuiDispatcher {
 public:
  explicit AppFakeDispatcher(std::shared_ptr<Log> log) : core(std::make_shared<RecordingCore>(std::move(log))) {
    SetWindowVisible(false);
  }
  IGuiRootDispatcher* GetRootDispatcher() override { return core.get(); }
  std::shared_ptr<RecordingCore> core;
};

// An account whose profile opening is counted.
class ProfileAccount : public GUI::CVelkinIM {
 public:
  ProfileAccount() : GUI::CVelkinIM(nullptr) {}
  void OpenProfilePage() override { ++profiles; }
  int profiles = 0;
};

class RecordingServices : public GUI::AppServices {
 public:
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<AppFakeDispatcher> gui;
  std::shared_ptr<RecordingCore> released;
  platform::String language = u"ru";
  // RouteActivation answers `route` for a record whose aimId is `route_aim`.
  platform::String route_aim;
  platform::Ref<GUI::CContactChatActivationArgs> route;
  platform::Ref<GUI::CBaseIM> root_im;
  platform::Ref<platform::xaml::controls::Frame> frame;
  std::vector<std::string> pages_made;

  platform::String ReadActiveLanguage() override {
    log->push_back("ReadActiveLanguage");
    return language;
  }
  void OverrideLanguage(const platform::String& l) override { log->push_back("OverrideLanguage " + l.ToUtf8()); }
  std::shared_ptr<GUI::CGUIDispatcherBase> CreateGuiDispatcher(const platform::Ref<GUI::App>& app) override {
    log->push_back(app ? "CreateGuiDispatcher" : "CreateGuiDispatcher without app");
    gui = std::make_shared<AppFakeDispatcher>(log);
    return gui;
  }
  void SetLanguage(GUI::CGUIDispatcherBase&, const platform::String& l) override {
    log->push_back("SetLanguage " + l.ToUtf8());
  }
  void SetPendingActivation(GUI::CGUIDispatcherBase&, const platform::Ref<GUI::CActivationInfo>& info) override {
    log->push_back("SetPendingActivation " + (info ? info->aimId.ToUtf8() : std::string("null")));
    pending = info;
  }
  std::shared_ptr<IGuiRootDispatcher> CreateRootDispatcher(GUI::CGUIDispatcherBase&) override {
    log->push_back("CreateRootDispatcher");
    return gui->core;
  }
  void ReleaseRootDispatcher(const std::shared_ptr<IGuiRootDispatcher>& root) override {
    log->push_back("ReleaseRootDispatcher");
    released = std::dynamic_pointer_cast<RecordingCore>(root);
  }
  void PostSettings(GUI::CGUIDispatcherBase&) override { log->push_back("PostSettings"); }
  void PostAppState(GUI::CGUIDispatcherBase& d, const Container& c) override {
    log->push_back("PostAppState");
    d.PostToCore(&IGuiRootDispatcher::OnAppStateChanged, c);
  }
  void ClearTiles(GUI::CGUIDispatcherBase&) override { log->push_back("ClearTiles"); }
  void Shutdown(GUI::CGUIDispatcherBase&) override { log->push_back("Shutdown"); }
  platform::Ref<GUI::CContactChatActivationArgs> RouteActivation(
      GUI::CGUIDispatcherBase&, const platform::Ref<GUI::CActivationInfo>& info) override {
    log->push_back("RouteActivation " + info->aimId.ToUtf8());
    return (!route_aim.IsEmpty() && info->aimId == route_aim) ? route : nullptr;
  }
  platform::Ref<GUI::CBaseIM> GetRootIM(GUI::CGUIDispatcherBase&) override { return root_im; }
  platform::Ref<platform::xaml::controls::UserControl> CreateSettingsPage(const platform::String& id) override {
    pages_made.push_back(id.ToUtf8());
    auto page = platform::make<platform::xaml::controls::UserControl>();
    page->Name(id);
    return page;
  }
  platform::Ref<platform::xaml::controls::Frame> GetRootFrame(GUI::CGUIDispatcherBase&) override { return frame; }

  platform::Ref<GUI::CActivationInfo> pending;
};

// Logs each first-start step ("step N") before running it.
class StepLoggingApp : public GUI::App {
 public:
  explicit StepLoggingApp(std::shared_ptr<RecordingServices> services)
      : GUI::App(services), services_(std::move(services)) {}

 protected:
  void RunFirstStartStep(FirstStartStep step, const platform::Ref<GUI::CActivationInfo>& info) override {
    services_->log->push_back("step " + std::to_string(static_cast<int>(step)));
    GUI::App::RunFirstStartStep(step, info);
  }

 private:
  std::shared_ptr<RecordingServices> services_;
};

class AppTestBase : public ::testing::Test {
 protected:
  using State = platform::applicationmodel::activation::ApplicationExecutionState;

  ~AppTestBase() override {
    GUI::SetGUIDispatcher(nullptr);
    if (services->gui) services->gui->core->Release();
  }

  void Launch(const std::u16string& argument, State state) {
    app->OnLaunched(platform::make<platform::applicationmodel::activation::LaunchActivatedEventArgs>(
        platform::String(argument), state));
  }
  CGUINotificationManager& Hub() { return *services->gui->GetNotificationManager(); }

  platform::xaml::testing::XamlTestDriver driver;
  std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
  platform::Ref<StepLoggingApp> app = platform::make<StepLoggingApp>(services);
};

}  // namespace velkin_test
