// The call controls: ring indicator, microphone and camera switches, the
// crop/pad button, the volume bar, the audio and video settings page and
// the settings button's flyout, on the UI loop with the test driver.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call_control_links.h"
#include "GUI/calls/call_controls_types.h"
#include "GUI/calls/call_indicator.h"
#include "GUI/calls/call_switch_buttons.h"
#include "GUI/calls/settings_button.h"
#include "GUI/calls/settings_page_av.h"
#include "GUI/calls/video_padding_button.h"
#include "GUI/calls/video_page.h"
#include "GUI/calls/volume_bar.h"
#include "GUI/main/gui_types.h"
#include "GUI/settings/settings.h"
#include "GUI/settings/settings_pages.h"
#include "GUI/xaml/xaml_type_info.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/media/media.h"
#include "tests/GUI/calls/calls_test_support.h"
#include "tests/support/gui/recording_video_page.h"
#include "tests/support/null_video_render.h"
#include "tests/support/scripted_device_source.h"

namespace {

using namespace GUI;
using calls_test::CallsTest;
using platform::Ref;
using platform::String;
using platform::xaml::Visibility;
using platform::media::devices::DeviceClass;
using platform::media::devices::DeviceInformation;
using platform::media::devices::Panel;

// A null reference counts as hidden, so a check that something is not shown also passes for an
// element that was never made. Only the element's own Visibility is read; a collapsed parent makes
// no difference here.
bool Shown(const Ref<platform::xaml::UIElement>& e) { return e && e->Visibility() == Visibility::Visible; }

// The microphone and volume of all calls, as the call manager keeps them:
// requests are recorded, reports are raised by the test.
class FakeCallAudio : public MicMuteSource, public CallVolumeSource {
 public:
  bool MicMuted() const override { return muted; }
  // The request is recorded while muted stays as it is, so a microphone button that changed its
  // look on the click alone would disagree with the source until ReportMute runs.
  void SetMicMute(bool value) override { mute_requests.push_back(value); }
  TypedEvent<bool>& MicMuteChanged() override { return mic_changed; }
  double Volume() const override { return volume; }
  // Unlike the mute request, a volume write changes the stored value at once. It raises no event,
  // so a bar gets nothing back for its own write.
  void SetVolume(double value) override {
    volume = value;
    volume_requests.push_back(value);
  }
  TypedEvent<double>& VolumeChanged() override { return volume_changed; }

  // The field is set before the event goes out, so a handler that reads MicMuted() and one that
  // uses the event's argument see the same value. ReportVolume keeps the same order.
  void ReportMute(bool value) {
    muted = value;
    mic_changed.invoke(nullptr, value);
  }
  void ReportVolume(double value) {
    volume = value;
    volume_changed.invoke(nullptr, value);
  }

