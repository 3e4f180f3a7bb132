// The engine object: creation and teardown with its two threads, the device
// slots over fake wrappers, device-event forwarding, call release and the
// dispatcher holders.
#include "vexa/api/voip_impl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/object.h"
#include "tests/support/temp_data_root.h"
#include "tests/vexa/api/engine_fakes.h"
#include "vexa/api/debug_settings.h"
#include "vexa/api/library_version.h"
#include "vexa/api/voice_engine_maker.h"
#include "vexa/call/voe_wrap.h"
#include "vexa/system/dispatcher_holders.h"

namespace {

using vexa_test::EngineFakes;

// Asks the kernel for the names of this process's threads: /proc/self/task has one folder per
// thread, and its comm file holds the name. A multiset keeps equal names apart, so a test can tell
// one worker from two. A thread that ends between the listing and the open yields an empty name.
std::multiset<std::string> ThreadNames() {
  std::multiset<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::ifstream(task.path() / "comm") >> name;
    names.insert(name);
  }
  return names;
}

// Engines held by a test's own variables are gone before the fixture's destructor runs, so the
// dispatcher holders are emptied last. This is needed because the core holder keeps its object
// after its engine is destroyed and would pass it on to the next test.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { voip::ResetDebugSettingsForTest(); }
  ~EngineTest() override {
    voip::g_coreDispatcher.ResetForTest();
    voip::g_captureDispatcher.ResetForTest();
  }
  // The result is an owning raw pointer, or null when creation was refused. Callers put it in a
  // unique_ptr at once.
  voip::VoIPimpl* Create(voip::SystemObjects* objects = nullptr, voip::VoIP::CreatePrms* prms = nullptr) {
    return static_cast<voip::VoIPimpl*>(voip::VoIPimpl::Create(objects, prms));
  }

  velkin_test::TempDataRoot root_;
  EngineFakes fakes_;
};

TEST_F(EngineTest, ThreadsLiveWithTheEngine) {
  std::unique_ptr<voip::VoIPimpl> engine(Create());
  ASSERT_NE(engine, nullptr);
  auto names = ThreadNames();
  EXPECT_EQ(names.count("voip_worker"), 1u);
  EXPECT_EQ(names.count("voip_signal"), 1u);
  EXPECT_NE(engine->Worker(), nullptr);
  EXPECT_EQ(engine->Worker()->name(), "voip_worker");
  engine.reset();
  // Both threads are joined by the destructor; the system may still list a
  // joined thread for a moment.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Takes the snapshot first and then decides whether to stop, so the expectations below judge the
  // last snapshot. If ten seconds pass with a thread still listed, the loop ends and those
  // expectations fail instead of hanging the test.
  for (;;) {
    names = ThreadNames();
    if ((names.count("voip_worker") == 0 && names.count("voip_signal") == 0) ||
        std::chrono::steady_clock::now() > until)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(names.count("voip_worker"), 0u);
  EXPECT_EQ(names.count("voip_signal"), 0u);
}

TEST_F(EngineTest, HundredCreateDestroyCycles) {
  for (int i = 0; i < 100; ++i) {
    std::unique_ptr<voip::VoIP> engine(Create());
    ASSERT_NE(engine, nullptr) << i;
  }
  // The counter goes up once for each voice wrapper, so 100 means that each creation made exactly
  // one.
  EXPECT_EQ(fakes_.made, 100);
}

TEST_F(EngineTest, DefaultsAndCreationParameters) {
  std::unique_ptr<voip::VoIPimpl> plain(Create());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Params().noDevices, 0);
  EXPECT_EQ(std::string(plain->Params().path), (root_.Root() / "temp").string());
  // The pointer refers to the latest wrapper, which is this engine's only until the second engine
  // is created below; these checks have to come first.
  EXPECT_TRUE(fakes_.lastVideo.load()->captureObserver);
  EXPECT_EQ(fakes_.lastVideo.load()->voice, plain->Voice());  // voice attached to video

  voip::VoIP::CreatePrms prms;
  // The second engine gets both parameters explicitly, to show that a given path is kept and not
  // replaced by the default folder.
  prms.noDevices = 1;
  std::strcpy(prms.path, "/elsewhere");
  std::unique_ptr<voip::VoIPimpl> bare(Create(nullptr, &prms));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Params().noDevices, 1);
  EXPECT_STREQ(bare->Params().path, "/elsewhere");
  // Starts at -1 so that the zero must have been written. The fake still lists one camera, so the
  // zero comes from the engine's own no-devices rule.
  int count = -1;
  EXPECT_EQ(bare->GetVideoDeviceCount(&count), 0);  // no devices: no cameras
  EXPECT_EQ(count, 0);
  // The caps are reset before each reading so that one engine's answer cannot stand in for the
  // other's.
  voip::ResetMediaCapsForTest();
  EXPECT_EQ(bare->GetCaps(), 0xD01u);  // supported, switch on the fly, 0x800; no devices counted
  voip::ResetMediaCapsForTest();
  // With the fake's devices counted the value rises by 0x206, from 0xD01 to 0xF07.
  EXPECT_EQ(plain->GetCaps(), 0xF07u);
}

