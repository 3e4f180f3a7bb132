// Call-control requests end to end: a call's requests go from the real GUI
// dispatcher through the real root dispatcher to the core's call part over
// the recording fake of the call library, and the answers come back to the
// requests on the UI thread. The call controls on their views (microphone
// button, volume bar, audio and video settings page) are driven the same
// way, down to the library and the core's settings store.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/calls/call.h"
#include "GUI/calls/call_control_links.h"
#include "GUI/calls/call_manager.h"
#include "GUI/calls/call_control_requests.h"
#include "GUI/calls/call_switch_buttons.h"
#include "GUI/calls/settings_page_av.h"
#include "GUI/calls/volume_bar.h"
#include "GUI/main/gui_types.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/im_container.h"
#include "core/p2p/call_engine_proxy.h"
#include "core/p2p/call_system_objects.h"
#include "core/p2p/voip_factory.h"
#include "platform/core/box.h"
#include "platform/media/devices/device_information.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/fake_voip.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/scripted_device_source.h"

namespace {

using platform::Ref;
using velkin_test::GuiEndToEnd;
using Strings = std::vector<std::string>;

class CallControlEndToEndTest : public ::testing::Test {
 protected:
  CallControlEndToEndTest() {
    p2p::CallSystemObjects::SetDispatcher(rig_.Ui());
    previous_ = p2p::SetVoipCreator(
        [journal = journal_, voip = voip_](voip::SystemObjects*, voip::VoIP::CreatePrms*) -> voip::VoIP* {
          auto* engine = new velkin_test::FakeVoIP({}, journal);
          voip->store(engine);
          return engine;
        });
    rig_.callEngineProxy = [] { return std::unique_ptr<ICallEngineProxy>(std::make_unique<CCallEngineProxy>()); };
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin", true);
    account_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    auto session = rig_.Session(u"ann", u"velkin");
    rig_.OnRoot([&] {
      if (session) session->AddFriend(u"bob");
    });
  }
  ~CallControlEndToEndTest() override {
    rig_.StopCore();
    p2p::SetVoipCreator(previous_);
    p2p::CallSystemObjects::ResetForTest();
  }

  Ref<GUI::CCall> CallWith(const char16_t* login, std::int32_t type) {
    auto contact = account_->CreateContact();
    contact->Login(login);
    contact->IM(account_);
    return platform::make<GUI::CCall>(contact, type, platform::Guid::NewGuid(), true);
  }
  // Records the answer events of `request` as "Succeeded:<call|null>" or
  // "Failed:<error text>".
  void Watch(const Ref<GUI::CallControlEvent>& request, const Ref<GUI::CCall>& call) {
    request->Succeeded.add([this, call](const Ref<platform::Object>&, const Ref<platform::Object>& arg) {
      events_.push_back(std::string("Succeeded:") + (!arg ? "null" : arg == call ? "call" : "other"));
    });
    request->Failed.add([this](const Ref<platform::Object>&, const Ref<platform::Object>& arg) {
      auto args = platform::as<GUI::CallControlEventResponseArgs>(arg);
      events_.push_back("Failed:" + (args ? args->ErrorType().ToUtf8() : std::string("?")));
    });
  }
  // Sends the request as its posters do (on the UI thread) and waits until
  // it has an answer event, or until both sides are idle when `answered` is
  // false.
  void Send(const Ref<GUI::CGUIBaseRequest>& request, bool answered = true) {
    const std::size_t before = events_.size();
    rig_.Gui().Execute([request] { GUI::GetGUIDispatcher()->SendRequest(request); });
    if (answered) {
      ASSERT_TRUE(rig_.PumpUntil([&] { return events_.size() > before; }));
    }
    rig_.Settle();
  }
  std::size_t Pending() { return rig_.Gui().GetRequestList()->Size(); }
  // Posts the create request of a new call with `login` and waits for its
  // answer.
  Ref<GUI::CCall> Create(const char16_t* login, std::int32_t type) {
    auto call = CallWith(login, type);
    auto create = platform::make<GUI::CallControlEventCreate>();
    create->Call(call);
    Watch(create, call);
    Send(create);
    return call;
  }

