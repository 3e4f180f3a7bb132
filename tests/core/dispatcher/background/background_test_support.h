// Shared pieces of the background-task and update-notice suites: a fresh
// data root with a settings store of the test's own in the process-wide
// slot, the background layer reset, and small readers of the registrations
// and of stored values.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/dispatcher/root_dispatcher.h"
#include "core/dispatcher/settings/settings.h"
#include "platform/background/background_execution_manager.h"
#include "platform/background/background_task_host.h"
#include "platform/background/background_task_registration.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/core/hresult.h"
#include "platform/storage/application_data.h"
#include "tests/support/temp_data_root.h"

namespace background_test {

namespace bg = platform::background;

inline std::u16string Str(const platform::String& s) { return s.Str(); }

class BackgroundFixture : public ::testing::Test {
 public:
  // Both setters return what the slot held before, and the destructor puts it back. The
  // initializers run in the order the members are declared, so root_ exists before the store is
  // made.
  BackgroundFixture()
      : settings_(std::make_shared<XOBRA_CSettings>()),
        previousSettings_(XOBRA_SetSettings(settings_)),
        previousDispatcher_(XOBRA_SetRootDispatcher(nullptr)) {
    ResetBackground();
  }
  // The background layer is reset first, while the test's own store is still in the slot. The
  // clock is reset as well, for tests that moved it.
  ~BackgroundFixture() override {
    ResetBackground();
    XOBRA_SetRootDispatcher(previousDispatcher_);
    XOBRA_SetSettings(previousSettings_);
    platform::Clock::ResetForTest();
  }

  static void ResetBackground() {
    bg::BackgroundTaskBuilder::ClearRegistrationFailuresForTest();
    // S_OK means no forced failure, so this undoes an error set by an earlier test or case.
    bg::BackgroundExecutionManager::FailAccessStatusForTest(platform::S_OK);
    bg::BackgroundTaskHost::ResetForTest();
  }

  // Registration names in the order they were made.
  static std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (const auto& r : bg::BackgroundTaskRegistration::AllTasksInOrder()) names.push_back(Str(r->Name()));
    return names;
  }
  // An exact comparison that returns each match, so duplicates can be counted.
  static std::vector<platform::Ref<bg::BackgroundTaskRegistration>> Named(const std::u16string& name) {
    std::vector<platform::Ref<bg::BackgroundTaskRegistration>> out;
    for (const auto& r : bg::BackgroundTaskRegistration::AllTasksInOrder()) {
      if (Str(r->Name()) == name) out.push_back(r);
    }
    return out;
  }
  static void UnregisterAll() {
    // The argument false leaves running instances uncanceled.
    for (const auto& r : bg::BackgroundTaskRegistration::AllTasksInOrder()) r->Unregister(false);
  }
  // A registration made directly, as an earlier run or version left it.
  static platform::Ref<bg::BackgroundTaskRegistration> RegisterDirectly(const std::u16string& name,
                                                                        const std::u16string& entryPoint) {
    // Goes past the manager: no conditions are set, an existing name is not looked for, and the
    // trigger is a maintenance trigger whatever the task's name.
    auto builder = platform::make<bg::BackgroundTaskBuilder>();
    builder->Name(platform::String(name.c_str()));
    builder->TaskEntryPoint(platform::String(entryPoint.c_str()));
    builder->SetTrigger(platform::make<bg::MaintenanceTrigger>(15, false));
    return builder->Register();
  }

  static platform::Ref<platform::storage::ApplicationDataContainerSettings> LocalValues() {
    return platform::storage::ApplicationData::Current()->LocalSettings()->Values();
  }

  std::optional<std::int64_t> StoredInt64(const char16_t* key) {
    platform::Ref<platform::Object> value = settings_->GetValue(platform::String(key));
    // An absent value and one of another type both give an empty result, so comparing with a
    // number checks the type too.
    if (!platform::is_box_of<std::int64_t>(value)) return std::nullopt;
    return platform::unbox<std::int64_t>(value);
  }
  std::optional<std::u16string> StoredString(const char16_t* key) {
    platform::Ref<platform::Object> value = settings_->GetValue(platform::String(key));
    if (!platform::is_box_of<platform::String>(value)) return std::nullopt;
    return Str(platform::unbox<platform::String>(value));
  }

  velkin_test::TempDataRoot root_;
  // Must stay declared before previousSettings_, whose initializer installs it.
  std::shared_ptr<XOBRA_CSettings> settings_;
  std::shared_ptr<XOBRA_ISettings> previousSettings_;
  std::shared_ptr<CRootDispatcher> previousDispatcher_;
};

// Polls `done` every millisecond, at most `limit` (a guard against a hang,
// not a timing assumption).
template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // The steady clock is independent of the test clock, which some suites freeze or move back.
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the time limit, so it is tried at least once, and a change
  // during the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace background_test
