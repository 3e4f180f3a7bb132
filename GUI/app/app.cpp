// The application object: launch, first start, suspend, resume and stop.
#include "GUI/app/app.h"

#include "GUI/main/hlink.h"

#include <future>
#include <thread>
#include <utility>

#include "GUI/app/media.h"
#include "GUI/app/notification_manager.h"
#include "GUI/main/gui_types.h"
#include "GUI/main/appbar_manager.h"
#include "GUI/main/hlink.h"
#include "core/runtime/containers/value_container.h"
#include "core/runtime/xml/xml_object.h"
#include "platform/data/json.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::applicationmodel::activation::LaunchActivatedEventArgs;
using platform::applicationmodel::activation::SearchActivatedEventArgs;

// ---- the services factory ----

namespace {

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}
AppServicesFactory& Factory() {
  static AppServicesFactory factory;
  return factory;
}

// The members of the launch argument, in the order they are read.
constexpr const char16_t* kLaunchKeys[] = {u"aimId", u"type", u"imLogin", u"imProtocol", u"mailid"};

String DecodeEntities(const String& text) {
  return XMLObject::Unescape(text.View()).ToPlatformString();
}

// Stores the members of `json` into `info` in key order, stopping at the
// first missing or non-string one; each value is entity-decoded when
// `decode_values`.
void ReadLaunchMembers(const platform::data::JsonObject& json, CActivationInfo& info, bool decode_values) {
  String* fields[] = {&info.aimId, &info.type, &info.imLogin, &info.imProtocol, &info.mailid};
  for (std::size_t i = 0; i < std::size(kLaunchKeys); ++i) {
    auto value = json.GetNamedValue(String(kLaunchKeys[i]), nullptr);
    if (!value || value->ValueType() != platform::data::JsonValueType::String) return;
    String text = value->GetString();
    *fields[i] = decode_values ? DecodeEntities(text) : text;
  }
}

Ref<GUI::CValueContainer> AppStateContainer(const char16_t* state) {
  auto container = platform::make<GUI::CValueContainer>();
  container->SetValue(u"app_state_type", platform::box(String(state)));
  return container;
}

}  // namespace

AppServicesFactory SetAppServicesFactory(AppServicesFactory factory) {
  std::lock_guard<std::mutex> g(FactoryLock());
  return std::exchange(Factory(), std::move(factory));
}

std::shared_ptr<AppServices> CreateAppServices() {
  AppServicesFactory factory;
  {
    std::lock_guard<std::mutex> g(FactoryLock());
    factory = Factory();
  }
  return factory ? factory() : nullptr;
}

// ---- the launch argument ----

void ParseLaunchArguments(const String& text, const Ref<CActivationInfo>& info) {
  try {
    if (!info || text.IsEmpty()) return;
    namespace json = platform::data;
    Ref<json::JsonValue> value;
    if (json::JsonValue::TryParse(text, &value)) {
      // JSON as given: the entities are decoded in the values only, so a
      // value can never change the shape of the object.
      if (value->ValueType() != json::JsonValueType::Object) return;
      ReadLaunchMembers(*value->GetObject(), *info, true);
      return;
    }
    // The form whose quotes arrive as entities: decoded once, whole.
    const String decoded = DecodeEntities(text);
    if (decoded.IsEmpty() || decoded == text) return;
    if (!json::JsonValue::TryParse(decoded, &value)) return;
    if (value->ValueType() != json::JsonValueType::Object) return;
    ReadLaunchMembers(*value->GetObject(), *info, false);
  } catch (...) {
    // Never fails: the fields read so far stay.
  }
}

// ---- App ----

App::App() : App(CreateAppServices()) {}

App::App(std::shared_ptr<AppServices> services) : services_(std::move(services)) {
  RegisterProgramTypes();
  EnsureHyperlinkButtonStyle(Resources());
  EnsureAppbarStyles(Resources());
  Ref<App> self(this);
  Suspending.add_weak<App>(self, [](const Ref<App>& app, Ref<platform::Object> sender, Ref<platform::Object> args) {
    app->OnSuspending(sender, args);
  });
  Resuming.add_weak<App>(self, [](const Ref<App>& app, Ref<platform::Object> sender, Ref<platform::Object> args) {
    app->OnResuming(sender, args);
  });
}

App::~App() = default;

void App::OnLaunched(const Ref<LaunchActivatedEventArgs>& args) {
  platform::xaml::Window::Current()->Activate();
  auto info = platform::make<CActivationInfo>();
  ParseLaunchArguments(args ? args->Arguments() : String(), info);
  const auto state = args ? args->PreviousExecutionState() : ExecutionState::NotRunning;
  switch (state) {
    case ExecutionState::NotRunning:
    case ExecutionState::Terminated:
    case ExecutionState::ClosedByUser:
      AppFirstStart(info);
      return;
    case ExecutionState::Running:
    case ExecutionState::Suspended: {
      if (!GetGUIDispatcher()) AppFirstStart(info);
      auto gui = GetGUIDispatcher();
      if (!gui || !services_) return;
      auto routed = services_->RouteActivation(*gui, info);
      if (!routed) return;
      if (auto hub = gui->GetNotificationManager()) hub->Raise(hub->ContactChatActivation, routed);
      services_->ClearTiles(*gui);
      return;
    }
  }
}