  std::shared_ptr<velkin_test::FakeVoipJournal> journal_ = std::make_shared<velkin_test::FakeVoipJournal>();
  // The library's engine the core made last (owned by the core).
  std::shared_ptr<std::atomic<velkin_test::FakeVoIP*>> voip_ = std::make_shared<std::atomic<velkin_test::FakeVoIP*>>(nullptr);
  p2p::VoipCreator previous_;
  GuiEndToEnd rig_;
  Ref<GUI::CBaseIM> account_;
  Strings events_;
};

TEST_F(CallControlEndToEndTest, ACreateSucceedsForAKnownContactAndFailsForAnUnknownOne) {
  ASSERT_TRUE(account_);
  Create(u"bob", GUI::CCall::kTypeVoice);
  EXPECT_EQ(events_, (Strings{"Succeeded:call"}));
  EXPECT_FALSE(journal_->Entries().empty());  // the call reached the library

  events_.clear();
  Create(u"zed", GUI::CCall::kTypeVoice);
  EXPECT_EQ(events_, (Strings{"Failed:Failed operation : call_control_create"}));
  EXPECT_EQ(Pending(), 0u);
}

TEST_F(CallControlEndToEndTest, DeviceVolumeAndHoldReachTheEngineAndOnlyTheDeviceChangeIsAnswered) {
  ASSERT_TRUE(account_);
  auto call = Create(u"bob", GUI::CCall::kTypeVideo);
  ASSERT_EQ(events_, (Strings{"Succeeded:call"}));

  events_.clear();
  auto device = platform::make<GUI::CallControlEventDeviceChanged>();
  device->DeviceType(u"AudioRecordDevice");
  device->DeviceId(u"mic-7");
  Watch(device, nullptr);
  Send(device);
  EXPECT_EQ(events_, (Strings{"Succeeded:null"}));
  ASSERT_FALSE(journal_->With("engine.SetAudioDevice").empty());
  EXPECT_NE(journal_->With("engine.SetAudioDevice").back().find("mic-7"), std::string::npos);

  events_.clear();
  auto volume = platform::make<GUI::CallControlEventVolume>();
  volume->DeviceType(u"AudioPlaybackDevice");
  volume->Volume(40.0);
  Watch(volume, nullptr);
  const std::size_t volumes_before = journal_->With("engine.SetVolume").size();
  Send(volume, false);
  ASSERT_TRUE(rig_.PumpUntil([&] { return journal_->With("engine.SetVolume").size() > volumes_before; }));

  const std::size_t sends_before = journal_->Entries().size();
  call->Hold(true);
  ASSERT_TRUE(rig_.PumpUntil([&] { return journal_->Entries().size() > sends_before; }));
  rig_.Settle();
  EXPECT_TRUE(events_.empty());

  // Never answered, the volume and hold requests leave at the next sweep
  // (the list's own timer may have run one already).
  rig_.Gui().GetRequestList()->Sweep();
  EXPECT_EQ(Pending(), 0u);
  EXPECT_TRUE(events_.empty());
}

// Without a resolver of their own, the call controls' microphone and volume
// sources are the dispatcher's call manager.
TEST_F(CallControlEndToEndTest, TheCallControlsSourcesAreTheDispatchersCallManager) {
  // The test thread is the rig's UI thread.
  auto mic = GUI::CurrentMicMuteSource();
  auto volume = GUI::CurrentCallVolumeSource();
  ASSERT_TRUE(mic && volume);
  auto manager = rig_.Gui().GetCallManager();
  EXPECT_EQ(&mic->MicMuteChanged(), &manager->MicMuteChanged);
  EXPECT_EQ(&volume->VolumeChanged(), &manager->VolumeChanged);
  volume->SetVolume(55.0);
  mic->SetMicMute(true);
  EXPECT_EQ(manager->Volume(), 55.0);
  EXPECT_EQ(volume->Volume(), 55.0);
  EXPECT_TRUE(manager->MicMuted());
  EXPECT_TRUE(mic->MicMuted());
  rig_.Settle();
}

// The controls on their views, with the window and device lists of the
// test; the program's types are registered as at start-up.
class CallControlViewsEndToEndTest : public CallControlEndToEndTest {
 protected:
  CallControlViewsEndToEndTest() {
    GUI::RegisterProgramTypes();
    platform::media::devices::SetDeviceSource(devices_);
  }
  ~CallControlViewsEndToEndTest() override {
    devices_->CompleteAllEmpty();  // a running listing keeps its page
    driver_.RunIdle();
    platform::media::devices::SetDeviceSource(nullptr);
  }
  // Waits until the library has been called with exactly `entry`.
  bool LibraryGot(const std::string& entry) {
    return rig_.PumpUntil([&] {
      for (const auto& e : journal_->Entries()) {
        if (e == entry) return true;
      }
      return false;
    });
  }
  // The value the core's settings store holds for `key` ("" when none).
  std::string Stored(const char16_t* key) {
    rig_.Settle();
    auto value = rig_.Store().GetValue(platform::String(key));
    return value ? value->ToString().ToUtf8() : std::string();
  }

