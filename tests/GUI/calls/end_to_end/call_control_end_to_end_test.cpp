// Call-control requests end to end: a call's requests go from the real GUI
// dispatcher through the real root dispatcher to the core's call part over
// the recording fake of the call library, and the answers come back to the
// requests on the UI thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GUI/calls/call.h"
#include "GUI/calls/call_control_links.h"
#include "GUI/calls/call_manager.h"
#include "GUI/calls/call_control_requests.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/im_container.h"
#include "core/p2p/call_engine_proxy.h"
#include "core/p2p/call_system_objects.h"
#include "core/p2p/voip_factory.h"
#include "platform/core/box.h"
#include "tests/support/fake_voip.h"
#include "tests/support/gui/gui_end_to_end.h"

namespace {

using platform::Ref;
using velkin_test::GuiEndToEnd;
using Strings = std::vector<std::string>;

class CallControlEndToEndTest : public ::testing::Test {
 protected:
  CallControlEndToEndTest() {
    p2p::CallSystemObjects::SetDispatcher(rig_.Ui());
    previous_ = p2p::SetVoipCreator([journal = journal_](voip::SystemObjects*, voip::VoIP::CreatePrms*) -> voip::VoIP* {
      return new velkin_test::FakeVoIP({}, journal);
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

}  // namespace