  bool muted = false;
  double volume = 100.0;
  std::vector<bool> mute_requests;
  std::vector<double> volume_requests;
  TypedEvent<bool> mic_changed;
  TypedEvent<double> volume_changed;
};

// A renderer that records the crop switch.
class CropRecorder : public velkin_test::NullVideoRender {
 public:
  void SetCrop(bool crop) override { crops.push_back(crop); }
  std::vector<bool> crops;
};

// Puts a fake audio source and a scripted device source behind the global hooks that the controls
// look up, and logs settings changes as text. The hooks outlive a test, so what the constructor
// installs there is taken back in the destructor.
class CallControlsTest : public CallsTest {
 protected:
  // When this body runs, CallsTest has already set up the driver and the dispatcher, and the
  // member initialisers have made app_ and devices_. No control exists yet, so the ones a test
  // makes later find the types registered and the fakes in place.
  CallControlsTest() {
    RegisterProgramTypes();
    audio_ = std::make_shared<FakeCallAudio>();
    // The resolvers capture this local copy and not the fixture, so each holds its own share of
    // the fake and does not reach through this.
    auto audio = audio_;
    previous_mic_ = SetMicMuteSourceResolver([audio] { return std::shared_ptr<MicMuteSource>(audio); });
    previous_volume_ = SetCallVolumeSourceResolver([audio] { return std::shared_ptr<CallVolumeSource>(audio); });
    platform::media::devices::SetDeviceSource(devices_);
    // An entry looks like "VideoMode=1"; a change without a new value becomes "Key=null". Writing
    // VideoMode with the value it already has is logged as well, so tests empty the log with
    // Changes() before the step they measure.
    Settings()->SettingsChanged.add([this](const Ref<platform::Object>&, const Ref<CSettingsChangedEventArgs>& a) {
      auto value = a->NewValue();
      changes_.push_back(a->Key().ToUtf8() + "=" + (value ? value->ToString().ToUtf8() : std::string("null")));
    });
  }
  // Pending listings are finished first, while the scripted source is still installed and the
  // driver can run what follows from them. Only then are the global hooks put back.
  ~CallControlsTest() override {
    FinishListings();
    platform::media::devices::SetDeviceSource(nullptr);
    SetMicMuteSourceResolver(previous_mic_);
    SetCallVolumeSourceResolver(previous_volume_);
  }
  Ref<CSettings> Settings() { return gui_->GetSettings(); }
  // Ends the listings still running (a running one keeps its page).
  void FinishListings() {
    // Completing a listing is not enough: its result is handled on the UI loop, so the loop has to
    // run before the page behind it can go.
    devices_->CompleteAllEmpty();
    driver_.RunIdle();
  }
  // The setting changes since the last call, "Key=value".
  std::vector<std::string> Changes() { return std::exchange(changes_, {}); }

  // The current application: the views find the GUI's types through it.
  Ref<GUI::App> app_ = platform::make<GUI::App>(nullptr);
  std::shared_ptr<FakeCallAudio> audio_;
  // The camera list test swaps in a new source for each case, and FinishListings completes the
  // listings of the source held here, so it must be called before the swap.
  std::shared_ptr<velkin_test::ScriptedDeviceSource> devices_ = std::make_shared<velkin_test::ScriptedDeviceSource>();
  std::vector<std::string> changes_;
  MicMuteSourceResolver previous_mic_;
  CallVolumeSourceResolver previous_volume_;
};

// ---- ring indicator ----

std::string LitRings(const CallIndicator& c) {
  // Digits are positions, not a count: "2" means that just the second ring is visible, "13" would
  // be the first and the third, and an empty string means none.
  std::string out;
  int n = 1;
  for (const auto& ring : {c.mpRing01, c.mpRing02, c.mpRing03, c.mpRing04}) {
    if (Shown(ring)) out += std::to_string(n);
    ++n;
  }
  return out;
}

TEST_F(CallControlsTest, RingsLightOneAfterAnotherEveryQuarterSecondAndWrap) {
  auto indicator = platform::make<CallIndicator>();
  indicator->Stop();  // never started: nothing, no timer
  EXPECT_FALSE(indicator->FrameTimer());
  EXPECT_EQ(LitRings(*indicator), "");

  indicator->Start();
  // The timer is kept from the first Start so the second can be compared with it: the same object
  // with one Tick handler. A second handler would move the rings two steps per tick.
  const auto timer = indicator->FrameTimer();
  indicator->Start();  // a second Start reuses the one timer and handler
  ASSERT_TRUE(timer);
  EXPECT_EQ(indicator->FrameTimer(), timer);
  EXPECT_EQ(timer->Tick.size(), 1u);
  // Durations are in units of 100 ns, so 2,500,000 is 250 ms, the step by which the clock is
  // advanced below.
  EXPECT_EQ(timer->Interval().Duration, 2'500'000);
  EXPECT_TRUE(indicator->IsRunning());
  // Start lights the first ring itself, without waiting for a tick, so the four ticks that follow
  // give 2, 3, 4 and then 1 again.
  EXPECT_EQ(LitRings(*indicator), "1");
  std::vector<std::string> seen;
  for (int tick = 0; tick < 4; ++tick) {
    AdvanceMs(250);
    seen.push_back(LitRings(*indicator));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"2", "3", "4", "1"}));

  indicator->Stop();
  EXPECT_FALSE(indicator->IsRunning());
  EXPECT_FALSE(timer->IsEnabled());
  EXPECT_EQ(LitRings(*indicator), "");
  timer->Tick.invoke(timer, nullptr);  // a late tick changes nothing
  EXPECT_EQ(LitRings(*indicator), "");
}