  platform::xaml::testing::XamlTestDriver driver_;
  // The current application: the views find the program's types through it.
  Ref<GUI::App> app_ = platform::make<GUI::App>(nullptr);
  std::shared_ptr<velkin_test::ScriptedDeviceSource> devices_ = std::make_shared<velkin_test::ScriptedDeviceSource>();
};

TEST_F(CallControlViewsEndToEndTest, AMicClickMutesTheLibraryAndItsReportFlipsTheButton) {
  ASSERT_TRUE(account_);
  Create(u"bob", GUI::CCall::kTypeVoice);
  ASSERT_EQ(events_, (Strings{"Succeeded:call"}));
  auto button = platform::make<GUI::MicButton>();
  ASSERT_TRUE(button->mpButtonMicOn && button->mpButtonMicOff);
  EXPECT_TRUE(button->Enabled());

  ASSERT_TRUE(driver_.Click(button->mpButtonMicOn));
  ASSERT_TRUE(LibraryGot("engine.SetMute(0,1)"));  // the recording device, muted
  EXPECT_TRUE(button->Enabled());                  // not before the library's report

  auto* engine = voip_->load();
  ASSERT_TRUE(engine);
  engine->RaiseMuteChanged(voip::VOIP_DEVICE_RECORD, true);
  ASSERT_TRUE(rig_.PumpUntil([&] { return !button->Enabled(); }));
  EXPECT_TRUE(rig_.Gui().GetCallManager()->MicMuted());

  ASSERT_TRUE(driver_.Click(button->mpButtonMicOff));
  EXPECT_TRUE(LibraryGot("engine.SetMute(0,0)"));
}

TEST_F(CallControlViewsEndToEndTest, AVolumeMoveReachesTheLibraryScaledAndItsReportMovesTheSlider) {
  ASSERT_TRUE(account_);
  Create(u"bob", GUI::CCall::kTypeVoice);
  auto bar = platform::make<GUI::VolumeBar>();
  ASSERT_TRUE(bar->mpVolumeBar);
  bar->IsActive(true);
  bar->mpVolumeBar->DragTo(40);
  // 0..100 becomes the library's 0..255.
  EXPECT_TRUE(LibraryGot("engine.SetVolume(1,102)"));
  EXPECT_TRUE(LibraryGot("engine.SetMute(1,0)"));  // the playback stays on
  EXPECT_EQ(rig_.Gui().GetCallManager()->Volume(), 40.0);

  const std::size_t volumes = journal_->With("engine.SetVolume").size();
  auto* engine = voip_->load();
  ASSERT_TRUE(engine);
  engine->RaiseVolumeChanged(voip::VOIP_DEVICE_PLAYBACK, 0.55f);
  ASSERT_TRUE(rig_.PumpUntil([&] { return bar->mpVolumeBar->Value() > 50.0; }));
  EXPECT_NEAR(bar->mpVolumeBar->Value(), 55.0, 0.01);
  rig_.Settle();
  EXPECT_EQ(journal_->With("engine.SetVolume").size(), volumes);  // no echo
}

TEST_F(CallControlViewsEndToEndTest, ACameraChosenOnThePageReachesTheLibraryAndTheCoreStoresTheKeys) {
  using platform::media::devices::DeviceClass;
  ASSERT_TRUE(account_);
  Create(u"bob", GUI::CCall::kTypeVideo);
  auto page = platform::make<GUI::SettingsPageAV>();
  ASSERT_TRUE(page->mpWebCameraCombo && page->mpVideoModeCombo && page->mpInSoundDeviceCombo);
  devices_->Complete(DeviceClass::AudioCapture, 0, {{u"mic-1", u"Mic one", true}, {u"mic-2", u"Mic two", true}});
  devices_->Complete(DeviceClass::AudioRender, 0, {{u"spk-1", u"Speakers", true}});
  devices_->Complete(DeviceClass::VideoCapture, 0, {{u"cam-a", u"Cam A", true}, {u"cam-b", u"Cam B", true}});
  driver_.RunIdle();
  ASSERT_EQ(page->mpWebCameraCombo->Items()->Size(), 2u);

  page->mpWebCameraCombo->SelectedIndex(1);
  EXPECT_TRUE(LibraryGot("engine.SetVideoDevice(cam-b)"));
  EXPECT_EQ(Stored(u"VideoCaptureDevice"), "cam-b");

  page->mpInSoundDeviceCombo->SelectedIndex(1);
  EXPECT_TRUE(LibraryGot("engine.SetAudioDevice(0,mic-2)"));
  EXPECT_EQ(Stored(u"AudioRecordDevice"), "mic-2");

  page->mpVideoModeCombo->SelectedIndex(1);
  EXPECT_EQ(Stored(u"VideoMode"), "1");
}

}  // namespace
