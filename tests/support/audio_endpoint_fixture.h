// A UI thread running the platform/ui queue, offered to the call library as
// its audio dispatcher, and a scripted endpoint registry installed for the
// endpoint model and the sound device; waits are bounded at 2 s so that a
// completion that never comes fails the test instead of hanging it.
// Calls of the audio code come from the test's own thread.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/media/audio/endpoint_registry.h"
#include "platform/media/audio/test_endpoints.h"
#include "platform/threading/sync.h"
#include "platform/ui/core_dispatcher.h"
#include "vexa/api/voip.h"
#include "vexa/media/audio/mm_device.h"
#include "vexa/system/dispatcher_holders.h"

namespace velkin_test {

class UiThread {
 public:
  UiThread() {
    std::promise<platform::Ref<platform::ui::CoreDispatcher>> made;
    auto ready = made.get_future();
    thread_ = std::thread([&made] {
      auto dispatcher = platform::ui::CoreDispatcher::Create();
      made.set_value(dispatcher);
      dispatcher->Run();
    });
    dispatcher_ = ready.get();
  }
  ~UiThread() {
    dispatcher_->Shutdown();
    thread_.join();
  }
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  const platform::Ref<platform::ui::CoreDispatcher>& Dispatcher() const { return dispatcher_; }

  // Runs `work` on the UI thread and answers its result.
  template <class F>
  auto Call(F work) -> decltype(work()) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    dispatcher_->RunAsync(platform::ui::CoreDispatcherPriority::Normal, [&task] { task(); });
    return result.get();
  }

 private:
  platform::Ref<platform::ui::CoreDispatcher> dispatcher_;
  std::thread thread_;
};

class AudioEndpointFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    voip::g_coreDispatcher.ResetForTest();
    voip::SystemObjects objects;
    objects.dispatcher = ui_.Dispatcher();
    ASSERT_EQ(voip::g_coreDispatcher.Offer(&objects), 0);
    platform::media::audio::SetEndpointRegistry(registry_);
    voe::SetAudioEndpointWaitBound(2000);
  }
  void TearDown() override {
    registry_->DropPending();
    voip::g_coreDispatcher.ResetForTest();
    platform::media::audio::SetEndpointRegistry(nullptr);
    voe::SetAudioEndpointWaitBound(platform::sync::kInfinite);
  }

  UiThread ui_;
  std::shared_ptr<platform::media::audio::ScriptedEndpointRegistry> registry_ =
      std::make_shared<platform::media::audio::ScriptedEndpointRegistry>();
};

}  // namespace velkin_test
