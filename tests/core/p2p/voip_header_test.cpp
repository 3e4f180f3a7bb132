// The call library's interface stands on its own: this file includes it first
// and alone (besides the test framework).
#include "vexa/api/voip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(VoipHeaderTest, CapabilityFlagsAndCodes) {
  EXPECT_EQ(voip::VOIP_CAPS_AUDIO_SUPPORTED | voip::VOIP_CAPS_AUDIO_HAS_RECORDING_DEVICE |
                voip::VOIP_CAPS_AUDIO_HAS_PLAYBACK_DEVICE | voip::VOIP_CAPS_VIDEO_SUPPORTED |
                voip::VOIP_CAPS_VIDEO_HAS_CAMERA | voip::VOIP_CAPS_VIDEO_CAN_SWITCH_ON_FLY,
            0x707u);
  EXPECT_EQ(voip::VOIP_CAPS_DEFAULT_PEER, 0x307u);
  EXPECT_EQ(voip::VOIP_CAPS_BIT11, 0x800u);
  EXPECT_EQ(voip::VOIP_WRONG_STATE, -4);
  EXPECT_EQ(voip::VOIP_NOT_AVAILABLE, -3);
  EXPECT_EQ(voip::VOIP_MEDIA_RELAY, 4);
  EXPECT_EQ(voip::VOIP_CALL_STOPPED, 3);
}

TEST(VoipHeaderTest, CreationParametersDefaultToZero) {
  const voip::VoIP::CreatePrms prms;
  EXPECT_EQ(prms.noDevices, 0);
  EXPECT_EQ(prms.second, 0);
  EXPECT_EQ(prms.rtpDump, 0);
  EXPECT_EQ(prms.path[0], 0);
  const voip::SystemObjects objects;
  EXPECT_FALSE(objects.dispatcher);
}

// Version texts are read within their 256 bytes, with or without a NUL.
TEST(VoipHeaderTest, PeerInfoTextsStayInsideTheirFields) {
  voip::PeerInfo info;
  std::strcpy(info.clientVersion, "velkin 8.1");
  EXPECT_EQ(info.ClientVersion(), "velkin 8.1");
  EXPECT_EQ(info.LibraryVersion(), "");
  std::memset(info.libraryVersion, 'v', sizeof info.libraryVersion);  // no NUL at all
  EXPECT_EQ(info.LibraryVersion().size(), 256u);
  EXPECT_EQ(info.LibraryVersion(), std::string(256, 'v'));
  EXPECT_EQ(info.ClientVersion(), "velkin 8.1");
}

// The library makes a working engine with call sessions, and renderers;
// its version text is fixed.
TEST(VoipHeaderTest, ExportsOfTheLibrary) {
  voip::SystemObjects objects;
  voip::VoIP::CreatePrms prms;
  prms.noDevices = 1;
  voip::VoIP* engine = voip::VoIP::Create(&objects, &prms);
  ASSERT_NE(engine, nullptr);
  voip::VoIP_Call* call = engine->CreateCall("call");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->AddPeer("peer", 0), 0);
  EXPECT_EQ(call->GetCallState("peer"), 0);
  engine->ReleaseCall(call);
  delete engine;
  voip::IVoIP_VideoRender* render = voip::IVoIP_VideoRender::Create(platform::Ref<platform::Object>());
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->Release(true), 0);
  const char* version = voip::VoIP::GetVersionInfo();
  EXPECT_EQ(version, voip::VoIP::GetVersionInfo());
  EXPECT_STREQ(version, "voip winrt release version:1.6.4.77\" date:\"\"Mar  6 2014\"\" \" \"00:14:53\"");
  voip::VoIP::SetVelkinVersion("");
  voip::VoIP::SetVelkinVersion(nullptr);
  voip::VoIP::SetVelkinVersion("8.1.0");
}

}  // namespace
