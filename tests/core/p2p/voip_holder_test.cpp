/*
 * Checks the holder that makes the call library's engine when a call is loaded, keeps it while a
 * call handle lives, and passes devices, volume and mute to it. The fixture replaces the library's
 * creator with one that builds a fake engine or refuses. Tests then compare the holder's last
 * error with the calls found in the journal. Since the engine goes with the last call handle, a
 * test that needs a live engine has to keep the handle in a local variable.
 */
#include "core/p2p/voip_holder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/p2p/call_system_objects.h"
#include "core/p2p/voip_factory.h"
#include "tests/support/fake_voip.h"

namespace {

using velkin_test::FakeVoIP;
using velkin_test::FakeVoipJournal;
using velkin_test::FakeVoipScript;

class VoipHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    p2p::CallSystemObjects::SetDispatcher(platform::ui::CoreDispatcher::Create());
    // The creator captures the fixture, so TearDown has to put the previous one back before the
    // fixture is gone.
    previous = p2p::SetVoipCreator([this](voip::SystemObjects* objects, voip::VoIP::CreatePrms* prms) -> voip::VoIP* {
      // Counts requests, refused ones included, which lets a test prove that the library was not
      // asked.
      ++created;
      EXPECT_TRUE(objects && objects->dispatcher);
      EXPECT_EQ(prms, nullptr);
      if (refuse) return nullptr;
      // The holder takes over the engine. Tests set `script` before loading and change
      // last->Script() once an engine is live.
      auto* engine = new FakeVoIP(script, journal);
      last = engine;
      return engine;
    });
  }
  void TearDown() override {
    p2p::SetVoipCreator(previous);
    p2p::CallSystemObjects::ResetForTest();
  }

  FakeVoipScript script;
  std::shared_ptr<FakeVoipJournal> journal = std::make_shared<FakeVoipJournal>();
  p2p::VoipCreator previous;
  int created = 0;
  bool refuse = false;
  // Not an owner: it may be used only while a call handle keeps the engine alive.
  FakeVoIP* last = nullptr;
  // Declared before the holder, which is given its address, so it is constructed first and
  // destroyed last.
  voip::IVoIP_Observer observer;
  p2p::CVoipHolder holder{&observer};
};

TEST_F(VoipHolderTest, ErrorTexts) {
  const char16_t* texts[] = {u"No errors",
                             u"vexa not loaded",
                             u"No hardware",
                             u"Audio init failed",
                             u"Video init failed",
                             u"Select audio playback device failed",
                             u"Select audio capture device failed",
                             u"Select video capture device failed"};
  for (int code = 0; code < 8; ++code) EXPECT_EQ(p2p::GetCallEngineErrorText(code), XOBRA_CString(texts[code]));
  // Codes outside 0 to 7 give an empty text on either side of the range.
  EXPECT_TRUE(p2p::GetCallEngineErrorText(8).IsEmpty());
  EXPECT_TRUE(p2p::GetCallEngineErrorText(-1).IsEmpty());
}

// One library engine per run of calls: made by the first, gone with the
// last, made again (observer installed again) by the next.
TEST_F(VoipHolderTest, LibraryEngineLivesWhileACallHandleLives) {
  const int live = FakeVoIP::Live();
  auto first = holder.LoadVoipEngine(XOBRA_CString(u"bob"));
  ASSERT_TRUE(first);
  // A Cyrillic name; the journal below shows it as UTF-8 bytes, so the conversion on the way to
  // the library is checked too.
  auto second = holder.LoadVoipEngine(XOBRA_CString(u"\u0431\u043e\u0431"));
  ASSERT_TRUE(second);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(FakeVoIP::Live(), live + 1);
  EXPECT_EQ(holder.LastError(), 0);
  first.reset();
  // One handle is left, so the engine must stay; it goes with the second.
  EXPECT_TRUE(holder.HasEngine());
  second.reset();
  EXPECT_FALSE(holder.HasEngine());
  EXPECT_EQ(FakeVoIP::Live(), live);

  auto third = holder.LoadVoipEngine(XOBRA_CString(u"bob"));
  ASSERT_TRUE(third);
  EXPECT_EQ(created, 2);
  third.reset();
  // The observer is installed before the first call of a run, and both calls are destroyed before
  // the engine that made them.
  const std::vector<std::string> expected = {
      "engine.SetObserver(observer)", "engine.CreateCall(bob)", "engine.CreateCall(\xd0\xb1\xd0\xbe\xd0\xb1)",
      "engine.ReleaseCall(call)",     "call.~VoIP_Call()",      "engine.ReleaseCall(call)",
      "call.~VoIP_Call()",            "engine.~VoIP()",         "engine.SetObserver(observer)",
      "engine.CreateCall(bob)",       "engine.ReleaseCall(call)", "call.~VoIP_Call()",
      "engine.~VoIP()"};
  EXPECT_EQ(journal->Entries(), expected);
}

TEST_F(VoipHolderTest, NoLibraryEngineGivesErrorOne) {
  refuse = true;
  EXPECT_FALSE(holder.LoadVoipEngine(XOBRA_CString(u"bob")));
  EXPECT_EQ(holder.LastError(), 1);
  EXPECT_EQ(holder.GetErrorText(), XOBRA_CString(u"vexa not loaded"));
  // Without an engine both inits fail with the same error 1 and do not try to make one, as the
  // final count of creations shows.
  EXPECT_FALSE(holder.InitAudio());
  EXPECT_EQ(holder.LastError(), 1);
  EXPECT_FALSE(holder.InitVideo());
  EXPECT_EQ(holder.LastError(), 1);

  // Without the UI dispatcher the library is not even asked.
  refuse = false;
  p2p::CallSystemObjects::ResetForTest();
  EXPECT_FALSE(holder.LoadVoipEngine(XOBRA_CString(u"bob")));
  EXPECT_EQ(holder.LastError(), 1);
  // Still 1, from the refused load at the start: the inits and the load without a dispatcher never
  // reached the creator.
  EXPECT_EQ(created, 1);
}

