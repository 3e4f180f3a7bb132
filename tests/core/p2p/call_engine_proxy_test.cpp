// The call-control router: every row of its table, the failure texts, the
// keys it reads, and the engine's handlers it installs.
#include "core/p2p/call_engine_proxy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "call_test_support.h"
#include "core/dispatcher/root_parts.h"
#include "platform/core/box.h"
#include "tests/support/null_im_container.h"

namespace {

using namespace call_test;
using Container = platform::Ref<GUI::CValueContainer>;

// The IM container as the router sees it: one session, found by any request
// that carries "im_login_data".
class OneSessionContainer : public velkin_test::NullIMContainer {
 public:
  explicit OneSessionContainer(std::shared_ptr<XOBRA_CIM> session) : session_(std::move(session)) {}
  bool CreateIMs() override { return true; }
  // Only the presence of a value under "im_login_data" decides, not its content. The empty login
  // container that Request puts in is therefore enough, and a null request or a null value under
  // the key finds no session.
  std::shared_ptr<XOBRA_CIM> FindIMForRequest(const Container& request) override {
    return request && request->GetValue(u"im_login_data") ? session_ : nullptr;
  }

 private:
  std::shared_ptr<XOBRA_CIM> session_;
};

std::string TextOrNone(const Container& c, const char16_t* key) {
  auto v = platform::try_unbox<platform::String>(c->GetValue(key));
  return v ? platform::Utf16ToUtf8(v->View()) : std::string("<none>");
}

class CallEngineProxyTest : public FakeLibraryFixture {
 protected:
  void SetUp() override {
    // The base fixture is set up before the contact and the proxy are made, and TearDown undoes
    // this in reverse: the proxy goes first, then the base fixture.
    FakeLibraryFixture::SetUp();
    bob = session->AddListedContact(u"bob");
    CCallEngineProxy::Host host;
    // Work the engine posts is put in the test's own queue and runs when a test calls RunAll or
    // RunQueued, so a test can look at the state before and after the root thread's turn.
    host.post = [this](const XOBRA_MessageFunction& task) { tasks.Post(task); };
    // The library's volume and mute events come in here from its callback thread, so the list is
    // guarded by the lock that the test body takes before it reads the controls.
    host.onCallControl = [this](const Container& c) {
      std::lock_guard<std::mutex> g(lock);
      controls.push_back(c);
    };
    host.onRequestResult = [this](const Container& c) {
      std::lock_guard<std::mutex> g(lock);
      results.push_back(c);
    };
    proxy = std::make_unique<CCallEngineProxy>(host);
  }
  void TearDown() override {
    proxy.reset();
    FakeLibraryFixture::TearDown();
  }

  // A request as the GUI posts it: id, type and data with the login data.
  Container Request(std::initializer_list<std::pair<const char16_t*, platform::Ref<platform::Object>>> keys,
                    std::uint8_t id = 1) {
    auto data = platform::make<GUI::CValueContainer>();
    // Set before the caller's keys are copied in, so a key of the same name in the list would
    // replace it.
    data->SetValue(u"im_login_data", platform::make<GUI::CValueContainer>());
    for (auto& [key, value] : keys) data->SetValue(key, value);
    auto request = platform::make<GUI::CValueContainer>();
    // The id is boxed as a Guid, not as text like "call_id". It names the request, not the call,
    // and comes back in the result.
    request->SetValue(u"gui_request_id", platform::box(MakeGuid(id)));
    request->SetValue(u"gui_request_type", platform::box(platform::String(u"gui_request_type_call_control")));
    request->SetValue(u"gui_request_data", data);
    return request;
  }
  static platform::Ref<platform::Object> S(const char16_t* text) { return platform::box(platform::String(text)); }
  // Sends a request and answers the results it produced.
  std::vector<Container> Send(const Container& request) {
    // The results list grows over the whole test, so the answer is the part added by this request:
    // with 3 results before and 4 after, it holds just the element at index 3. A result reported
    // after OnGuiRequest has returned would not be in it.
    const std::size_t before = results.size();
    proxy->OnGuiRequest(&container, request);
    return std::vector<Container>(results.begin() + static_cast<std::ptrdiff_t>(before), results.end());
  }
  // Contact and call type go along with whatever control is sent, hang-up included. The call id
  // travels as text, which is why the malformed id case has to build its request without this
  // helper.
  Container Control(const char16_t* control, const platform::Guid& callId, const char16_t* login = u"bob",
                    const char16_t* type = u"call_type_voice") {
    return Request({{u"call_control", S(control)},
                    {u"call_id", platform::box(callId.ToString())},
                    {u"contact_login", S(login)},
                    {u"call_type", S(type)}});
  }