// ---- microphone ----

TEST_F(CallControlsTest, MicButtonsMirrorTheManagersMuteAndChangeOnlyOnItsReport) {
  // Set directly, with no event, so the buttons can learn of the mute only by asking the source
  // and not from a report.
  audio_->muted = true;
  auto page_button = platform::make<MicButton>();
  auto block_button = platform::make<MicButton>();
  EXPECT_FALSE(page_button->Enabled());
  EXPECT_FALSE(Shown(page_button->mpButtonMicOn));
  EXPECT_TRUE(Shown(page_button->mpButtonMicOff));
  // A label names what the click will do, not the present state: the button shown while muted
  // offers to enable the microphone.
  EXPECT_EQ(page_button->mpButtonMicOff->LabelText(), LoadResourceString(u"microphoneEnable"));
  EXPECT_EQ(page_button->mpButtonMicOn->LabelText(), LoadResourceString(u"microphoneDisable"));

  ASSERT_TRUE(driver_.Click(page_button->mpButtonMicOff));
  EXPECT_EQ(audio_->mute_requests, std::vector<bool>{false});
  EXPECT_TRUE(Shown(page_button->mpButtonMicOff));  // not before the report

  audio_->ReportMute(false);
  // block_button was never clicked. It changes through the shared event, which is how several
  // buttons for the same microphone stay in step.
  for (const auto& b : {page_button, block_button}) {
    EXPECT_TRUE(b->Enabled());
    EXPECT_TRUE(Shown(b->mpButtonMicOn));
    EXPECT_FALSE(Shown(b->mpButtonMicOff));
  }
}

TEST_F(CallControlsTest, AMicButtonIsNotKeptAliveByTheManagersEvent) {
  platform::WeakRef<MicButton> weak;
  {
    auto button = platform::make<MicButton>();
    weak = platform::WeakRef<MicButton>(button);
  }
  EXPECT_FALSE(weak.Resolve());
  audio_->ReportMute(true);  // the dead handler is dropped
  EXPECT_EQ(audio_->mic_changed.size(), 0u);
}

TEST_F(CallControlsTest, AVolumeBarIsNotKeptAliveByTheManagersEventOrItsHideTimer) {
  platform::WeakRef<VolumeBar> weak;
  {
    auto bar = platform::make<VolumeBar>();
    bar->IsActive(true);
    bar->Show();  // its hide timer runs
    // Without this count the final zero would prove nothing, because a bar that never subscribed
    // would give it too.
    ASSERT_EQ(audio_->volume_changed.size(), 1u);
    weak = platform::WeakRef<VolumeBar>(bar);
  }
  EXPECT_FALSE(weak.Resolve());
  // 3000 ms is the whole hide period, so the timer started by Show comes due after the bar is
  // gone.
  AdvanceMs(3000);  // the timer's tick finds no bar
  audio_->ReportVolume(55.0);  // the dead handler is dropped
  EXPECT_EQ(audio_->volume_changed.size(), 0u);
}

// ---- camera ----

struct VideoCase {
  const char* name;
  bool enabled;
  bool remote_video;
  std::int32_t state;
  bool page;
  int shows;
  // The tab given with each hide, in order: {1} is one hide that selects tab 1, {} means that the
  // page was not hidden.
  std::vector<std::int32_t> hidden;
};

