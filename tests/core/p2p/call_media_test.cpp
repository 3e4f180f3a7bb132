// The media side of a call with the fake library: media start failures,
// servers and relays, video, hold, renders, the library's signalling data,
// and the phone call's events.
#include <gtest/gtest.h>

#include "call_test_support.h"
#include "core/p2p/phone_call.h"
#include "core/p2p/video_render.h"
#include "tests/support/null_video_render.h"

namespace {

using namespace call_test;
using velkin_test::FakeVideoRender;

// A call screen's render provider with two fake renders.
class TestRenderProvider : public velkin_test::NullVideoRender {
 public:
  explicit TestRenderProvider(std::shared_ptr<velkin_test::FakeVoipJournal> journal) {
    auto release = [](voip::IVoIP_VideoRender* r) { r->Release(true); };
    remote = p2p::VideoRenderPtr(new FakeVideoRender(nullptr, journal), release);
    local = p2p::VideoRenderPtr(new FakeVideoRender(nullptr, journal), release);
  }
  p2p::VideoRenderPtr GetRemoteRender() override { return remote; }
  p2p::VideoRenderPtr GetLocalRender() override { return local; }

  p2p::VideoRenderPtr remote;
  p2p::VideoRenderPtr local;
};

using CallMediaTest = EngineFixture;

TEST(CallRelayText, EntriesOfBothLists) {
  struct Case {
    const char16_t* udp;
    const char16_t* tcp;
    const char* text;
  };
  const Case cases[] = {
      {u"a;b", u"c", "UDP:a;UDP:b;TCP:c;"},
      {u"a;b;", u"c;", "UDP:a;UDP:b;TCP:c;"},
      {u"", u"", ""},
      {u";;a", u"", "UDP:a;"},
      {u"h:1", u"t:2;t:3", "UDP:h:1;TCP:t:2;TCP:t:3;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p2p::CWebRtcCall::RelayText(XOBRA_CString(c.udp), XOBRA_CString(c.tcp)), c.text);
  }
}

TEST(CallPeerInfo, TextNamesTheVersionsAndCapabilities) {
  voip::PeerInfo info;
  std::strcpy(info.clientVersion, "9.1");
  std::memset(info.libraryVersion, 'x', sizeof info.libraryVersion);  // no terminator
  info.caps = voip::VOIP_CAPS_AUDIO_SUPPORTED | voip::VOIP_CAPS_VIDEO_HAS_CAMERA | voip::VOIP_CAPS_BIT11;
  EXPECT_EQ(p2p::PeerInfoText(info), "Peer info :\nVelkin version : 9.1\nVoip library  : " + std::string(256, 'x') +
                                         "\n\tVOIP_CAPS_AUDIO_SUPPORTED\n\tVOIP_CAPS_VIDEO_HAS_CAMERA");
}

// Media that cannot start: on accept the peer is told NO_HARDWARE or ERROR.
TEST_F(CallMediaTest, MediaStartFailuresOnAcceptAndStart) {
  struct Case {
    const char* name;
    bool noDevices;
    bool noLibrary;
    std::int32_t reason;
    std::int32_t sent;
  };
  const Case cases[] = {
      {"no audio devices", true, false, p2p::CallEndReasonNoHardware, p2p::SignallingNoHardware},
      {"no library", false, true, p2p::CallEndReasonInternalError, p2p::SignallingError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->HangupAllCalls();
    tasks.RunAll();
    script.audioDeviceCount[0] = c.noDevices ? 0 : 1;
    script.audioDeviceCount[1] = c.noDevices ? 0 : 1;
    refuseEngine = c.noLibrary;
    const platform::Guid id = Incoming(bob, 1);
    EXPECT_FALSE(engine->AcceptCall(id, p2p::CallTypeVoice));
    EXPECT_EQ(session->sent.back().type, c.sent);
    EXPECT_EQ(session->LastState().info.endReason, c.reason);
    // The same failure on an outgoing call sends nothing.
    const std::size_t sent = session->sent.size();
    EXPECT_FALSE(engine->CreateCall(carol, p2p::CallTypeVoice, MakeGuid(2)));
    EXPECT_EQ(session->LastState().info.endReason, c.reason);
    EXPECT_EQ(session->sent.size(), sent);
  }
}

// A camera that cannot start leaves a video call going without it.
TEST_F(CallMediaTest, VideoCallWithoutCameraGoesOn) {
  script.videoDeviceCount = 0;
  const platform::Guid id = Outgoing(bob, CallStateConnected, 1, p2p::CallTypeVideo);
  auto* call = Call(id);
  EXPECT_FALSE(call->VideoReady());
  EXPECT_EQ(call->State(), CallStateConnected);
  EXPECT_EQ(engine->LastError(), 2);
}

TEST_F(CallMediaTest, EnableAndDisableVideo) {
  const platform::Guid id = Outgoing(bob, CallStateConnected, 1);
  auto* call = Call(id);
  EXPECT_FALSE(engine->EnableVideo(id, false));  // already off
  EXPECT_TRUE(engine->EnableVideo(id, true));
  EXPECT_TRUE(call->LocalVideo());
  EXPECT_EQ(call->CallType(), p2p::CallTypeVideo);
  EXPECT_TRUE(journal->Has("call.SetVideoSend(bob,1)"));
  EXPECT_FALSE(engine->EnableVideo(id, true));  // already on
  EXPECT_TRUE(engine->EnableVideo(id, false));
  EXPECT_EQ(call->CallType(), p2p::CallTypeVoice);
  ASSERT_EQ(session->videoStates.size(), 2u);
  EXPECT_EQ(session->videoStates[0], std::make_tuple(id, true, false));
  EXPECT_EQ(session->videoStates[1], std::make_tuple(id, false, false));
}

TEST_F(CallMediaTest, NoCameraRefusesEnablingVideo) {
  script.videoDeviceCount = 0;
  const platform::Guid id = Outgoing(bob, CallStateConnected, 1);
  EXPECT_FALSE(engine->EnableVideo(id, true));
  EXPECT_FALSE(Call(id)->LocalVideo());
  EXPECT_TRUE(session->videoStates.empty());
}

// Remote video seen through the call screen's renders; disabling the own
// video while the peer still sends keeps the call a video call.
TEST_F(CallMediaTest, RemoteVideoAndRenders) {
  auto provider = std::make_shared<TestRenderProvider>(journal);
  p2p::CallSystemObjects::RegisterRenderProvider(provider);
  const platform::Guid id = Outgoing(bob, CallStateConnected, 1, p2p::CallTypeVideo);
  auto* call = Call(id);
  EXPECT_TRUE(journal->Has("call.AddRemoteRender(bob,render)"));
  EXPECT_TRUE(journal->Has("call.AddLocalRender(bob,render)"));
  EXPECT_EQ(call->Peer()->remoteRender, provider->remote);
  EXPECT_TRUE(call->LocalVideo());  // a video call sends video once configured
  FakeCallOf(*call)->RaisePeerState("bob", 2, 2);
  lastEngine->Drain();
  tasks.RunAll();
  EXPECT_TRUE(call->RemoteVideo());
  EXPECT_TRUE(provider->remote->GetStreamEnabled());
  EXPECT_TRUE(engine->EnableVideo(id, false));
  EXPECT_EQ(call->CallType(), p2p::CallTypeVideo);  // the peer still sends
  // Remote video interrupted, then off.
  FakeCallOf(*call)->RaisePeerState("bob", 2, 1);
  lastEngine->Drain();
  tasks.RunAll();
  EXPECT_FALSE(provider->remote->GetStreamEnabled());
  EXPECT_EQ(call->Substate(), p2p::CallSubstateReconnecting);
  FakeCallOf(*call)->RaisePeerState("bob", 2, 0);
  lastEngine->Drain();
  tasks.RunAll();
  EXPECT_FALSE(call->RemoteVideo());
  EXPECT_EQ(call->CallType(), p2p::CallTypeVoice);
  EXPECT_EQ(session->videoStates.back(), std::make_tuple(id, false, false));
  engine->HangupAllCalls();
  p2p::CallSystemObjects::RegisterRenderProvider(nullptr);
}

TEST_F(CallMediaTest, HoldRules) {
  // A voice call: true, nothing changes.
  const platform::Guid voice = Outgoing(bob, CallStateConnected, 1);
  journal->Clear();
  EXPECT_TRUE(engine->HoldCall(voice, true));
  EXPECT_FALSE(Call(voice)->Held());
  EXPECT_TRUE(journal->With("call.SetVideoSend").empty());
  engine->HangupAllCalls();
  // A video call: holding stops the sent video, releasing starts it.
  const platform::Guid video = Outgoing(bob, CallStateConnected, 2, p2p::CallTypeVideo);
  journal->Clear();
  EXPECT_TRUE(engine->HoldAllCalls(true));
  EXPECT_TRUE(Call(video)->Held());
  EXPECT_TRUE(journal->Has("call.SetVideoSend(bob,0)"));
  EXPECT_TRUE(Call(video)->LocalVideo());  // the GUI's view is kept
  EXPECT_TRUE(engine->HoldCall(video, true));  // again: nothing
  EXPECT_EQ(journal->With("call.SetVideoSend").size(), 1u);
  EXPECT_TRUE(engine->HoldCall(video, false));
  EXPECT_TRUE(journal->Has("call.SetVideoSend(bob,1)"));
}

// The peer's ACCEPT of a video call as voice switches the own video off.
TEST_F(CallMediaTest, VoiceAcceptOfAVideoCallDropsTheVideo) {
  const platform::Guid id = Outgoing(bob, CallStateAlerting, 1, p2p::CallTypeVideo);
  EXPECT_TRUE(engine->OnSignallingMessage(bob, VoipSession(MakeGuid(5))));
  EXPECT_TRUE(Call(id)->LocalVideo());
  EXPECT_TRUE(engine->OnSignallingMessage(bob, Message(p2p::SignallingAccept, MakeGuid(5), 0, p2p::CallTypeVoice)));
  EXPECT_EQ(Call(id)->State(), CallStateProgressing);
  EXPECT_FALSE(Call(id)->LocalVideo());
  EXPECT_EQ(Call(id)->CallType(), p2p::CallTypeVoice);
}

// Signalling data both ways: the library's texts go out as SIGNALLING_DATA
// (on the root thread); the peer's reach the library; after the end the
// library's texts are refused.
TEST_F(CallMediaTest, SignallingDataBothWaysAndRefusedAfterTheEnd) {
  const platform::Guid id = Outgoing(bob, CallStateProgressing, 1);
  auto* call = Call(id);
  lastEngine->Drain();  // the fake's StartCall produced a text
  tasks.RunAll();
  ASSERT_EQ(session->sent.back().type, p2p::SignallingData);
  EXPECT_EQ(p2p::CallUtf8(session->sent.back().payload), "fake-signal side=0 label=bob");
  EXPECT_EQ(session->sent.back().callId, MakeGuid(101));
  auto data = Message(p2p::SignallingData, MakeGuid(101));
  data.payload = XOBRA_CString(u"{\"candidate\":\"\u00e9\"}");
  EXPECT_TRUE(engine->OnSignallingMessage(bob, data));
  EXPECT_TRUE(journal->Has("call.ProcessSignalling(bob,{\"candidate\":\"\xc3\xa9\"})"));
  EXPECT_TRUE(engine->HangupCall(id));
  const std::size_t sent = session->sent.size();
  EXPECT_EQ(call->OnSignallingData(nullptr, "bob", "late"), 0);
  tasks.RunAll();
  EXPECT_EQ(session->sent.size(), sent);
}

// --- the phone call ---

class PhoneCallTest : public EngineFixture {
 protected:
  // A phone call taken to alerting, with its VoIP session.
  // Held by the test: an ended call leaves the engine's list on a later turn.
  std::shared_ptr<p2p::CPhoneCall> Phone(std::uint8_t seed) {
    const platform::Guid id = MakeGuid(seed);
    EXPECT_TRUE(engine->CreatePhoneCall(bob, id, XOBRA_CString(u"+15550100")));
    EXPECT_TRUE(engine->OnSignallingMessage(bob, VoipSession(MakeGuid(static_cast<std::uint8_t>(seed + 100)))));
    return std::static_pointer_cast<p2p::CPhoneCall>(engine->FindCall(id));
  }
  void Event(p2p::CPhoneCall& call, std::uint32_t code, const std::string& text) {
    FakeCallOf(call)->RaiseAppPacket(1, code, text);
    lastEngine->Drain();
    tasks.RunAll();
  }
};

TEST_F(PhoneCallTest, VoipSessionNeedsAnIdAndARelay) {
  struct Case {
    const char* name;
    platform::Guid id;
    const char16_t* udp;
    const char16_t* tcp;
    bool goesOn;
  };
  const Case cases[] = {
      {"zero id", platform::Guid(), u"u:1", u"t:1", false},
      {"no relays", MakeGuid(5), u"", u"", false},
      {"udp only", MakeGuid(5), u"u:1", u"", true},
      {"tcp only", MakeGuid(5), u"", u"t:1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->HangupAllCalls();
    const platform::Guid id = MakeGuid(1);
    ASSERT_TRUE(engine->CreatePhoneCall(bob, id, XOBRA_CString(u"+15550100")));
    auto call = engine->FindCall(id);
    EXPECT_TRUE(engine->OnSignallingMessage(bob, VoipSession(c.id, c.udp, c.tcp)));
    EXPECT_EQ(call->State(), c.goesOn ? CallStateAlerting : CallStateTerminated);
    if (c.goesOn) {
      EXPECT_EQ(session->sent.back().type, p2p::SignallingInvite);
    } else {
      EXPECT_EQ(session->LastState().info.endReason, p2p::CallEndReasonInternalErrorRemote);
    }
  }
}

// TALK and "BYE " with the gateway's texts.
TEST_F(PhoneCallTest, PhoneEventTable) {
  struct Case {
    const char* name;
    bool progressing;  // the gateway accepted
    bool talk;         // TALK before BYE
    std::string text;
    std::int32_t reason;
  };
  const Case cases[] = {
      {"busy before talk", true, false, "BUSY", p2p::CallEndReasonBusy},
      {"wrong number", false, false, "WRONG NUMBER", p2p::CallEndReasonWrongNumber},
      {"unavailable, padded", false, false, std::string("UNAVAILABLE\0", 12), p2p::CallEndReasonUnavailable},
      {"other text after talk", true, true, "BYE", p2p::CallEndReasonHangedUp},
      {"other text before talk", true, false, "NORMAL", p2p::CallEndReasonDeclined},
      {"busy after talk", true, true, "BUSY", p2p::CallEndReasonBusy},
      {"lower-case busy", false, false, "busy", p2p::CallEndReasonDeclined},
  };
  std::uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->HangupAllCalls();
    std::shared_ptr<p2p::CPhoneCall> call = Phone(seed++);
    if (c.progressing) {
      EXPECT_TRUE(engine->OnSignallingMessage(bob, Message(p2p::SignallingAccept, call->RemoteCallId())));
    }
    if (c.talk) {
      Event(*call, p2p::CPhoneCall::kTalk, "");
      EXPECT_EQ(call->State(), CallStateConnected);
    }
    Event(*call, 0x58585858u, "XXXX");  // other codes are ignored
    EXPECT_LT(call->State(), CallStateTerminated);
    Event(*call, p2p::CPhoneCall::kBye, c.text);
    EXPECT_EQ(call->State(), CallStateTerminated);
    EXPECT_EQ(session->LastState().info.endReason, c.reason);
  }
}

TEST_F(PhoneCallTest, WebRtcCallIgnoresPhoneEvents) {
  const platform::Guid id = Outgoing(bob, CallStateConnected, 1);
  FakeCallOf(*Call(id))->RaiseAppPacket(1, p2p::CPhoneCall::kBye, "BUSY");
  lastEngine->Drain();
  tasks.RunAll();
  EXPECT_EQ(Call(id)->State(), CallStateConnected);
}

}  // namespace
