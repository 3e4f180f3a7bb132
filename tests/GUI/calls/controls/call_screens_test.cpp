// The call page and the in-call block on the UI loop with the test driver:
// a call manager with a device monitor whose camera list the test sets, a
// recording renderer, and the manager's commands recorded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/app/tiles.h"
#include "GUI/xaml/xaml_type_info.h"
#include "GUI/calls/call_manager.h"
#include "GUI/calls/video_block.h"
#include "GUI/calls/video_page.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/gui_types.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/settings/settings.h"
#include "core/p2p/call_system_objects.h"
#include "platform/imaging/png_decoder.h"
#include "platform/media/devices/device_information.h"
#include "platform/resources/package_root.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/window.h"
#include "tests/GUI/calls/calls_test_support.h"
#include "tests/support/null_video_render.h"
#include "tests/support/recording_notification_backend.h"
#include "tests/support/scripted_device_source.h"

namespace call_screens_test {

using namespace GUI;
using platform::Ref;
using platform::String;
using platform::media::devices::DeviceClass;
using platform::media::devices::DeviceInformation;
using platform::xaml::Visibility;

bool Shown(const Ref<platform::xaml::UIElement>& e) { return e && e->Visibility() == Visibility::Visible; }

// A renderer that records what the page asks of it; counts the living ones.
class RecordingRender : public velkin_test::NullVideoRender {
 public:
  // Construction and destruction keep the count, so a test can tell that a renderer was really
  // destroyed and not just detached from its page.
  RecordingRender() { ++alive; }
  ~RecordingRender() override { --alive; }
  void SetLocalPreviewRect(const p2p::PreviewRect& rect) override { rects.push_back(rect); }
  void SetCrop(bool crop) override { crops.push_back(crop); }
  void SetEnabled(bool on) override { enabled.push_back(on); }
  void Resize(std::int32_t w, std::int32_t h) override { sizes.emplace_back(w, h); }
  std::vector<p2p::PreviewRect> rects;
  std::vector<bool> crops;
  std::vector<bool> enabled;
  std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
  // The page's callback for the moment the renderer can be used. The fixture stores it without
  // calling it, so a renderer stays unready until a test calls this.
  std::function<void()> ready;
  // Shared by all instances and not reset between tests, so the test that expects exactly 1 relies
  // on earlier renderers having been destroyed.
  static inline int alive = 0;
};

// The manager's commands, recorded instead of posted; its device monitor
// is real, its camera list set by the test.
class ScreensCallManager : public CCallManager {
 public:
  explicit ScreensCallManager(const Ref<CSettings>& settings) : CCallManager(settings) {}
  // Nothing is passed to the base class, so the call keeps its state until the test changes it.
  // log gets the command and ids the call it was for.
  void HangupCall(const platform::Guid& id) override { log.push_back("hangup"), ids.push_back(id); }
  void DeclineCall(const platform::Guid& id) override { log.push_back("decline"), ids.push_back(id); }
  void StartCall(const Ref<CContact>&, std::int32_t type) override { log.push_back("start " + std::to_string(type)); }
  void AcceptCall(const platform::Guid& id, std::int32_t type) override {
    log.push_back("accept " + std::to_string(type));
    ids.push_back(id);
  }
  std::vector<std::string> log;
  std::vector<platform::Guid> ids;
};

class ScreensDispatcher : public velkin_test::FakeGuiDispatcher {
 public:
  Ref<CCallManager> GetCallManager() override {
    if (!manager) manager = platform::make<ScreensCallManager>(GetSettings());
    return manager;
  }
  Ref<ScreensCallManager> manager;
};

// Replaces the dispatcher of CallsTest with one whose manager records commands, and has the page's
// renderers made by a recording factory. A test drives the screens through Report and Cameras and
// reads the results from the controls, the manager's log and last_render_.
class CallScreensTest : public calls_test::CallsTest {
 protected:
  CallScreensTest() {
    RegisterProgramTypes();
    platform::media::devices::SetDeviceSource(devices_);
    // From here on the screens reach screens_ and not the base fixture's gui_, which is why
    // Settings() and Manager() go through screens_. account_ and contact_ were made before the
    // change.
    GUI::SetGUIDispatcher(screens_);
    previous_factory_ = SetVideoRenderFactory(
        [this](const Ref<platform::xaml::controls::SwapChainBackgroundPanel>&, const String& picture,
               std::function<void()> on_ready) {
          pictures_.push_back(picture.ToUtf8());
          auto render = std::make_shared<RecordingRender>();
          render->ready = std::move(on_ready);
          // This second owner lets a test look at a renderer after its page has let go of it, but
          // it also keeps the renderer alive until the next one is made or the pointer is reset.
          last_render_ = render;
          return std::shared_ptr<p2p::CVideoRender>(render);
        });
    contact_->Nick(u"Bob");
  }
  ~CallScreensTest() override {
    // The listings are finished and the loop is run while the dispatcher and the device source are
    // still installed, since the work that is left may ask for them. After that the global hooks
    // are cleared, among them the factory, whose lambda holds this.
    devices_->CompleteAllEmpty();
    driver_.RunIdle();
    SetVideoRenderFactory(previous_factory_);
    // The page's renderer is registered as the global provider, so without this line the next test
    // could start with one made here.
    p2p::CallSystemObjects::RegisterRenderProvider(nullptr);
    GUI::SetGUIDispatcher(nullptr);
    platform::media::devices::SetDeviceSource(nullptr);
  }
  ScreensCallManager& Manager() { return static_cast<ScreensCallManager&>(*screens_->GetCallManager()); }
  // Lists `ids` as the enabled cameras.
  void Cameras(std::initializer_list<const char16_t*> ids) {
    auto list = platform::make<platform::Vector<Ref<DeviceInformation>>>();
    for (const auto* id : ids) list->Append(platform::make<DeviceInformation>(String(id), String(id), true));
    // Replaces the whole camera list; passing {} means no camera. The monitor is the real one, so
    // the manager itself announces the change under the camera key.
    Manager().DeviceMonitor()->UpdateDevices(DeviceClass::VideoCapture, list);
  }
  Ref<CSettings> Settings() { return screens_->GetSettings(); }
  // A call of the contact in `state` that the manager reports.
  void Report(const Ref<CCall>& call, std::int32_t state, std::int32_t reconnecting = 0) {
    // The state and the reconnecting flag are set before the event, because it carries just the
    // call and listeners read the rest from there. The default of 0 ends an earlier reconnecting
    // phase.
    call->State(state);
    call->Reconnecting(reconnecting);
    Manager().CallStateChanged.invoke(nullptr, call);
  }