TEST_F(VoipHolderTest, DeviceSelectionFallsBackToTheDefaultOnce) {
  // Without an engine the id is only stored.
  EXPECT_TRUE(holder.SelectCaptureDevice(XOBRA_CString(u"cam")));
  EXPECT_EQ(holder.LastError(), 0);

  script.refusedDeviceId = "broken";
  auto call = holder.LoadVoipEngine(XOBRA_CString(u"bob"));
  ASSERT_TRUE(call);
  journal->Clear();
  // The refused name is followed by an empty id, meaning the default device. That succeeds, so the
  // result is true and no error remains.
  EXPECT_TRUE(holder.SelectPlaybackDevice(XOBRA_CString(u"broken")));
  EXPECT_EQ(journal->Entries(), (std::vector<std::string>{"engine.SetAudioDevice(1,broken)",
                                                         "engine.SetAudioDevice(1,)"}));
  EXPECT_EQ(holder.LastError(), 0);

  // An empty id that fails gives the kind's error, without a second try.
  struct Case {
    // A member pointer lets the three selectors go through the same checks.
    bool (p2p::CVoipHolder::*select)(const XOBRA_CString&);
    std::int32_t error;
  };
  // Changed on the live engine, so that the default device fails as well.
  last->Script().refuseAllDevices = true;
  // The first entry names Case so that the list's element type can be deduced. The errors 5, 6 and
  // 7 are those of playback, audio capture and video capture.
  for (const Case& c : {Case{&p2p::CVoipHolder::SelectPlaybackDevice, 5}, {&p2p::CVoipHolder::SelectRecordDevice, 6},
                        {&p2p::CVoipHolder::SelectCaptureDevice, 7}}) {
    journal->Clear();
    EXPECT_FALSE((holder.*c.select)(XOBRA_CString()));
    EXPECT_EQ(holder.LastError(), c.error);
    EXPECT_EQ(journal->Entries().size(), 1u);
    // A named device that fails is tried once more as the default.
    journal->Clear();
    EXPECT_FALSE((holder.*c.select)(XOBRA_CString(u"named")));
    EXPECT_EQ(holder.LastError(), c.error);
    EXPECT_EQ(journal->Entries().size(), 2u);
  }
}

TEST_F(VoipHolderTest, InitAudioAndVideo) {
  script.audioDeviceCount[0] = 0;
  script.audioDeviceCount[1] = 0;
  script.videoDeviceCount = 0;
  auto call = holder.LoadVoipEngine(XOBRA_CString(u"bob"));
  ASSERT_TRUE(call);
  EXPECT_FALSE(holder.InitAudio());
  EXPECT_EQ(holder.LastError(), 2);
  EXPECT_FALSE(holder.InitVideo());
  EXPECT_EQ(holder.LastError(), 2);

  // A single playback device is enough for InitAudio; the count for kind 0 stays 0.
  last->Script().audioDeviceCount[1] = 1;
  last->Script().videoDeviceCount = 1;
  // Set on the engine directly, past the holder, so the 20 below can only come from InitAudio
  // reading it back: 51 / 2.55 = 20.
  last->SetVolume(1, 51);
  EXPECT_TRUE(holder.InitAudio());
  EXPECT_EQ(holder.LastError(), 0);
  EXPECT_DOUBLE_EQ(holder.PlaybackVolume(), 20.0);
  EXPECT_TRUE(holder.InitVideo());
  EXPECT_EQ(holder.LastError(), 0);
}

TEST_F(VoipHolderTest, VolumeAndMuteReachALiveEngine) {
  holder.SetPlaybackVolume(80);  // no engine: stored only
  EXPECT_DOUBLE_EQ(holder.PlaybackVolume(), 80.0);
  auto call = holder.LoadVoipEngine(XOBRA_CString(u"bob"));
  journal->Clear();
  // 50 x 2.55 = 127.5, which is cut to 127.
  holder.SetPlaybackVolume(50.0);
  holder.SetPlaybackVolume(250.0);  // clamped to 100: 100 x 2.55 truncates to 254
  holder.SetPlaybackVolume(-3.0);
  // NaN is ignored: it adds no journal entry, and the stored volume stays at the 0 that -3 was
  // clamped to.
  holder.SetPlaybackVolume(std::nan(""));
  holder.SetPlaybackMute(true);
  holder.SetRecordMute(true);
  EXPECT_EQ(journal->Entries(), (std::vector<std::string>{"engine.SetVolume(1,127)", "engine.SetVolume(1,254)",
                                                         "engine.SetVolume(1,0)", "engine.SetMute(1,1)",
                                                         "engine.SetMute(0,1)"}));
  EXPECT_DOUBLE_EQ(holder.PlaybackVolume(), 0.0);
  EXPECT_TRUE(holder.PlaybackMuted());
  EXPECT_TRUE(holder.RecordMuted());
  last->Script().level = 77;
  EXPECT_EQ(holder.GetRecordLevel(), 77);
  // Dropping the last handle destroys the engine, so the level falls back to 0 and `last` must not
  // be used any more.
  call.reset();
  EXPECT_EQ(holder.GetRecordLevel(), 0);
}

}  // namespace