void App::AppFirstStart(const Ref<CActivationInfo>& info) {
  if (!services_) return;
  for (int step = static_cast<int>(FirstStartStep::Language); step <= static_cast<int>(FirstStartStep::PaneHandlers);
       ++step) {
    RunFirstStartStep(static_cast<FirstStartStep>(step), info);
  }
}

void App::RunFirstStartStep(FirstStartStep step, const Ref<CActivationInfo>& info) {
  auto gui = GetGUIDispatcher();
  switch (step) {
    case FirstStartStep::Language:
      language_ = services_->ReadActiveLanguage();
      services_->OverrideLanguage(language_);
      return;
    case FirstStartStep::GuiDispatcher:
      SetGUIDispatcher(services_->CreateGuiDispatcher(Ref<App>(this)));
      return;
    case FirstStartStep::DispatcherLanguage:
      if (gui) services_->SetLanguage(*gui, language_);
      return;
    case FirstStartStep::PendingActivation:
      if (gui) services_->SetPendingActivation(*gui, info);
      return;
    case FirstStartStep::Core:
      if (!gui) return;
      if (root_) {
        // A first start again while a core runs: the old core goes first.
        StopCore();
      }
      root_ = services_->CreateRootDispatcher(*gui);
      if (root_) root_->Start();
      return;
    case FirstStartStep::Settings:
      if (gui) services_->PostSettings(*gui);
      return;
    case FirstStartStep::ClearTiles:
      if (gui) services_->ClearTiles(*gui);
      return;
    case FirstStartStep::Sounds:
      if (gui) {
        if (auto* media = gui->GetMedia()) media->StopAll();
      }
      return;
    case FirstStartStep::SettingsCharm: {
      auto pane = platform::ui::applicationsettings::SettingsPane::GetForCurrentView();
      if (settings_attached_) pane->CommandsRequested.remove(settings_token_);
      using Args = Ref<platform::ui::applicationsettings::SettingsPaneCommandsRequestedEventArgs>;
      settings_token_ = pane->CommandsRequested.add_weak<App>(
          Ref<App>(this), [](const Ref<App>& app, Ref<platform::ui::applicationsettings::SettingsPane> sender,
                             Args args) { app->OnSettingsCommandsRequested(sender, args); });
      settings_attached_ = true;
      return;
    }
    case FirstStartStep::PaneHandlers:
      AttachPaneHandlers();
      return;
  }
}

void App::OnSuspending(const Ref<platform::Object>&, const Ref<platform::Object>&) {
  auto gui = GetGUIDispatcher();
  if (!gui || !services_) return;
  services_->PostAppState(*gui, AppStateContainer(u"app_state_suspended"));
}

void App::OnResuming(const Ref<platform::Object>&, const Ref<platform::Object>&) {
  auto gui = GetGUIDispatcher();
  if (!gui || !services_) return;
  services_->ClearTiles(*gui);
  services_->PostAppState(*gui, AppStateContainer(u"app_state_resumed"));
}

void App::OnWindowClosed() {
  if (shutting_down_) return;
  shutting_down_ = true;
  auto gui = GetGUIDispatcher();
  if (!gui || !services_ || !root_) {
    // No core to ask: nothing to wait for.
    StopCore();
    Exit();
    return;
  }
  services_->Shutdown(*gui);
}

std::unique_ptr<platform::system::SleepMonitor> App::WatchSystemSleep(
    platform::system::SleepMonitor::Options options, Ref<platform::ui::CoreDispatcher> ui) {
  platform::system::SleepMonitor::Handlers handlers;
  handlers.suspending = [](const Ref<platform::system::SuspendingEventArgs>& args) {
    if (auto app = platform::xaml::Application::Current()) app->Suspending.invoke(app, args);
  };
  handlers.resuming = [] {
    if (auto app = platform::xaml::Application::Current()) app->Resuming.invoke(app, nullptr);
  };
  return std::make_unique<platform::system::SleepMonitor>(std::move(options), std::move(handlers), std::move(ui));
}

void App::StopCore() {
  if (settings_attached_) {
    platform::ui::applicationsettings::SettingsPane::GetForCurrentView()->CommandsRequested.remove(settings_token_);
    settings_attached_ = false;
  }
  auto root = std::move(root_);
  root_ = nullptr;
  if (!root) return;
  // The core's Stop waits for its root thread; a core that hangs must not
  // keep the program from exiting, so the wait is bounded.
  auto stopped = std::make_shared<std::promise<void>>();
  auto done = stopped->get_future();
  std::thread stopper([root, stopped] {
    root->Stop();
    stopped->set_value();
  });
  core_stop_timed_out_ = done.wait_for(stop_core_wait_) != std::future_status::ready;
  if (core_stop_timed_out_) {
    // The stopper keeps the core alive until it returns; the program exits
    // without it.
    stopper.detach();
  } else {
    stopper.join();
  }
  if (services_) services_->ReleaseRootDispatcher(root);
}

}  // namespace GUI