  Ref<GUI::App> app_ = platform::make<GUI::App>(nullptr);
  std::shared_ptr<velkin_test::ScriptedDeviceSource> devices_ = std::make_shared<velkin_test::ScriptedDeviceSource>();
  std::shared_ptr<ScreensDispatcher> screens_ = std::make_shared<ScreensDispatcher>();
  VideoRenderFactory previous_factory_;
  std::vector<std::string> pictures_;
  std::shared_ptr<RecordingRender> last_render_;
};

// ---- the page ----

TEST_F(CallScreensTest, TheLocalBoxSitsNearTheBottomRightCornerOrIsCentredOnASmallPage) {
  struct Case {
    const char* name;
    double width, height;
    std::int32_t bar;
    // The box is 280 x 200 and keeps 45 from the right and the bottom: 800 - 280 - 45 = 475 and
    // 600 - 200 - 45 = 355, less 90 for an open bar, 265. Where nothing is left over it is
    // centred: at 325 the remainder is 0, so (325 - 280) / 2 = 22.5 gives 23, and a 200 x 150 page
    // gives -40 and -25.
    p2p::PreviewRect rect;
  } cases[] = {
      {"800 x 600, bar closed", 800, 600, 0, {475, 355, 280, 200}},
      {"90 px bar open", 800, 600, 90, {475, 265, 280, 200}},
      {"300 wide: centred", 300, 600, 0, {10, 355, 280, 200}},
      {"325 wide: centring rule", 325, 600, 0, {23, 355, 280, 200}},
      {"smaller than the box", 200, 150, 0, {-40, -25, 280, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = NewCall(CCall::kTypeVideo);
    auto page = call->VideoPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(last_render_);
    driver_.SetWindowSize(c.width, c.height);
    page->Show();
    driver_.RunIdle();
    last_render_->rects.clear();
    page->PositionPreview(c.bar);
    ASSERT_FALSE(last_render_->rects.empty());
    EXPECT_EQ(last_render_->rects.back(), c.rect);
    page->Hide(0);
  }
  EXPECT_EQ(pictures_.front(), "ms-appx:///../Resources/Calling/background.png");
}

TEST_F(CallScreensTest, ThePagesBackgroundPictureIsAPictureOfThePackage) {
  // The factory in this fixture merely notes the picture's address, so one that cannot be loaded
  // would go unnoticed in the other tests. Here the file itself is read and decoded.
  const std::string bytes = platform::resources::ReadPackageFile(VideoPage::kBackgroundPicture);
  auto picture = platform::imaging::DecodePng(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(picture);
  EXPECT_GE(picture->width, 320u);
  EXPECT_GE(picture->height, 180u);
}

TEST_F(CallScreensTest, ThePageFollowsItsCallThroughRingingConnectedReconnectingAndTheEnd) {
  driver_.SetWindowSize(800, 600);
  auto call = NewCall(CCall::kTypeVideo);
  call->ProtocolVersion(2);
  Cameras({u"A"});
  auto page = call->VideoPage();
  ASSERT_EQ(p2p::CallSystemObjects::GetRenderProvider(), last_render_);
  // Kept because the second call made below brings its own renderer, and last_render_ then points
  // to that one.
  auto render = last_render_;
  // The page enables the renderer when it reports ready, once, and by then the crop button has
  // been given the same renderer.
  render->ready();
  EXPECT_EQ(render->enabled, std::vector<bool>{true});
  EXPECT_EQ(page->mpVideoPadding->Renderer(), render);
  auto other = NewCall(CCall::kTypeVideo);

  page->Show();
  EXPECT_EQ(driver_.Window()->Content(), Ref<platform::xaml::UIElement>(page));
  driver_.RunIdle();
  page->Show();  // laid out now: the renderer gets the page's size
  ASSERT_FALSE(render->sizes.empty());
  EXPECT_EQ(render->sizes.back(), (std::pair<std::int32_t, std::int32_t>(800, 600)));

  Report(call, CCall::kStateAlerting);
  EXPECT_TRUE(Shown(page->mpProgress));
  EXPECT_TRUE(page->mpProgress->IsActive());
  EXPECT_TRUE(page->mpVolumeBar->IsActive());
  EXPECT_TRUE(Shown(page->mpVideoButton));
  // Switched off by hand, so the next check sees the progressing state switch it on and not a
  // value left over from alerting.
  page->mpVolumeBar->IsActive(false);
  Report(call, CCall::kStateProgressing);
  EXPECT_TRUE(page->mpProgress->IsActive());
  EXPECT_TRUE(page->mpVolumeBar->IsActive());
  Report(call, CCall::kStateConnected);
  EXPECT_TRUE(page->mpVolumeBar->IsActive());  // left as it was
  EXPECT_TRUE(Shown(page->mpTime));
  EXPECT_FALSE(Shown(page->mpProgress));
  call->OnTimerTick();
  EXPECT_EQ(page->mpTime->Text(), String(u"00:01"));
  Report(call, CCall::kStateConnected, 1);
  EXPECT_TRUE(Shown(page->mpProgress));
  EXPECT_TRUE(page->mpProgress->IsActive());
  EXPECT_TRUE(page->mpVolumeBar->IsActive());
  // Another call's events change nothing.
  Report(other, CCall::kStateConnected, 0);
  // This tick goes to the other call. A page that listened to it would show a new time, and the
  // other call's connected report would have stopped the progress ring.
  other->OnTimerTick();
  EXPECT_TRUE(page->mpProgress->IsActive());
  EXPECT_EQ(page->mpTime->Text(), String(u"00:01"));
  Report(call, CCall::kStateConnected, 0);
  EXPECT_FALSE(page->mpProgress->IsActive());

  // The end undoes what the page took on: it lets go of the call and the renderer, hides the time,
  // makes the volume bar inactive and gives the window back to the root frame.
  Report(call, CCall::kStateTerminated);
  EXPECT_FALSE(page->Call());
  EXPECT_FALSE(page->Renderer());
  EXPECT_FALSE(page->mpVideoPadding->Renderer());  // the ended call's renderer is released
  EXPECT_FALSE(Shown(page->mpTime));
  EXPECT_FALSE(page->mpVolumeBar->IsActive());
  EXPECT_EQ(driver_.Window()->Content(), Ref<platform::xaml::UIElement>(screens_->GetActivePages()->GetRootFrame()));
}

TEST_F(CallScreensTest, TheCameraSwitchCyclesTheListedCamerasOneSwitchAtATime) {
  auto call = NewCall(CCall::kTypeVideo);
  auto page = call->VideoPage();
  Cameras({u"A", u"B", u"C"});
  struct Case {
    const char16_t* stored;
    const char16_t* next;
    // Whether the page now waits for DeviceChangeCompleted. With nothing stored before, the new
    // camera is stored but no wait begins.
    bool pending;
  } cases[] = {{u"C", u"A", true}, {u"B", u"C", true}, {u"gone", u"B", true}, {u"", u"B", false}};
  // C is the last camera, so the next is A; B leads to C. An id that is not listed and an empty
  // one both count as the first camera, so the next is B.
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.stored).ToUtf8());
    Settings()->VideoCaptureDevice(String(c.stored));
    page->OnChangeCameraClick(nullptr, nullptr);
    EXPECT_EQ(Settings()->VideoCaptureDevice(), String(c.next));
    EXPECT_EQ(page->CameraSwitchPending(), c.pending);
    // Ends the wait, so that the click in the next case is not ignored.
    Manager().DeviceChangeCompleted.invoke(nullptr, String(u"VideoCaptureDevice"));
  }
  // A click while a switch is pending does nothing until it is applied.
  Settings()->VideoCaptureDevice(String(u"A"));
  page->OnChangeCameraClick(nullptr, nullptr);
  // Had this click counted, the setting would be C and not B. The microphone's report that follows
  // does not end the wait, so a third click changes nothing either.
  page->OnChangeCameraClick(nullptr, nullptr);
  EXPECT_EQ(Settings()->VideoCaptureDevice(), String(u"B"));
  Manager().DeviceChangeCompleted.invoke(nullptr, String(u"AudioRecordDevice"));
  page->OnChangeCameraClick(nullptr, nullptr);
  EXPECT_EQ(Settings()->VideoCaptureDevice(), String(u"B"));
  Manager().DeviceChangeCompleted.invoke(nullptr, String(u"VideoCaptureDevice"));
  page->OnChangeCameraClick(nullptr, nullptr);
  EXPECT_EQ(Settings()->VideoCaptureDevice(), String(u"C"));
  // The end of the call clears a switch whose report never came.
  EXPECT_TRUE(page->CameraSwitchPending());
  Report(call, CCall::kStateTerminated);
  EXPECT_FALSE(page->CameraSwitchPending());
  // One camera: nothing.
  Cameras({u"A"});
  Settings()->VideoCaptureDevice(String(u"A"));
  page->OnChangeCameraClick(nullptr, nullptr);
  EXPECT_EQ(Settings()->VideoCaptureDevice(), String(u"A"));
}

TEST_F(CallScreensTest, RemoteVideoOffRaisesOneNoticeAndLocalVideoOffWithoutRemoteClosesThePage) {
  // The application's toasts show the notice.
  velkin_test::ScopedNotificationBackend toasts;
  // Not used again by name, but it must live until the end of the test: it turns the manager's
  // notices into the toasts that are counted.
  auto tiles = platform::make<CTiles>(screens_->GetNotificationManager());
  auto notices = [&] {
    std::vector<std::string> out;
    for (const auto& shown : toasts->Shown()) out.push_back(shown.summary);
    return out;
  };
  auto call = NewCall(CCall::kTypeVideo);
  call->State(CCall::kStateConnected);
  auto page = call->VideoPage();
  page->Show();
  call->SetRemoteVideo(false);
  call->SetRemoteVideo(true);
  EXPECT_TRUE(page->RemoteVideoEnabled());
  EXPECT_FALSE(page->mpVideoPageAppBar->IsOpen());
  EXPECT_TRUE(notices().empty());
  call->SetRemoteVideo(false);
  std::string expected = LoadResourceString(u"notify_remote_camera_off").ToUtf8();
  // The text is a template. The placeholder is checked first, because replacing its 14 characters
  // needs a valid position: with npos the replace call would throw.
  ASSERT_NE(expected.find("{contact_name}"), std::string::npos);
  EXPECT_EQ(notices(), std::vector<std::string>{expected.replace(expected.find("{contact_name}"), 14, "Bob")});
  EXPECT_TRUE(page->mpVideoPageAppBar->IsOpen());
  call->SetRemoteVideo(false);  // no change, no notice
  EXPECT_EQ(notices().size(), 1u);

  // The camera goes on, then off while the peer sends video: the page stays.
  Cameras({u"A", u"B"});
  call->SetRemoteVideo(true);
  call->SetLocalVideo(true);
  EXPECT_TRUE(Shown(page->mpCameraDisabledImg));
  EXPECT_TRUE(Shown(page->mpChangeCamera));
  EXPECT_TRUE(page->mpVideoButton->Enabled());
  call->SetLocalVideo(false);
  EXPECT_EQ(driver_.Window()->Content(), Ref<platform::xaml::UIElement>(page));
  EXPECT_FALSE(Shown(page->mpChangeCamera));
  // Without remote video the last video ends: the page leaves.
  call->SetLocalVideo(true);
  // Remote video goes off first, while the own camera still runs. Then the own camera goes off
  // with no video left in either direction, and that closes the page.
  call->SetRemoteVideo(false);
  call->SetLocalVideo(false);
  EXPECT_NE(driver_.Window()->Content(), Ref<platform::xaml::UIElement>(page));
}

TEST_F(CallScreensTest, ThePagesCameraButtonNeedsAVideoPeerAndACameraOnStatesAndDeviceReports) {
  auto call = NewCall(CCall::kTypeVideo);
  auto page = call->VideoPage();
  Cameras({u"A"});
  call->ProtocolVersion(0);  // a peer that cannot switch video
  Report(call, CCall::kStateConnected);
  EXPECT_FALSE(Shown(page->mpVideoButton));
  call->ProtocolVersion(2);
  Cameras({});  // no camera: the manager reports the camera key
  EXPECT_FALSE(Shown(page->mpVideoButton));
  Report(call, CCall::kStateConnected);
  EXPECT_FALSE(Shown(page->mpVideoButton));
  Cameras({u"A"});
  EXPECT_TRUE(Shown(page->mpVideoButton));
  // Only the camera key makes the page look again.
  call->ProtocolVersion(0);
  // The version was changed without an event, so the button is now out of date. The microphone key
  // leaves it shown, while the camera key makes the page check the version again and hide it.
  Manager().DeviceListChanged.invoke(nullptr, String(u"AudioRecordDevice"));
  EXPECT_TRUE(Shown(page->mpVideoButton));
  Manager().DeviceListChanged.invoke(nullptr, String(u"VideoCaptureDevice"));
  EXPECT_FALSE(Shown(page->mpVideoButton));
}

TEST_F(CallScreensTest, ShowAndHideSwapTheWindowContentAndHideSetsTheMainScreensTab) {
  auto call = NewCall(CCall::kTypeVideo);
  auto page = call->VideoPage();
  auto root = screens_->GetActivePages()->GetRootFrame();
  driver_.Window()->Content(root);
  const int activations = driver_.Window()->ActivationCount();
  // Hiding a page that is not the window's content must not touch the window, or it would replace
  // the screen that is in use.
  page->Hide(1);  // not shown: nothing changes
  EXPECT_EQ(driver_.Window()->Content(), Ref<platform::xaml::UIElement>(root));
  EXPECT_EQ(driver_.Window()->ActivationCount(), activations);
  EXPECT_TRUE(page->mpVideoPageAppBar->IsOpen());

  // The tab is set for the contact that the main screen shows, so the main screen needs one before
  // the page hides.
  screens_->GetMainControl()->Contact(contact_);
  page->Show();
  EXPECT_EQ(driver_.Window()->Content(), Ref<platform::xaml::UIElement>(page));
  ASSERT_TRUE(driver_.Click(page->BackButton));
  EXPECT_EQ(driver_.Window()->Content(), Ref<platform::xaml::UIElement>(root));
  EXPECT_EQ(contact_->ActiveControls()->TabIndex(), 0);
  EXPECT_FALSE(page->mpVideoPageAppBar->IsOpen());
  EXPECT_EQ(driver_.Window()->ActivationCount(), activations + 1);
  page->Show();
  page->Hide(1);
  EXPECT_EQ(contact_->ActiveControls()->TabIndex(), 1);
  // The hang-up button asks the manager for this call.
  ASSERT_TRUE(driver_.Click(page->mpButtonHangup));
  EXPECT_EQ(Manager().log, std::vector<std::string>{"hangup"});
  EXPECT_EQ(Manager().ids.back(), call->CallId());
}

TEST_F(CallScreensTest, ACallGivesThePageAndTheTypeTableListsTheMembers) {
  EXPECT_THROW(platform::make<VideoPage>()->Call(nullptr), platform::Exception);
  auto& types = XamlTypes();
  for (const char16_t* m : {u"Call", u"Contact", u"RemoteVideoEnabled", u"AppBarHeight"}) {
    EXPECT_TRUE(types.FindMember(u"GUI.VideoPage", m)) << String(m).ToUtf8();
  }
  for (const char16_t* m : {u"Contact", u"Call"}) EXPECT_TRUE(types.FindMember(u"GUI.VideoBlock", m));
  {
    auto call = NewCall();
    EXPECT_EQ(RecordingRender::alive, 1);
  }
  // The call and its page ended with the scope, which leaves the fixture's pointer. The count
  // reaches 0 only if the page left no owner behind, for example in the global provider.
  last_render_.reset();
  EXPECT_EQ(RecordingRender::alive, 0);
}

TEST_F(CallScreensTest, PlaybackMuteUnreadCountAndTheUnreadButtonOnThePage) {
  auto call = NewCall(CCall::kTypeVideo);
  auto page = call->VideoPage();
  auto block = contact_->ActiveControls()->VideoBlock();
  Manager().PlaybackMuteChanged.invoke(nullptr, true);
  EXPECT_FALSE(Shown(page->mpButtonVolume));
  EXPECT_TRUE(Shown(page->mpButtonVolumeDisabled));
  EXPECT_FALSE(Shown(block->mpButtonVolume));
  EXPECT_TRUE(Shown(block->mpButtonDisabledVolume));
  page->OnButtonVolumeDisabledClick(nullptr, nullptr);
  EXPECT_TRUE(Shown(page->mpButtonVolume));
  EXPECT_FALSE(Shown(page->mpButtonVolumeDisabled));
  block->OnButtonDisabledVolumeClick(nullptr, nullptr);
  EXPECT_TRUE(Shown(block->mpButtonVolume));
  EXPECT_FALSE(Shown(block->mpButtonDisabledVolume));
  // The volume button opens and closes the bar.
  page->OnButtonVolumeClick(nullptr, nullptr);
  EXPECT_TRUE(Shown(page->mpVolumeBar));
  page->OnButtonVolumeClick(nullptr, nullptr);
  EXPECT_FALSE(Shown(page->mpVolumeBar));

  auto hub = screens_->GetNotificationManager();
  int requests = 0;
  hub->LastUnreadMessageRequest.add([&](const Ref<platform::Object>&, const Ref<CLastUnreadMessageRequestArgs>&) { ++requests; });
  // 3 shows the button with its number; 0 must hide it again and reset the number, not leave the
  // 3.
  for (std::int32_t n : {3, 0}) {
    auto args = platform::make<CActiveChatGroupEventArgs>();
    args->UnreadCount(n);
    hub->Raise(hub->ActiveChatGroup, args);
    EXPECT_EQ(Shown(page->mpUnreadMessagesButton), n > 0);
    EXPECT_EQ(page->mpUnreadMessagesButton->Count(), n);
  }
  screens_->GetMainControl()->Contact(contact_);
  page->Show();
  page->OnUnreadMessagesButtonClick(nullptr, nullptr);
  EXPECT_NE(driver_.Window()->Content(), Ref<platform::xaml::UIElement>(page));
  EXPECT_EQ(requests, 0);  // later, on the UI thread
  driver_.RunIdle();
  EXPECT_EQ(requests, 1);
}

// ---- the block ----

struct BlockView {
  // rings is true when the indicator is both shown and running. The order of the fields is the
  // order of the letters in the view strings.
  bool call, accept, voice, rings, progress, status, time;
};

BlockView ViewOf(const VideoBlock& b) {
  return {Shown(b.mpCallBlock),     Shown(b.mpAcceptDeclineBlock), Shown(b.mpVoiceControlBlock),
          Shown(b.mpCallIndicator) && b.mpCallIndicator->IsRunning(), Shown(b.mpProgress), Shown(b.mpCallStatus),
          Shown(b.mpCallTime)};
}
std::string Text(const BlockView& v) {
  std::string s;
  // For example, "VCCCCCC" is the idle block: the call buttons and nothing else.
  for (bool b : {v.call, v.accept, v.voice, v.rings, v.progress, v.status, v.time}) s += b ? 'V' : 'C';
  return s;
}

TEST_F(CallScreensTest, TheBlockShowsTheViewOfItsCallsState) {
  auto block = contact_->ActiveControls()->VideoBlock();
  EXPECT_EQ(Text(ViewOf(*block)), "VCCCCCC");
  EXPECT_EQ(block->mpCallTime->Text(), String(u"00:00"));
  EXPECT_FALSE(block->StatusTimer());
  auto call = NewCall(CCall::kTypeVoice, false);
  call->ProtocolVersion(2);
  contact_->AddIncomingCall(call);
  struct Step {
    std::int32_t state, reconnecting;
    const char* view;  // call, accept, in-call, rings, progress, status, time
    bool timer;
  } steps[] = {
      {CCall::kStateInitial, 0, "VCCCCCC", false},  // only the text changes
      {CCall::kStateIncoming, 0, "CVCVCVC", false},
      {CCall::kStateConnected, 1, "CCVCVVV", true},  // straight from ringing: the in-call bar
      {CCall::kStateConnected, 0, "CCVCCVV", true},
      {CCall::kStateAlerting, 0, "CCVCVVC", true},
      {CCall::kStateProgressing, 0, "CCVCVVC", true},
      {CCall::kStateTerminated, 0, "CCCCCVC", true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.state);
    if (s.state == CCall::kStateConnected) contact_->SetActiveCall(call);
    // The timer is stopped before each report, so one that runs afterwards was started by this
    // report and is not left from the step before.
    if (block->StatusTimer()) block->StatusTimer()->Stop();
    Report(call, s.state, s.reconnecting);
    EXPECT_EQ(Text(ViewOf(*block)), s.view);
    // The first report creates the timer even though the initial state does not start it, so it
    // can be read in each step.
    ASSERT_TRUE(block->StatusTimer());
    EXPECT_EQ(block->StatusTimer()->IsEnabled(), s.timer);
  }
  EXPECT_EQ(block->mpCallStatus->Text(), LoadResourceString(call->GetStateText()));
  EXPECT_FALSE(block->mpVolumeBar->IsActive());
  // Error: idle at once.
  Report(call, CCall::kStateError);
  EXPECT_EQ(Text(ViewOf(*block)), "VCCCCCC");
}

// Every cell of a block: call, accept and in-call blocks; rings shown and
// running; progress shown and spinning; status line; duration; volume bar
// shown and active; status timer started. "V"/"C" for shown or collapsed,
// "1"/"0" for on or off, "*" for a cell the table leaves open.
std::string Cells(const VideoBlock& b) {
  auto v = [](bool shown) { return shown ? 'V' : 'C'; };
  auto on = [](bool yes) { return yes ? '1' : '0'; };
  // A ringing call may read "CVC V1 V1 V C C1 0": accept block, rings running, progress spinning,
  // status line, no duration, volume bar collapsed but active, timer off.
  std::string s;
  s += v(Shown(b.mpCallBlock));
  s += v(Shown(b.mpAcceptDeclineBlock));
  s += v(Shown(b.mpVoiceControlBlock));
  s += ' ';
  s += v(Shown(b.mpCallIndicator));
  s += on(b.mpCallIndicator->IsRunning());
  s += ' ';
  s += v(Shown(b.mpProgress));
  s += on(b.mpProgress->IsActive());
  s += ' ';
  s += v(Shown(b.mpCallStatus));
  s += ' ';
  s += v(Shown(b.mpCallTime));
  s += ' ';
  s += v(Shown(b.mpVolumeBar));
  s += on(b.mpVolumeBar->IsActive());
  s += ' ';
  s += on(b.StatusTimer() && b.StatusTimer()->IsEnabled());
  return s;
}
bool Matches(const std::string& cells, const std::string& expected) {
  if (cells.size() != expected.size()) return false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (expected[i] != '*' && expected[i] != cells[i]) return false;
  }
  return true;
}