  // Members are initialized in the order of declaration, so the session has to stand before the
  // container that takes it.
  std::shared_ptr<RecordingCallSession> session = RecordingCallSession::Make();
  std::shared_ptr<XOBRA_CCLContact> bob;
  OneSessionContainer container{session};
  TaskQueue tasks;
  std::mutex lock;
  std::vector<Container> results;
  std::vector<Container> controls;
  // Declared last and so destroyed first: the host's callbacks use the queue, the lock and the two
  // lists above, which have to outlive the proxy.
  std::unique_ptr<CCallEngineProxy> proxy;
};

// The call rows: each reaches its engine operation and reports its result.
TEST_F(CallEngineProxyTest, CallRows) {
  // The GUI chooses the id of an outgoing call, and the engine finds the call under it from here
  // on.
  const platform::Guid out = MakeGuid(1);
  auto r = Send(Control(u"call_control_create", out));
  ASSERT_EQ(r.size(), 1u);
  // This is the default request id of Request. It equals the call id above only because both are
  // made from seed 1.
  EXPECT_EQ(platform::unbox<platform::Guid>(r[0]->GetValue(u"gui_request_id")), MakeGuid(1));
  EXPECT_EQ(TextOrNone(r[0], u"call_control"), "call_control_create");
  EXPECT_EQ(TextOrNone(r[0], u"operation_contact_error_type"), "<none>");
  ASSERT_EQ(proxy->Engine().Calls().size(), 1u);
  // Connect it, then the video rows and the hang-up.
  EXPECT_TRUE(proxy->Engine().OnSignallingMessage(bob, VoipSession(MakeGuid(9))));
  // The accept has to carry the id given by the VoIP session, 9, because that is now the call's
  // remote id; the local id, 1, is known to the GUI side alone.
  EXPECT_TRUE(proxy->Engine().OnSignallingMessage(bob, Message(p2p::SignallingAccept, MakeGuid(9))));
  // The cast is unchecked and relies on CreateCall making a CWebRtcCall. The plain pointer does
  // not keep the call alive: the engine's list does, until the queue runs the removal of an ended
  // call.
  auto* call = static_cast<p2p::CWebRtcCall*>(proxy->Engine().FindCall(out).get());
  FakeCallOf(*call)->RaisePeerState("bob", 2, 0);
  // The state is read after two steps: Drain lets the library's event through, then RunAll runs
  // what it posted for the root thread.
  lastEngine->Drain();
  tasks.RunAll();
  ASSERT_EQ(call->State(), CallStateConnected);
  struct Row {
    const char16_t* control;
    bool ok;
  };
  // The order matters, since the rows act on one call. The first enable turns video on, the second
  // fails because it is on already, disabling then has something to turn off, and the hang-up must
  // be last because it ends the call.
  const Row rows[] = {{u"call_control_enable_video", true},
                      {u"call_control_enable_video", false},
                      {u"call_control_disable_video", true},
                      {u"call_control_hangup", true}};
  for (const Row& row : rows) {
    r = Send(Control(row.control, out));
    ASSERT_EQ(r.size(), 1u);
    // One branch is a literal and the other a std::string, so the whole expression is a string.
    // The second row expects "Failed operation : call_control_enable_video".
    EXPECT_EQ(TextOrNone(r[0], u"operation_contact_error_type"),
              row.ok ? "<none>" : "Failed operation : " + platform::Utf16ToUtf8(row.control));
  }
  // Checked before the queue runs, because RunAll removes the ended call from the engine and the
  // pointer must not be used after that.
  EXPECT_EQ(call->State(), CallStateTerminated);
  tasks.RunAll();
  // Accept and decline of incoming calls.
  EXPECT_TRUE(proxy->Engine().OnSignallingMessage(bob, Message(p2p::SignallingInvite, MakeGuid(20))));
  // Id 20 is the caller's and becomes the remote id. The GUI addresses an incoming call by its
  // local id, so that is taken from the newest call in the list.
  const platform::Guid in = proxy->Engine().Calls().back()->LocalCallId();
  r = Send(Control(u"call_control_accept", in, u"bob", u"call_type_video"));
  EXPECT_EQ(TextOrNone(r[0], u"operation_contact_error_type"), "<none>");
  // The type sent with the accept becomes the type of the call.
  EXPECT_EQ(proxy->Engine().FindCall(in)->CallType(), p2p::CallTypeVideo);
  // A second invite still makes a call while the first is being accepted, and declining it is not
  // held up by the other call.
  EXPECT_TRUE(proxy->Engine().OnSignallingMessage(bob, Message(p2p::SignallingInvite, MakeGuid(21))));
  const platform::Guid in2 = proxy->Engine().Calls().back()->LocalCallId();
  r = Send(Control(u"call_control_decline", in2));
  EXPECT_EQ(TextOrNone(r[0], u"operation_contact_error_type"), "<none>");
}

TEST_F(CallEngineProxyTest, FailuresAreReportedWithTheControlText) {
  struct Case {
    const char* name;
    Container request;
  };
  // The contact, the type and the id are spoiled one after the other, and the two id cases are
  // built with Request because Control takes only a well-formed Guid.
  const Case cases[] = {
      {"unknown contact", Control(u"call_control_create", MakeGuid(1), u"zed")},
      {"phone call type", Control(u"call_control_create", MakeGuid(1), u"bob", u"call_type_phone")},
      {"malformed call id", Request({{u"call_control", S(u"call_control_create")},
                                     {u"call_id", S(u"{not-a-guid}")},
                                     {u"contact_login", S(u"bob")}})},
      {"no call id", Request({{u"call_control", S(u"call_control_create")}, {u"contact_login", S(u"bob")}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Send(c.request);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(TextOrNone(r[0], u"operation_contact_error_type"), "Failed operation : call_control_create");
  }
  // A refused create must leave no call behind, whichever check refused it.
  EXPECT_TRUE(proxy->Engine().Calls().empty());
  // Without a session for the request.
  auto noLogin = Control(u"call_control_hangup", MakeGuid(1));
  // The container reached through the request is the one it holds, so nulling the login data here
  // makes the container's lookup return no session for this request.
  platform::safe_cast<GUI::CValueContainer>(noLogin->GetValue(u"gui_request_data"))
      ->SetValue(u"im_login_data", nullptr);
  auto r = Send(noLogin);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(TextOrNone(r[0], u"operation_contact_error_type"), "Failed operation : call_control_hangup");
}

TEST_F(CallEngineProxyTest, DeviceRows) {
  struct Case {
    const char16_t* device;
    std::string error;
  };
  // A device name outside the three known ones gets its own text, which names the device and not
  // the control as the call rows do.
  const Case cases[] = {
      {u"VideoCaptureDevice", "<none>"},
      {u"AudioPlaybackDevice", "<none>"},
      {u"AudioRecordDevice", "<none>"},
      {u"Speaker", "Device settings failed : Speaker"},
  };
  for (const Case& c : cases) {
    // No call id or contact is given: a device choice belongs to the engine as a whole and not to
    // one call.
    auto r = Send(Request({{u"call_control", S(u"call_control_device_changed")},
                           {u"device", S(c.device)},
                           {u"device_id", S(u"dev7")}}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(TextOrNone(r[0], u"operation_contact_error_type"), c.error);
    EXPECT_EQ(TextOrNone(r[0], u"call_control"), "call_control_device_changed");
  }
  EXPECT_EQ(created, 0);  // stored for later; no library asked
}

// Volume and hold answer nothing; unknown controls are ignored.
TEST_F(CallEngineProxyTest, VolumeHoldAndUnknownGiveNoResult) {
  struct Case {
    const char* name;
    Container request;
    double volume;
    bool playbackMuted;
    bool recordMuted;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows run in order on one proxy, and the expected values are the state after the row,
  // carried over from earlier ones. Volume 40 from the first row survives the mute-only and record
  // rows, 250 then becomes 100, and the record mute stays on to the end.
  const Case cases[] = {
      {"playback volume and mute",
       Request({{u"call_control", S(u"call_control_volume")},
                {u"device", S(u"AudioPlaybackDevice")},
                {u"volume_value", platform::box(40.0)},
                {u"volume_mute", platform::box(true)}}),
       40.0, true, false},
      {"playback mute only",
       Request({{u"call_control", S(u"call_control_volume")},
                {u"device", S(u"AudioPlaybackDevice")},
                {u"volume_mute", platform::box(false)}}),
       40.0, false, false},
      {"record: the value is ignored",
       Request({{u"call_control", S(u"call_control_volume")},
                {u"device", S(u"AudioRecordDevice")},
                {u"volume_value", platform::box(5.0)},
                {u"volume_mute", platform::box(true)}}),
       40.0, false, true},
      {"above 100 is clamped",
       Request({{u"call_control", S(u"call_control_volume")},
                {u"device", S(u"AudioPlaybackDevice")},
                {u"volume_value", platform::box(250.0)}}),
       100.0, false, true},
      {"NaN is ignored",
       Request({{u"call_control", S(u"call_control_volume")},
                {u"device", S(u"AudioPlaybackDevice")},
                {u"volume_value", platform::box(nan)}}),
       100.0, false, true},
      {"another device", Request({{u"call_control", S(u"call_control_volume")}, {u"device", S(u"Speaker")},
                                  {u"volume_value", platform::box(1.0)}}),
       100.0, false, true},
      {"hold all", Request({{u"call_control", S(u"call_control_hold")}, {u"call_id", S(u"all")}}), 100.0, false,
       true},
      {"unhold one", Control(u"call_control_unhold", MakeGuid(3)), 100.0, false, true},
      {"unknown control", Control(u"call_control_mute", MakeGuid(3)), 100.0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hold and unhold stay silent even though this test has no calls, so an unhold for the unknown
    // id 3 does not turn into a failure result.
    EXPECT_TRUE(Send(c.request).empty());
    const p2p::CVoipHolder& holder = proxy->Engine().Holder();
    // An exact comparison is enough, as the values are stored as given or clamped to 100. A stored
    // NaN would fail here, since NaN is not equal to anything.
    EXPECT_EQ(holder.PlaybackVolume(), c.volume);
    EXPECT_EQ(holder.PlaybackMuted(), c.playbackMuted);
    EXPECT_EQ(holder.RecordMuted(), c.recordMuted);
  }
}

TEST_F(CallEngineProxyTest, HoldReachesTheCalls) {
  // A video call is needed, because holding a voice call succeeds without marking it as held.
  ASSERT_TRUE(proxy->Engine().CreateCall(bob, p2p::CallTypeVideo, MakeGuid(1)));
  EXPECT_TRUE(proxy->Engine().OnSignallingMessage(bob, VoipSession(MakeGuid(9))));
  auto* call = static_cast<p2p::CWebRtcCall*>(proxy->Engine().FindCall(MakeGuid(1)).get());
  EXPECT_TRUE(Send(Request({{u"call_control", S(u"call_control_hold")}, {u"call_id", S(u"all")}})).empty());
  EXPECT_TRUE(call->Held());
  // A hold of all calls can be released for a single call by its id.
  EXPECT_TRUE(Send(Control(u"call_control_unhold", MakeGuid(1))).empty());
  EXPECT_FALSE(call->Held());
}

// The engine's handlers: tasks to the root thread, volume and mute of the
// library to the GUI as "call_control" containers.
TEST_F(CallEngineProxyTest, InstalledHandlers) {
  // The library engine is made by the first call; without one there would be no engine to raise
  // the events on.
  ASSERT_TRUE(proxy->Engine().CreateCall(bob, p2p::CallTypeVoice, MakeGuid(1)));
  lastEngine->RaiseVolumeChanged(voip::VOIP_DEVICE_PLAYBACK, 0.75f);
  lastEngine->RaiseMuteChanged(voip::VOIP_DEVICE_PLAYBACK, true);
  lastEngine->RaiseMuteChanged(voip::VOIP_DEVICE_RECORD, true);
  lastEngine->Drain();
  // Taken after Drain on purpose: the callback needs the same lock, so waiting for the events
  // while holding it would block both sides.
  std::lock_guard<std::mutex> g(lock);
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(TextOrNone(controls[0], u"call_control"), "call_control_volume");
  // The library reports a fraction and the GUI gets percent, 0.75 becoming 75. The text
  // "call_control_volume" serves twice, as the name of the control and as the key of its value.
  EXPECT_EQ(platform::unbox<double>(controls[0]->GetValue(u"call_control_volume")), 75.0);
  EXPECT_EQ(TextOrNone(controls[1], u"call_control"), "call_control_volume");
  EXPECT_TRUE(platform::unbox<bool>(controls[1]->GetValue(u"call_control_mute")));
  // Playback mute travels under the volume control, record mute under the mic control; both keep
  // the flag under "call_control_mute".
  EXPECT_EQ(TextOrNone(controls[2], u"call_control"), "call_control_mic");
  EXPECT_TRUE(platform::unbox<bool>(controls[2]->GetValue(u"call_control_mute")));
  // The engine's tasks reach the host's queue.
  int ran = 0;
  proxy->Engine().PostTask([&] { return ++ran; });
  EXPECT_EQ(tasks.RunQueued(), 1);
  EXPECT_EQ(ran, 1);
}

TEST_F(CallEngineProxyTest, SignallingEntriesNeedMessageAndContact) {
  proxy->OnSignallingMessage(nullptr, bob);
  proxy->OnSignallingMessage(std::make_shared<p2p::SignallingMessage>(Message(p2p::SignallingInvite, MakeGuid(1))),
                             nullptr);
  EXPECT_TRUE(proxy->Engine().Calls().empty());
  proxy->OnSignallingMessage(std::make_shared<p2p::SignallingMessage>(Message(p2p::SignallingInvite, MakeGuid(1))),
                             bob);
  EXPECT_EQ(proxy->Engine().Calls().size(), 1u);
  p2p::InviteRecord invite;
  // Ids 2 and 3 differ from the invite taken above, so this is a new call and not a repeat of the
  // first.
  invite.message = Message(p2p::SignallingInvite, MakeGuid(2));
  invite.localCallId = MakeGuid(3);
  EXPECT_FALSE(proxy->OnIncomingInvite(nullptr, invite));
  EXPECT_TRUE(proxy->OnIncomingInvite(bob, invite));
  // The list is empty on return, without running the task queue first.
  proxy->HangupAllCalls();
  EXPECT_TRUE(proxy->Engine().Calls().empty());
}

TEST(CallEngineProxyDefault, IsTheRootDispatchersDefaultCallPart) {
  CRootDispatcherParts parts = CRootDispatcherParts::Default();
  ASSERT_TRUE(parts.callEngineProxy);
  auto proxy = parts.callEngineProxy();
  // The factory hands out the part under a more general type; the cast gives null if the default
  // were some other implementation.
  EXPECT_NE(dynamic_cast<CCallEngineProxy*>(proxy.get()), nullptr);
}

}  // namespace