TEST_F(CallControlsTest, TheCameraClickShowsOrHidesThePageThenAsksTheCallOnce) {
  const std::vector<VideoCase> cases = {
      {"off, connected: shows", false, false, CCall::kStateConnected, true, 1, {}},
      {"off, alerting: shows", false, false, CCall::kStateAlerting, true, 1, {}},
      {"off, incoming: no page", false, false, CCall::kStateIncoming, true, 0, {}},
      {"off, no page", false, false, CCall::kStateConnected, false, 0, {}},
      {"on, no remote: hides on tab 1", true, false, CCall::kStateProgressing, true, 0, {1}},
      {"on, remote video: page stays", true, true, CCall::kStateConnected, true, 0, {}},
      {"on, terminated: nothing shown", true, false, CCall::kStateTerminated, true, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = NewCall(CCall::kTypeVideo);
    call->ProtocolVersion(1);
    call->SetLocalVideo(c.enabled);
    call->SetRemoteVideo(c.remote_video);
    call->State(c.state);
    auto page = platform::make<velkin_test::RecordingVideoPage>();
    if (c.page) call->VideoPage(page);
    Posted();
    auto button = platform::make<VideoButton>();
    button->Call(call);
    EXPECT_EQ(button->Enabled(), c.enabled);
    EXPECT_EQ(Shown(button->mpButtonVideoOn), c.enabled);

    ASSERT_TRUE(driver_.Click(c.enabled ? button->mpButtonVideoOn : button->mpButtonVideoOff));
    EXPECT_EQ(page->ShowCount(), c.shows);
    EXPECT_EQ(page->HiddenTabs(), c.hidden);
    EXPECT_EQ(Posted().size(), 1u);  // one camera switch
    // Follows the camera's state before the click: turning a running camera off marks it as the
    // user's choice, while turning it on leaves the mark unset.
    EXPECT_EQ(call->VideoOffByUser(), c.enabled);
    EXPECT_EQ(button->Enabled(), c.enabled);  // until the call reports it
  }
}

TEST_F(CallControlsTest, TheCameraButtonFollowsOnlyItsCurrentCallAndIgnoresClicksWithoutOne) {
  auto button = platform::make<VideoButton>();
  ASSERT_TRUE(driver_.Click(button->mpButtonVideoOn));  // no call: nothing
  EXPECT_TRUE(Posted().empty());

  auto first = NewCall(CCall::kTypeVideo);
  auto second = NewCall(CCall::kTypeVideo);
  // The calls' own pages follow them too: count the button's handler only.
  const auto before = first->LocalVideoChanged.size();
  button->Call(first);
  first->SetLocalVideo(true);
  EXPECT_TRUE(button->Enabled());
  // Changing calls must do two things: take over the new call's state, off here although the first
  // call's camera is on, and remove the handler from the first call, which the count back at its
  // old value shows.
  button->Call(second);
  EXPECT_FALSE(button->Enabled());
  EXPECT_EQ(first->LocalVideoChanged.size(), before);
  // Off and on again gives the first call two real changes and leaves it on, so a button still
  // listening to it would read enabled.
  first->SetLocalVideo(false);
  first->SetLocalVideo(true);
  EXPECT_FALSE(button->Enabled());
  second->SetLocalVideo(true);
  EXPECT_TRUE(button->Enabled());
  EXPECT_TRUE(Shown(button->mpButtonVideoOn));
  EXPECT_FALSE(Shown(button->mpButtonVideoOff));
}

// ---- crop and pad ----

TEST_F(CallControlsTest, CropAndPadFollowTheVideoModeSettingOnly) {
  // Mode 0 crops, 1 and 2 do not. The visible button offers the other choice, so the pad button is
  // shown while cropping and the crop button otherwise.
  for (const auto& [mode, crop] : {std::pair{0, true}, std::pair{1, false}, std::pair{2, false}}) {
    SCOPED_TRACE(mode);
    Settings()->VideoMode(mode);
    auto button = platform::make<VideoPaddingButton>();
    EXPECT_EQ(button->CropEnabled(), crop);
    EXPECT_EQ(Shown(button->mpButtonPad), crop);
    EXPECT_EQ(Shown(button->mpButtonCrop), !crop);
  }
  Settings()->VideoMode(0);
  Changes();

  auto button = platform::make<VideoPaddingButton>();
  ASSERT_TRUE(driver_.Click(button->mpButtonPad));  // no renderer yet
  EXPECT_EQ(Changes(), std::vector<std::string>{"VideoMode=1"});
  EXPECT_FALSE(button->CropEnabled());
  EXPECT_TRUE(Shown(button->mpButtonCrop));

  auto renderer = std::make_shared<CropRecorder>();
  // Attaching a renderer sends it nothing: the mode is pad at this moment, yet crops below holds
  // just the true from the click.
  button->Renderer(renderer);
  ASSERT_TRUE(driver_.Click(button->mpButtonCrop));
  EXPECT_EQ(Settings()->VideoMode(), 0);
  EXPECT_EQ(renderer->crops, std::vector<bool>{true});
  EXPECT_TRUE(Shown(button->mpButtonPad));
  Settings()->VideoCaptureDevice(u"cam-2");  // another key: nothing
  Settings()->VideoMode(0);                  // the same mode repeats it
  EXPECT_EQ(renderer->crops, (std::vector<bool>{true, true}));

  // The settings event does not keep an ended call's button (and renderer).
  std::weak_ptr<CropRecorder> weak_renderer = renderer;
  renderer.reset();
  button = nullptr;
  Settings()->VideoMode(1);
  EXPECT_TRUE(weak_renderer.expired());
}

// ---- volume ----

TEST_F(CallControlsTest, TheVolumeBarWritesMovesOnlyWhileActiveAndFollowsReportsWithoutEcho) {
  auto bar = platform::make<VolumeBar>();
  ASSERT_TRUE(bar->mpVolumeBar);
  EXPECT_FALSE(bar->IsActive());
  EXPECT_DOUBLE_EQ(bar->mpVolumeBar->Value(), 100.0);  // bound to the manager's volume
  bar->mpVolumeBar->DragTo(60);
  EXPECT_TRUE(audio_->volume_requests.empty());

  bar->IsActive(true);
  for (double v : {50.0, 45.0, 40.0}) bar->mpVolumeBar->DragTo(v);
  EXPECT_EQ(audio_->volume_requests, (std::vector<double>{50.0, 45.0, 40.0}));

  audio_->volume_requests.clear();
  int announced = 0;
  bar->PropertyChanged.add([&](const Ref<platform::Object>&, const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
    if (e->PropertyName() == String(u"Volume")) ++announced;
  });
  // The bar is still active, so the slider's move to 55 would be written back like a drag if
  // reports were not told apart from the user's moves. Such an echo would show up as a request for
  // 55.
  audio_->ReportVolume(55.0);
  EXPECT_DOUBLE_EQ(bar->mpVolumeBar->Value(), 55.0);
  EXPECT_TRUE(audio_->volume_requests.empty());
  EXPECT_EQ(announced, 1);
}

TEST_F(CallControlsTest, TheVolumeBarHidesThreeSecondsAfterThePointerLeavesAndAtOnceOnLostFocus) {
  auto bar = platform::make<VolumeBar>();
  bar->Show();
  ASSERT_TRUE(bar->HideTimer());
  // 30,000,000 units of 100 ns are 3 s.
  EXPECT_EQ(bar->HideTimer()->Interval().Duration, 30'000'000);
  EXPECT_TRUE(Shown(bar));
  AdvanceMs(2000);
  bar->Show();  // restarts the period
  AdvanceMs(2000);
  // This is 4 s after the first Show but 2 s after the second, so the bar is still up; the next
  // second completes the restarted period.
  EXPECT_TRUE(Shown(bar));
  AdvanceMs(1000);
  EXPECT_FALSE(Shown(bar));

  bar->Show();
  bar->PointerMoved.invoke(bar, nullptr);  // the pointer rests over the bar
  AdvanceMs(6000);
  EXPECT_TRUE(Shown(bar));
  bar->PointerExited.invoke(bar, nullptr);
  AdvanceMs(3000);
  EXPECT_FALSE(Shown(bar));

  bar->Show();
  bar->PointerMoved.invoke(bar, nullptr);
  // Losing focus wins over a pointer that still rests on the bar. It stops the timer too, so no
  // tick is left to come after the bar has gone.
  bar->LostFocus.invoke(bar, nullptr);
  EXPECT_FALSE(Shown(bar));
  EXPECT_FALSE(bar->HideTimer()->IsEnabled());
}

// ---- the settings page ----

using Dev = std::tuple<const char16_t*, const char16_t*, bool, Panel>;

Ref<platform::media::devices::DeviceInformationCollection> Devices(const std::vector<Dev>& devices) {
  auto list = platform::make<platform::media::devices::DeviceInformationCollection>();
  for (const auto& [id, name, enabled, panel] : devices) {
    list->Append(platform::make<DeviceInformation>(String(id), String(name), enabled, panel));
  }
  return list;
}

std::vector<std::string> Items(const Ref<platform::xaml::controls::ComboBox>& box) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < box->Items()->Size(); ++i) out.push_back(box->Items()->GetAt(i)->ToString().ToUtf8());
  return out;
}