// Each row breaks creation at another step. The result must be null each time, with no worker
// thread left behind.
TEST_F(EngineTest, CreationFailuresLeaveNothing) {
  const struct {
    const char* name;
    void (*script)(vexa_test::WrapperScript&, EngineFakes&);
  } cases[] = {
      {"no voice engine", [](vexa_test::WrapperScript& s, EngineFakes&) { s.makeVoice = false; }},
      {"voice init fails", [](vexa_test::WrapperScript& s, EngineFakes&) { s.voiceInit = -5; }},
      {"no video engine", [](vexa_test::WrapperScript& s, EngineFakes&) { s.makeVideo = false; }},
      {"video base fails", [](vexa_test::WrapperScript& s, EngineFakes&) { s.videoInit = -1; }},
      {"no makers", [](vexa_test::WrapperScript&, EngineFakes&) { voip::SetVoiceWrapperMaker(nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes on top of the fixture's give each row an unspoiled script. Their destructor puts
    // the fixture's makers back at the end of the row, even after the last row has removed the
    // voice maker.
    EngineFakes fakes;
    c.script(fakes.script, fakes);
    EXPECT_EQ(Create(), nullptr);
    const auto names = ThreadNames();
    EXPECT_EQ(names.count("voip_worker"), 0u);
  }
}

TEST_F(EngineTest, VersionAndClientVersion) {
  const char* version = voip::VoIP::GetVersionInfo();
  // Compares addresses, not text: repeated calls must return the same pointer.
  EXPECT_EQ(version, voip::VoIP::GetVersionInfo());
  EXPECT_STREQ(version, "voip winrt release version:1.6.4.77\" date:\"\"Mar  6 2014\"\" \" \"00:14:53\"");
  EXPECT_EQ(version, voip::LibraryVersionText());
  EXPECT_EQ(voip::StoredClientVersion(), "");
  // Set through a static call and so not tied to an engine. Empty and null input both leave an
  // empty text, which is also the state the test expects at its start.
  voip::VoIP::SetVelkinVersion("8.1.0");
  EXPECT_EQ(voip::StoredClientVersion(), "8.1.0");
  voip::VoIP::SetVelkinVersion("");
  EXPECT_EQ(voip::StoredClientVersion(), "");
  voip::VoIP::SetVelkinVersion(nullptr);
  EXPECT_EQ(voip::StoredClientVersion(), "");
}

TEST_F(EngineTest, AudioSlotsTable) {
  std::unique_ptr<voip::VoIPimpl> engine(Create());
  ASSERT_NE(engine, nullptr);
  // Kind 0 counts the one scripted microphone and kind 1 the two playout devices. Any other kind,
  // negative ones included, is refused with -2.
  const struct {
    int kind;
    int result;
    int count;
  } counts[] = {{0, 0, 1}, {1, 0, 2}, {2, -2, 0}, {5, -2, 0}, {-1, -2, 0}};
  for (const auto& c : counts) {
    int count = 99;  // zeroed first
    EXPECT_EQ(engine->GetAudioDeviceCount(c.kind, &count), c.result) << c.kind;
    EXPECT_EQ(count, c.count) << c.kind;
  }
  // Valid kinds must read back the volume just set. For a refused kind the output must still be
  // zeroed, which is why the variable starts at 99.
  const struct {
    int kind;
    int setResult;
    int getResult;
    unsigned volume;
  } volumes[] = {{0, 0, 0, 50}, {1, 0, 0, 60}, {2, -2, -2, 0}, {5, -2, -2, 0}};
  for (const auto& c : volumes) {
    EXPECT_EQ(engine->SetVolume(c.kind, c.volume), c.setResult) << c.kind;
    unsigned volume = 99;
    EXPECT_EQ(engine->GetVolume(c.kind, &volume), c.getResult) << c.kind;
    EXPECT_EQ(volume, c.volume) << c.kind;
    bool mute = true;
    EXPECT_EQ(engine->SetMute(c.kind, true), c.setResult) << c.kind;
    EXPECT_EQ(engine->GetMute(c.kind, &mute), c.getResult) << c.kind;
    // The flag was set to true, so a valid kind reads back true, while for a refused kind the
    // output must have been cleared to false.
    EXPECT_EQ(mute, c.getResult == 0) << c.kind;
  }
  unsigned level = 0;
  EXPECT_EQ(engine->GetLevel(0, &level), 0);
  EXPECT_EQ(level, 7u);
  EXPECT_EQ(engine->GetLevel(1, &level), 0);
  EXPECT_EQ(level, 9u);  // over all channels
  // Both this variable and the fake's own flag start out true, so a false at the end shows that
  // the set and the get each did their part.
  bool on = true;
  EXPECT_EQ(engine->SetLoudspeaker(false), 0);
  EXPECT_EQ(engine->GetLoudspeaker(&on), 0);
  EXPECT_FALSE(on);
  EXPECT_EQ(engine->SetAudioDevice(1, "spk-2"), 0);
  EXPECT_EQ(fakes_.lastVoice.load()->selected[1], "spk-2");
  EXPECT_EQ(engine->SetAudioDevice(2, "x"), -2);

  // A refusal of the voice engine is -1, outputs stay zeroed.
  fakes_.script.refuse = -7;
  // The fake now answers -7 and writes no outputs. The engine must turn that into its own -1 and
  // clear the variables, which is why they start at 5.
  int count = 5;
  unsigned volume = 5;
  EXPECT_EQ(engine->GetAudioDeviceCount(0, &count), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(engine->GetVolume(0, &volume), -1);
  EXPECT_EQ(volume, 0u);
  EXPECT_EQ(engine->SetMute(1, false), -1);
  EXPECT_EQ(engine->SetLoudspeaker(true), -1);
  // The camera count reports its refusal in the return value itself, so the engine has to
  // recognise -7 as an error and not as a count.
  EXPECT_EQ(engine->GetVideoDeviceCount(&count), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(engine->SetVideoDeviceParams("cam-1", "title", 1, 2, 3), -1);
}

TEST_F(EngineTest, DeviceNamesAreCutAndNullBuffersSkipped) {
  std::unique_ptr<voip::VoIPimpl> engine(Create());
  ASSERT_NE(engine, nullptr);
  char name[32], id[32];
  ASSERT_EQ(engine->GetAudioDeviceName(1, 1, name, sizeof name, id, sizeof id), 0);
  EXPECT_STREQ(name, "Headset");
  EXPECT_STREQ(id, "spk-2");

  // The fill shows which bytes the engine writes: with a size of 1 only the first may change.
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(engine->GetAudioDeviceName(0, 0, name, 1, id, sizeof id), 0);
  EXPECT_EQ(name[0], '\0');  // only the NUL
  EXPECT_EQ(name[1], 'x');
  // A null name buffer is skipped even though its size is 32, while the id is still delivered:
  // "mic-1" in four bytes becomes "mic" and its terminator.
  ASSERT_EQ(engine->GetAudioDeviceName(0, 0, nullptr, 32, id, 4), 0);
  EXPECT_STREQ(id, "mic");  // cut to size - 1
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(engine->GetAudioDeviceName(0, 0, name, 0, nullptr, 0), 0);
  EXPECT_EQ(name[0], 'x');  // size 0 writes nothing
  // Two different refusals: index 5 is past the only microphone and the wrapper's failure becomes
  // -1, while kind 2 is not a valid kind and gives -2.
  EXPECT_EQ(engine->GetAudioDeviceName(0, 5, name, 32, id, 32), -1);
  EXPECT_EQ(engine->GetAudioDeviceName(2, 0, name, 32, id, 32), -2);

  ASSERT_EQ(engine->GetVideoDeviceName(0, name, sizeof name, id, sizeof id), 0);
  EXPECT_STREQ(name, "Camera");
  EXPECT_STREQ(id, "cam-1");
  EXPECT_EQ(engine->SetVideoDevice("cam-1"), 0);
  EXPECT_EQ(fakes_.lastVideo.load()->camera, "cam-1");
  // The fake builds its text from the id and the length passed with it, so the match shows that
  // the engine hands on the right length.
  EXPECT_EQ(engine->SetVideoDeviceParams("cam-1", "title", 1, 2, 3), 0);
  EXPECT_EQ(fakes_.lastVideo.load()->params, "cam-1|title|1,2,3");
  int count = 0;
  EXPECT_EQ(engine->GetVideoDeviceCount(&count), 0);
  EXPECT_EQ(count, 1);
}

// An engine whose worker made no wrappers (its creation was refused after
// the threads started) answers -3 everywhere.
TEST_F(EngineTest, SlotsWithoutWrappersAnswerMinusThree) {
  // Creation fails here at the video step, after the voice wrapper was made.
  fakes_.script.videoInit = -1;
  voip::VoIP::CreatePrms prms;
  EXPECT_EQ(Create(nullptr, &prms), nullptr);
  // The same rule through a live engine whose wrappers are gone is not
  // reachable from outside; the slots check the wrappers they need first.
  fakes_.script.videoInit = 0;
  std::unique_ptr<voip::VoIPimpl> engine(Create());
  ASSERT_NE(engine, nullptr);
  // The next calls already expect the wrappers to be gone, so Send must not return before the
  // worker has handled the message. The engine object itself stays alive, and its destructor later
  // runs with nothing left to drop.
  engine->Worker()->Send(engine.get(), voip::VoIPimpl::kMsgTeardown);  // wrappers gone
  int count = 9;
  unsigned volume = 9;
  bool flag = true;
  char name[8] = "x";
  // The output is still zeroed on this path, just as it is for a bad kind or a refusal.
  EXPECT_EQ(engine->GetAudioDeviceCount(0, &count), -3);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(engine->GetAudioDeviceName(0, 0, name, 8, name, 8), -3);
  EXPECT_EQ(engine->SetAudioDevice(0, ""), -3);
  EXPECT_EQ(engine->SetVolume(0, 1), -3);
  EXPECT_EQ(engine->GetVolume(0, &volume), -3);
  EXPECT_EQ(volume, 0u);
  EXPECT_EQ(engine->SetMute(0, true), -3);
  EXPECT_EQ(engine->GetMute(0, &flag), -3);
  EXPECT_EQ(engine->GetLevel(0, &volume), -3);
  EXPECT_EQ(engine->SetLoudspeaker(true), -3);
  EXPECT_EQ(engine->GetLoudspeaker(&flag), -3);
  EXPECT_EQ(engine->GetVideoDeviceCount(&count), -3);
  EXPECT_EQ(engine->GetVideoDeviceName(0, name, 8, name, 8), -3);
  EXPECT_EQ(engine->SetVideoDevice(""), -3);
  EXPECT_EQ(engine->SetVideoDeviceParams("", "", 0, 0, 0), -3);
  // Has no result to check; it only has to return without a video wrapper.
  engine->AddLocalRender(nullptr);
}

// Turns each callback into one line of text, with a leading digit that tells the callbacks apart.
// Voice and video events share one list, so a single comparison checks both the arguments and the
// order.
class RecordingObserver : public voip::IVoIP_Observer {
 public:
  void OnDeviceEvent(int a, int b) override { Add("0:" + std::to_string(a) + "," + std::to_string(b)); }
  void OnVolumeChanged(int kind, int again, float volume) override {
    // std::to_string prints a float with six decimals, so 0.5 appears as "0.500000" in the
    // expected events.
    Add("1:" + std::to_string(kind) + "," + std::to_string(again) + "," + std::to_string(volume));
  }
  void OnMuteChanged(int kind, bool muted) override { Add("2:" + std::to_string(kind) + "," + std::to_string(muted)); }
  void OnDeviceError(int kind, int code) override { Add("3:" + std::to_string(kind) + "," + std::to_string(code)); }
  void OnDeviceState(int kind, int on) override { Add("4:" + std::to_string(kind) + "," + std::to_string(on)); }
  void OnVideoDeviceEvent(int a, int b) override { Add("5:" + std::to_string(a) + "," + std::to_string(b)); }
  void OnVideoDeviceState(int a, int b) override { Add("6:" + std::to_string(a) + "," + std::to_string(b)); }
  std::vector<std::string> events;

 private:
  void Add(std::string e) { events.push_back(std::move(e)); }
};

TEST_F(EngineTest, DeviceEventsAreForwardedUntilTheObserverIsCleared) {
  std::unique_ptr<voip::VoIPimpl> engine(Create());
  ASSERT_NE(engine, nullptr);
  auto* voice = fakes_.lastVoice.load();
  auto* video = fakes_.lastVideo.load();
  // The engine registers with the wrappers only when it is given an observer, not at creation.
  EXPECT_EQ(voice->Observer(), nullptr);
  RecordingObserver observer;
  engine->SetObserver(&observer);
  ASSERT_NE(voice->Observer(), nullptr);
  ASSERT_NE(video->Observer(), nullptr);
  // The events are raised on the test's thread and expected in the list straight away, so
  // forwarding has to happen inside the call.
  voice->Observer()->OnVolumeChanged(1, 1, 0.5f);
  voice->Observer()->OnMuteChanged(0, true);
  voice->Observer()->OnDeviceError(1, -5);
  voice->Observer()->OnDeviceState(2, 1);
  video->Observer()->OnDeviceEvent(3, 4);
  video->Observer()->OnVideoDeviceEvent(5, 6);
  video->Observer()->OnVideoDeviceState(7, 8);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"1:1,1,0.500000", "2:0,1", "3:1,-5", "4:2,1", "0:3,4",
                                                        "5:5,6", "6:7,8"}));
  // Kept before clearing, because the fake forgets its pointer then. It stands for a wrapper that
  // raises an event it had already begun; the engine must still be alive for the call, and the
  // event must not reach the old observer.
  voip::IVoEDeviceObserver* face = voice->Observer();
  engine->SetObserver(nullptr);
  EXPECT_EQ(voice->Observer(), nullptr);
  EXPECT_EQ(video->Observer(), nullptr);
  face->OnDeviceState(2, 0);  // raised late: dropped
  EXPECT_EQ(observer.events.size(), 7u);
}

TEST_F(EngineTest, LocalRendersGoToTheVideoWrapper) {
  std::unique_ptr<voip::VoIPimpl> engine(Create());
  ASSERT_NE(engine, nullptr);
  // An invented address that must never be dereferenced. It is enough here because the fake only
  // stores and compares the pointer.
  auto* render = reinterpret_cast<voip::IVoIP_VideoRender*>(0x1000);
  engine->AddLocalRender(render);
  EXPECT_EQ(fakes_.lastVideo.load()->renders.size(), 1u);
  engine->RemoveLocalRender(render);
  EXPECT_TRUE(fakes_.lastVideo.load()->renders.empty());
}

TEST_F(EngineTest, ReleaseCallDestroysOnlyThisEnginesCalls) {
  // Declared before the engines so that it outlives every session that counts itself in it.
  std::atomic<int> live{0};
  auto previous = voip::SetCallSessionMaker([&](voip::VoIPimpl*, const char*) -> voip::CallSessionBase* {
    // The engine takes over the new session and destroys it on release or at its own teardown.
    return new vexa_test::CountedSession(&live);
  });
  {
    std::unique_ptr<voip::VoIPimpl> a(Create());
    std::unique_ptr<voip::VoIPimpl> b(Create());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    voip::VoIP_Call* first = a->CreateCall("first");
    // A null argument is accepted and still creates a call.
    voip::VoIP_Call* other = b->CreateCall(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(live, 2);
    a->ReleaseCall(nullptr);
    a->ReleaseCall(other);  // another engine's call: nothing
    EXPECT_EQ(live, 2);
    a->ReleaseCall(first);
    EXPECT_EQ(live, 1);
    // The pointer is already dangling here, so the engine may only look it up among its own calls
    // and must not read through it.
    a->ReleaseCall(first);  // a second release: nothing
    EXPECT_EQ(live, 1);
    EXPECT_EQ(a->CallCount(), 0u);
    b->CreateCall("left");
    // The call created with null and the one just added; both are left listed on purpose for the
    // teardown check below.
    EXPECT_EQ(b->CallCount(), 2u);
  }
  // Calls still listed went with their engine, before its wrappers.
  EXPECT_EQ(live, 0);
  // The earlier maker has to be back before the last engine is created, since that engine is
  // expected to find none.
  voip::SetCallSessionMaker(std::move(previous));
  std::unique_ptr<voip::VoIPimpl> none(Create());
  EXPECT_EQ(none->CreateCall("x"), nullptr);  // no session maker
}

// An object standing for the UI thread's dispatcher.
class Dispatcher : public platform::Object {};

// The two holders follow different rules. The core one keeps the first dispatcher offered and
// survives teardown; the capture one takes the newest and is cleared at teardown.
TEST_F(EngineTest, DispatcherHoldersTable) {
  platform::Ref<Dispatcher> d1 = platform::make<Dispatcher>();
  platform::Ref<Dispatcher> d2 = platform::make<Dispatcher>();
  voip::SystemObjects o1{d1, 1, 2};
  voip::SystemObjects o2{d2, 0, 0};
  std::unique_ptr<voip::VoIP> a(Create(&o1));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(voip::g_coreDispatcher.Get(), d1);
  EXPECT_EQ(voip::g_captureDispatcher.Get(), d1);
  std::unique_ptr<voip::VoIP> b(Create(&o2));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(voip::g_coreDispatcher.Get(), d1);  // kept from the first engine
  EXPECT_EQ(voip::g_captureDispatcher.Get(), d2);
  std::unique_ptr<voip::VoIP> c(Create(nullptr));  // no objects: no change
  EXPECT_EQ(voip::g_captureDispatcher.Get(), d2);
  // This engine brought no objects, so its end leaves the capture holder alone.
  c.reset();
  EXPECT_EQ(voip::g_captureDispatcher.Get(), d2);
  // The end of the first engine empties the capture holder although it now holds the second
  // engine's dispatcher. The core holder is left as it was.
  a.reset();
  EXPECT_EQ(voip::g_coreDispatcher.Get(), d1);
  EXPECT_EQ(voip::g_captureDispatcher.Get(), nullptr);  // cleared at teardown
  b.reset();
  EXPECT_EQ(voip::g_coreDispatcher.Get(), d1);
  EXPECT_EQ(voip::g_captureDispatcher.Get(), nullptr);
}

TEST(DispatcherHolderTest, OfferAndReplaceRules) {
  voip::DispatcherHolder holder;
  platform::Ref<platform::Object> d1 = platform::make<Dispatcher>();
  platform::Ref<platform::Object> d2 = platform::make<Dispatcher>();
  const voip::SystemObjects none;
  const voip::SystemObjects o1{d1, 0, 0};
  const voip::SystemObjects o2{d2, 0, 0};
  // Null and an object without a dispatcher both count as nothing offered: the answer is 0 and the
  // holder stays empty.
  EXPECT_EQ(holder.Offer(nullptr), 0);
  EXPECT_EQ(holder.Offer(&none), 0);
  EXPECT_EQ(holder.Get(), nullptr);
  EXPECT_EQ(holder.Offer(&o1), 0);
  // A holder that is already filled refuses a different dispatcher with -1 and keeps its own.
  EXPECT_EQ(holder.Offer(&o2), -1);
  EXPECT_EQ(holder.Get(), d1);
  // For Replace the two empty cases differ: null means no change, while objects without a
  // dispatcher clear the holder, as the last two lines show.
  EXPECT_EQ(holder.Replace(nullptr), 0);
  EXPECT_EQ(holder.Get(), d1);
  EXPECT_EQ(holder.Replace(&o2), 0);
  EXPECT_EQ(holder.Get(), d2);
  EXPECT_EQ(holder.Replace(&none), 0);
  EXPECT_EQ(holder.Get(), nullptr);
}

}  // namespace

namespace {

// The library's own voice maker makes the real wrapper over the real engine.
TEST_F(EngineTest, RealVoiceMakerMakesTheWrapper) {
  // The fakes were installed first: the library's default does not replace them.
  EXPECT_FALSE(voip::SetDefaultVoiceWrapperMaker(voip::RealVoiceWrapperMaker()));
  // Only the voice side becomes real; the video wrapper is still the fake. The fixture's fakes
  // restore the earlier maker when the test ends.
  voip::SetVoiceWrapperMaker(voip::RealVoiceWrapperMaker());
  voip::VoIP::CreatePrms prms;
  // Without devices the test does not depend on the sound hardware of the machine it runs on.
  prms.noDevices = 1;
  std::unique_ptr<voip::VoIPimpl> engine(Create(nullptr, &prms));
  ASSERT_NE(engine, nullptr);
  // The cast gives null for any other wrapper class, so a fake voice wrapper would fail the next
  // line.
  auto* voice = dynamic_cast<voip::VoEWrap*>(engine->Voice());
  ASSERT_NE(voice, nullptr);
  EXPECT_FALSE(voice->HasDevices());
  int count = -1;
  EXPECT_EQ(engine->GetAudioDeviceCount(0, &count), 0);
  EXPECT_EQ(count, 0);
  std::vector<voe::CodecInst> codecs;
  // Only the result is checked; what ends up in the list is left open.
  EXPECT_EQ(voice->FindCodecs("G729", &codecs), 0);
}

}  // namespace