// The cells a view leaves unchanged keep what the view before it set; the
// previous states of each row set them otherwise than the view would.
TEST_F(CallScreensTest, EachViewSetsItsCellsAndLeavesTheOthersAsTheViewBeforeIt) {
  struct Row {
    const char* name;
    // The numbers are the states that the row names spell out: 0 initial, 1 incoming, 2 alerting,
    // 3 progressing, 4 connected, 5 terminated, 6 error.
    std::vector<std::int32_t> before;  // states reported first
    bool settle;                       // the status timer runs out after them
    bool open_volume;                  // the volume bar is opened after them
    std::int32_t state, reconnecting;
    const char* cells;
  } rows[] = {
      {"incoming after progressing", {3}, false, false, 1, 0, "CVC V1 V1 V C *1 0"},
      {"alerting after progressing", {3}, false, false, 2, 0, "CCV C* V1 V C *1 1"},
      {"alerting after incoming", {1}, false, false, 2, 0, "CCV C* V1 V C *0 1"},
      {"progressing after incoming", {1}, false, false, 3, 0, "CCV C0 V1 V C *1 1"},
      {"connected after incoming", {1}, false, false, 4, 0, "CCV C0 C0 V V *0 1"},
      {"reconnecting after progressing", {3}, false, false, 4, 1, "CCV C0 V1 V V *1 1"},
      {"connected after the status line went", {3}, true, false, 4, 0, "CCV C0 C0 C V *1 1"},
      {"terminated with the volume bar open", {3}, false, true, 5, 0, "CCC C0 C0 V C C0 1"},
      {"error: idle, no timer", {4}, false, true, 6, 0, "VCC C0 C0 C C *0 0"},
      {"initial: nothing more", {1}, false, false, 0, 0, "CVC V1 C0 V C *0 0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets a new block, so the cells that a view leaves alone come from this row's own
    // preparation and not from the row before.
    auto block = platform::make<VideoBlock>(contact_);
    auto call = NewCall(CCall::kTypeVoice, false);
    call->ProtocolVersion(2);
    contact_->SetActiveCall(call);
    for (std::int32_t state : r.before) Report(call, state);
    // 2 s is the status timer's period, after which the status line is hidden. Connected then
    // leaves the line collapsed ("C"), whereas straight after incoming it stays shown ("V"), so
    // the connected view does not set this cell itself.
    if (r.settle) AdvanceMs(2000);
    if (r.open_volume) block->mpVolumeBar->Show();
    if (block->StatusTimer()) block->StatusTimer()->Stop();
    Report(call, r.state, r.reconnecting);
    const std::string cells = Cells(*block);
    EXPECT_TRUE(Matches(cells, r.cells)) << cells << " (expected " << r.cells << ")";
    if (block->StatusTimer()) block->StatusTimer()->Stop();
  }
}

TEST_F(CallScreensTest, AConnectedCallRefreshedOnAnIdleBlockShowsTheInCallBar) {
  auto block = contact_->ActiveControls()->VideoBlock();
  auto call = NewCall();
  call->State(CCall::kStateConnected);
  contact_->SetActiveCall(call);
  const std::size_t handlers = call->TimerTick.size();
  // No event is raised, so the block has to read the active call itself. The status line stays
  // collapsed, because the connected view leaves it as it was on the idle block.
  block->RefreshCallState();
  EXPECT_EQ(Text(ViewOf(*block)), "CCVCCCV");
  EXPECT_TRUE(block->StatusTimer()->IsEnabled());
  // The duration follows the active call only; the handler is added once.
  block->RefreshCallState();
  block->RefreshCallState();
  EXPECT_EQ(call->TimerTick.size(), handlers + 1);
  call->OnTimerTick();
  EXPECT_EQ(block->mpCallTime->Text(), String(u"00:01"));
  auto stranger = NewCall();
  block->RefreshCallState();
  // The stranger belongs to the same contact but was never made its active call, so its two ticks
  // must leave the time at 00:01.
  stranger->OnTimerTick();
  stranger->OnTimerTick();
  EXPECT_EQ(block->mpCallTime->Text(), String(u"00:01"));
  // The status timer only hides the line while a call is active.
  AdvanceMs(2000);
  EXPECT_FALSE(Shown(block->mpCallStatus));
  EXPECT_TRUE(Shown(block->mpVoiceControlBlock));
}

TEST_F(CallScreensTest, TheStatusTimerReturnsToIdleOrToTheCallThatStillRings) {
  auto block = contact_->ActiveControls()->VideoBlock();
  auto ended = NewCall();
  contact_->SetActiveCall(ended);
  Report(ended, CCall::kStateTerminated);
  // The contact does not keep its active call alive, so dropping this reference is what makes the
  // timer find no call and return to idle.
  ended = nullptr;  // the manager lets the ended call go
  AdvanceMs(2000);
  EXPECT_EQ(Text(ViewOf(*block)), "VCCCCCC");

  auto waiting = NewCall(CCall::kTypeVoice, false);
  contact_->AddIncomingCall(waiting);
  // Set without a report, so no event has told the block about this call. The timer has to find it
  // among the contact's incoming calls.
  waiting->State(CCall::kStateIncoming);
  auto second = NewCall();
  contact_->SetActiveCall(second);
  Report(second, CCall::kStateTerminated);
  second = nullptr;
  AdvanceMs(2000);
  EXPECT_EQ(Text(ViewOf(*block)), "CVCVCVC");
  EXPECT_EQ(block->mpCallStatus->Text(), LoadResourceString(String(u"call_state_incoming")));
  // Decline shows idle at once.
  ASSERT_TRUE(driver_.Click(block->mpButtonDecline));
  EXPECT_EQ(Manager().log, std::vector<std::string>{"decline"});
  // The manager only recorded the decline and the call is still incoming, so the block goes idle
  // by itself, without waiting for a report.
  EXPECT_EQ(Text(ViewOf(*block)), "VCCCCCC");
}

TEST_F(CallScreensTest, TheInCallBarAndTheAcceptColumnsFollowTheWidths) {
  auto block = contact_->ActiveControls()->VideoBlock();
  driver_.SetContent(block);
  struct Case {
    // The controls need 340 and the right block 240, together 580. At 579 the right block goes and
    // the left space gets 579 - 340 = 239; at 300 that would be negative and becomes 0; at 700 the
    // spare 120 is split into 60 and 60.
    double width, right_block, right_space, left_space;
  } cases[] = {{580, 240, 0, 0}, {579, 0, 0, 239}, {300, 0, 0, 0}, {700, 240, 60, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    driver_.SetWindowSize(c.width, 600);
    driver_.RunIdle();
    EXPECT_EQ(block->mpVoiceControlsRightBlock->Width(), c.right_block);
    EXPECT_EQ(block->mpVoiceControlsRightSpace->Width(), c.right_space);
    EXPECT_EQ(block->mpVoiceControlsLeftSpace->Width(), c.left_space);
  }
  driver_.SetWindowSize(600, 600);
  struct Columns {
    std::int32_t version, type;
    // At 600 wide the offered columns share the width equally: 600 / 3 = 200 when both ways of
    // accepting are there. With version 0 just the call's own type is offered, so it and decline
    // get 600 / 2 = 300 each and the other gets 0.
    double voice, video, decline;
  } columns[] = {{0, CCall::kTypeVideo, 0, 300, 300}, {0, CCall::kTypeVoice, 300, 0, 300}, {2, CCall::kTypeVoice, 200, 200, 200}};
  for (const auto& k : columns) {
    SCOPED_TRACE(k.version * 10 + k.type);
    auto call = NewCall(k.type, false);
    call->ProtocolVersion(k.version);
    contact_->AddIncomingCall(call);
    Report(call, CCall::kStateIncoming);
    driver_.RunIdle();
    block->LayoutAcceptDeclineColumns();
    EXPECT_DOUBLE_EQ(block->mpAcceptDeclineBlockAcceptVoiceColumn->Width().Value, k.voice);
    EXPECT_DOUBLE_EQ(block->mpAcceptDeclineBlockAcceptVideoColumn->Width().Value, k.video);
    EXPECT_DOUBLE_EQ(block->mpAcceptDeclineBlockAcceptDeclineColumn->Width().Value, k.decline);
    ASSERT_TRUE(driver_.Click(block->mpButtonAcceptVoice));
  }
}

TEST_F(CallScreensTest, TheCameraButtonNeedsAVideoPeerAndACameraAndOnlyTheCameraKeyReevaluatesIt) {
  auto block = contact_->ActiveControls()->VideoBlock();
  auto call = NewCall();
  call->ProtocolVersion(2);
  contact_->SetActiveCall(call);
  Cameras({u"A"});
  Report(call, CCall::kStateConnected);
  EXPECT_TRUE(Shown(block->mpButtonToggleVideo));
  // Changed without an event, so the button stays until something makes the block look again. The
  // playback key does not, the camera key does, and so does a state report further down.
  call->ProtocolVersion(0);
  Manager().DeviceListChanged.invoke(nullptr, String(u"AudioPlaybackDevice"));
  EXPECT_TRUE(Shown(block->mpButtonToggleVideo));
  Manager().DeviceListChanged.invoke(nullptr, String(u"VideoCaptureDevice"));
  EXPECT_FALSE(Shown(block->mpButtonToggleVideo));
  call->ProtocolVersion(2);
  Report(call, CCall::kStateConnected);
  EXPECT_TRUE(Shown(block->mpButtonToggleVideo));
  Cameras({});  // the manager reports the camera key itself
  EXPECT_FALSE(Shown(block->mpButtonToggleVideo));
  // Call buttons start nothing while a call is active; hang-up ends it.
  ASSERT_TRUE(driver_.Click(block->mpButtonHangup));
  block->OnButtonCallVoiceClick(nullptr, nullptr);
  call = nullptr;  // gone: no active call
  block->OnButtonHangupClick(nullptr, nullptr);
  ASSERT_TRUE(driver_.Click(block->mpButtonCallVideo));
  // Two entries for four clicks: the voice start during the call and the hang-up without a call
  // left no trace.
  EXPECT_EQ(Manager().log, (std::vector<std::string>{"hangup", "start 1"}));
}

TEST_F(CallScreensTest, TheAvatarLoadsOnlyWebAndPackageAddressesAndFallsBackOnFailure) {
  EXPECT_EQ(VideoBlock::SafeAvatarUri(u"https://a.example/p.png"), String(u"https://a.example/p.png"));
  // The scheme is compared without regard to case, and the address comes back as it was written,
  // not in lower case.
  EXPECT_EQ(VideoBlock::SafeAvatarUri(u"HTTP://a.example/p.png"), String(u"HTTP://a.example/p.png"));
  EXPECT_EQ(VideoBlock::SafeAvatarUri(u"ms-appx:///x.png"), String(u"ms-appx:///x.png"));
  for (const char16_t* bad : {u"file:///etc/passwd", u"ms-appdata:///local/x", u"../x.png", u"javascript:x"}) {
    EXPECT_EQ(VideoBlock::SafeAvatarUri(bad), String(VideoBlock::kTazuDefaultBigAvatarUri));
  }
  auto block = platform::make<VideoBlock>(contact_);
  auto bitmap = platform::as<platform::xaml::media::imaging::BitmapImage>(block->mpAvatarBack->ImageSource());
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->UriSource(), contact_->DefaultAvatarUrl());
  // A picture that fails to load gives way to the default one.
  bitmap->RaiseFailed();
  // Read from the brush again, because the failure puts a new bitmap there instead of changing the
  // address of the failed one.
  auto fallback = platform::as<platform::xaml::media::imaging::BitmapImage>(block->mpAvatarBack->ImageSource());
  ASSERT_TRUE(fallback);
  EXPECT_NE(fallback, bitmap);
  EXPECT_EQ(fallback->UriSource(), String(VideoBlock::kTazuDefaultBigAvatarUri));
  // A brush that is gone is left alone.
  auto other = platform::make<VideoBlock>(contact_);
  // The test's reference lets the bitmap outlive its block, so its failure arrives when there is
  // no brush left to change.
  auto orphan = platform::as<platform::xaml::media::imaging::BitmapImage>(other->mpAvatarBack->ImageSource());
  other = nullptr;
  orphan->RaiseFailed();
}

}  // namespace call_screens_test