struct PageCase {
  const char* name;
  const char16_t* stored;
  std::vector<Dev> devices;
  bool fail;
  std::vector<std::string> items;
  std::int32_t selected;
  std::vector<std::string> changes;
};

TEST_F(CallControlsTest, TheCameraListShowsEnabledDevicesAndStoresTheSelection) {
  const auto back = Panel::Back;
  const auto none = Panel::Unknown;
  // A back camera gets its location in brackets after the name; the front camera in the same case
  // is listed by its bare name.
  const std::string rear = "Rear cam (" + LoadResourceString(u"CameraLocationBack").ToUtf8() + ")";
  const std::vector<PageCase> cases = {
      {"stored second of two: selected, nothing written", u"cam-b",
       {{u"cam-a", u"Front cam", true, Panel::Front}, {u"cam-b", u"Rear cam", true, back}}, false,
       {"Front cam", rear}, 1, {}},
      {"nothing stored: the first is stored", u"", {{u"cam-a", u"A", true, none}}, false, {"A"}, 0,
       {"VideoCaptureDevice=cam-a"}},
      {"disabled first: not listed", u"", {{u"cam-x", u"X", false, none}, {u"cam-a", u"A", true, none}}, false, {"A"},
       0, {"VideoCaptureDevice=cam-a"}},
      {"case differs: no match", u"CAM-B", {{u"cam-a", u"A", true, none}, {u"cam-b", u"B", true, none}}, false,
       {"A", "B"}, 0, {"VideoCaptureDevice=cam-a"}},
      {"two match: the later wins", u"cam-a", {{u"cam-a", u"A", true, none}, {u"cam-a", u"A2", true, none}}, false,
       {"A", "A2"}, 1, {}},
      {"failed listing: empty", u"cam-a", {}, true, {}, -1, {}},
      {"no enabled device: nothing", u"cam-a", {{u"cam-x", u"X", false, none}}, false, {}, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FinishListings();
    Settings()->VideoCaptureDevice(String(c.stored));
    devices_ = std::make_shared<velkin_test::ScriptedDeviceSource>();
    platform::media::devices::SetDeviceSource(devices_);
    auto page = platform::make<SettingsPageAV>();
    EXPECT_EQ(devices_->Classes(),
              (std::vector<DeviceClass>{DeviceClass::AudioCapture, DeviceClass::AudioRender, DeviceClass::VideoCapture}));
    // Opening the page writes too, for example the video mode it finds stored, and so did the line
    // that stored this case's camera. Those entries are dropped, which leaves what the camera list
    // causes.
    Changes();
    const auto& op = devices_->Of(DeviceClass::VideoCapture);
    if (c.fail) {
      op->Fail(platform::E_FAIL);
    } else {
      op->Complete(Devices(c.devices));
    }
    driver_.RunIdle();
    EXPECT_EQ(Items(page->mpWebCameraCombo), c.items);
    EXPECT_EQ(page->mpWebCameraCombo->SelectedIndex(), c.selected);
    EXPECT_EQ(Changes(), c.changes);
    EXPECT_TRUE(Items(page->mpInSoundDeviceCombo).empty());  // other lists untouched
  }
}

TEST_F(CallControlsTest, AudioListsFillInAnyOrderAndAChoiceIsStoredOnce) {
  Settings()->AudioRecordDevice(u"mic-2");
  auto page = platform::make<SettingsPageAV>();
  Changes();
  devices_->Complete(DeviceClass::AudioRender, 0, {{u"spk-1", u"Speakers", true}});
  devices_->Complete(DeviceClass::AudioCapture, 0, {{u"mic-1", u"Mic one", true}, {u"mic-2", u"Mic two", true}});
  driver_.RunIdle();
  EXPECT_EQ(Items(page->mpInSoundDeviceCombo), (std::vector<std::string>{"Mic one", "Mic two"}));
  EXPECT_EQ(page->mpInSoundDeviceCombo->SelectedIndex(), 1);
  // Nothing was stored for playback, so its first device is written. The stored mic-2 was found at
  // index 1 and is not written again.
  EXPECT_EQ(Changes(), std::vector<std::string>{"AudioPlaybackDevice=spk-1"});

  page->mpInSoundDeviceCombo->SelectedIndex(0);
  EXPECT_EQ(Changes(), std::vector<std::string>{"AudioRecordDevice=mic-1"});
  EXPECT_EQ(Settings()->AudioRecordDevice(), String(u"mic-1"));
  page->mpInSoundDeviceCombo->SelectedIndex(-1);  // cleared: nothing
  EXPECT_TRUE(Changes().empty());
  // The change reached the core's store.
  gui_->root.RunPosted();
  EXPECT_FALSE(gui_->root.Of("SaveSettings").empty());
}

TEST_F(CallControlsTest, TheVideoModeListWritesOnlyTheTwoModes) {
  // Stored mode, selected row, and the changes seen on opening. Opening with 0 or 1 writes the
  // same mode back, while 2 has no row, so nothing is selected and the stored 2 is left alone.
  const std::vector<std::tuple<std::int32_t, std::int32_t, std::vector<std::string>>> cases = {
      {0, 0, {"VideoMode=0"}}, {1, 1, {"VideoMode=1"}}, {2, -1, {}}};
  for (const auto& [stored, selected, changes] : cases) {
    SCOPED_TRACE(stored);
    Settings()->VideoMode(stored);
    Changes();
    auto page = platform::make<SettingsPageAV>();
    EXPECT_EQ(Items(page->mpVideoModeCombo),
              (std::vector<std::string>{LoadResourceString(u"video_mode_crop").ToUtf8(),
                                        LoadResourceString(u"video_mode_pad").ToUtf8()}));
    EXPECT_EQ(page->mpVideoModeCombo->SelectedIndex(), selected);
    EXPECT_EQ(Changes(), changes);
    page->mpVideoModeCombo->SelectedIndex(-1);
    EXPECT_TRUE(Changes().empty());
  }
}

TEST_F(CallControlsTest, TracingMembersReadAndWriteTheSettingsAndStayCollapsed) {
  auto page = platform::make<SettingsPageAV>();
  EXPECT_FALSE(Shown(page->mpTrace));
  EXPECT_FALSE(Shown(page->mpTraceSignaling));
  EXPECT_EQ(page->TraceCallsVisibility(), Visibility::Collapsed);
  EXPECT_EQ(page->TraceSignalingDataVisibility(), Visibility::Collapsed);
  Settings()->TraceSignalingData(true);
  EXPECT_FALSE(page->TraceSignaling());  // needs Tracing too
  // With Tracing off the setter stores false even when given true, which here replaces the true
  // set directly in the settings.
  page->TraceSignaling(true);
  EXPECT_FALSE(Settings()->TraceSignalingData());
  page->Tracing(true);
  EXPECT_TRUE(Settings()->TraceCalls());
  page->TraceSignaling(true);
  EXPECT_TRUE(page->TraceSignaling());
  EXPECT_TRUE(Settings()->TraceSignalingData());
}

TEST_F(CallControlsTest, TheSettingsCommandAndTheTypeTableMakeTheControls) {
  EXPECT_TRUE(platform::as<SettingsPageAV>(CreateSettingsPage(u"av_settings")));
  // The names are looked up as text, so renaming a member in the code alone would compile and show
  // up only in a lookup like this one.
  const std::vector<std::pair<const char16_t*, std::vector<const char16_t*>>> members = {
      {u"GUI.CallIndicator", {}},
      {u"GUI.MicButton", {u"Enabled"}},
      {u"GUI.VideoButton", {u"Call", u"Enabled"}},
      {u"GUI.VideoPaddingButton", {u"CropEnabled"}},
      {u"GUI.VolumeBar", {u"Volume", u"IsActive"}},
      {u"GUI.SettingsButton", {}},
      {u"GUI.SettingsPageAV",
       {u"Tracing", u"TraceSignaling", u"VideoMode", u"TraceCallsVisibility", u"TraceSignalingDataVisibility"}},
  };
  for (const auto& [type, names] : members) {
    auto t = XamlTypes().GetXamlType(type);
    ASSERT_TRUE(t) << String(type).ToUtf8();
    EXPECT_TRUE(t->activator && t->activator());
    for (const auto* name : names) EXPECT_TRUE(XamlTypes().FindMember(type, name)) << String(name).ToUtf8();
  }
}

// ---- the settings button ----

TEST_F(CallControlsTest, EachSettingsClickOpensARightAlignedFlyoutThatSlidesIn) {
  // The width decides the popup's place: 1366 - 360 = 1006 is the left edge that puts the 360 wide
  // flyout against the right border, at the full height of 768.
  driver_.SetWindowSize(1366, 768);
  gui_->GetActivePages()->GetRootFrame();
  driver_.RunIdle();
  auto button = platform::make<SettingsButton>();
  const auto before = platform::xaml::controls::primitives::Popup::OpenPopups().size();
  ASSERT_TRUE(driver_.Click(button->mpAVSettings));
  auto popups = platform::xaml::controls::primitives::Popup::OpenPopups();
  ASSERT_EQ(popups.size(), before + 1);
  auto popup = popups.back();
  EXPECT_TRUE(popup->IsLightDismissEnabled());
  EXPECT_DOUBLE_EQ(platform::xaml::controls::Canvas::GetLeft(popup.get()), 1006.0);
  EXPECT_DOUBLE_EQ(popup->Width(), 360.0);
  EXPECT_DOUBLE_EQ(popup->Height(), 768.0);
  auto page = platform::as<SettingsPageAV>(popup->Child());
  ASSERT_TRUE(page);
  EXPECT_DOUBLE_EQ(page->Width(), 360.0);
  EXPECT_DOUBLE_EQ(page->Height(), 768.0);
  auto slide = platform::as<platform::xaml::media::TranslateTransform>(page->RenderTransform());
  ASSERT_TRUE(slide);
  // The page starts moved right by its whole width, out of the window, and ends at 0.
  EXPECT_DOUBLE_EQ(slide->X(), 360.0);
  // The slide takes a third of a second; the extra millisecond carries the clock past its end.
  AdvanceMs(1000.0 / 3.0 + 1);
  EXPECT_DOUBLE_EQ(slide->X(), 0.0);

  ASSERT_TRUE(driver_.Click(button->mpAVSettings));
  popups = platform::xaml::controls::primitives::Popup::OpenPopups();
  ASSERT_EQ(popups.size(), before + 2);
  EXPECT_NE(popups.back()->Child(), Ref<platform::xaml::UIElement>(page));
  devices_->CompleteAllEmpty();
  driver_.RunIdle();
  driver_.LightDismiss();
}

}  // namespace
