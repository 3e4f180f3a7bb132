// The call-control requests: the containers each class writes (written out
// by hand), what an answer raises, and the unanswered requests' expiry.
#include "GUI/calls/call_control_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "GUI/calls/call.h"
#include "tests/GUI/calls/calls_test_support.h"

namespace {

using namespace GUI;
using calls_test::CallsTest;
using platform::Ref;
using platform::String;
using Lines = std::vector<std::string>;

// "key=value" for every key, sorted: texts as they are, "null" for a null
// value, GUIDs in braces, numbers and flags in C notation, a nested
// container as {key=value,...}.
std::string Value(const Ref<platform::Object>& v);
// Works together with Value, which calls back here for a nested container. Sorting makes the
// result independent of the order in which the keys were set, so expected lists must be sorted
// too. A null container gives an empty list.
Lines Describe(const Ref<CValueContainer>& c) {
  Lines out;
  if (!c) return out;
  // First and Next move a cursor kept by the container itself, so nothing else may walk the same
  // container during this loop.
  for (auto pair = c->First(); pair; pair = c->Next()) out.push_back(pair->Key().ToUtf8() + "=" + Value(pair->Value()));
  std::sort(out.begin(), out.end());
  return out;
}
// Tries one boxed type after another, null first. A value of a type not listed here comes out as
// its class name, so an unexpected type shows up as a difference instead of being skipped.
std::string Value(const Ref<platform::Object>& v) {
  if (!v) return "null";
  if (auto s = platform::try_unbox<String>(v)) return "'" + s->ToUtf8() + "'";
  if (auto g = platform::try_unbox<platform::Guid>(v)) return "guid" + g->ToString().ToUtf8();
  if (auto b = platform::try_unbox<bool>(v)) return *b ? "true" : "false";
  if (auto d = platform::try_unbox<double>(v)) {
    char text[32];
    // The suffix keeps a double apart from other kinds of number: 100.0 becomes "100.0(double)",
    // so a value boxed as an integer would not match.
    std::snprintf(text, sizeof text, "%.1f(double)", *d);
    return text;
  }
  if (auto nested = platform::as<CValueContainer>(v)) {
    std::string out = "{";
    // The text starts as a single brace, so a size above 1 means that an entry is already there
    // and a comma is needed.
    for (const auto& line : Describe(nested)) out += (out.size() > 1 ? "," : "") + line;
    return out + "}";
  }
  return v->GetRuntimeClassName().ToUtf8();
}

class CallControlRequestsTest : public CallsTest {
 protected:
  std::string Guid(const platform::Guid& g) { return g.ToString().ToUtf8(); }
  std::string Login() { return "im_login_data={login='me@velkin.net',protocol='" + account_->Login()->GetProtocol().ToUtf8() + "'}"; }
  // The call-bound keys every request of `call` writes, sorted with `operation`.
  Lines CallKeys(const Ref<CallControlEvent>& r, const Ref<CCall>& call, const char* operation, const char* type) {
    // The type is passed in the form Value gives it, with quotes or as a bare null. The call id is
    // expected as quoted text while the request id is expected as a real GUID, hence the different
    // spelling of the two lines.
    Lines out = {"call_control='" + std::string(operation) + "'",
                 "call_id='" + Guid(call->CallId()) + "'",
                 std::string("call_type=") + type,
                 "contact_login='bob@velkin.net'",
                 "gui_request_id=guid" + Guid(r->Id()),
                 "gui_request_type='gui_request_type_call_control'",
                 Login()};
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> log_;
};

TEST_F(CallControlRequestsTest, CallBoundRequestsWriteTheAccountTheCallAndTheirOperation) {
  struct Case {
    Ref<CallControlEvent> request;
    std::int32_t type;
    const char* operation;
    const char* type_text;
  };
  auto hold = platform::make<CallControlEventHold>();
  hold->Hold(true);
  // The flag is left at its default, which selects the opposite operation; the same goes for the
  // video request that is not enabled below.
  auto unhold = platform::make<CallControlEventHold>();
  auto video_on = platform::make<CallControlEventToggleVideo>();
  video_on->Enable(true);
  auto video_off = platform::make<CallControlEventToggleVideo>();
  // The numbers are the call's type: 0, 1 and 2 have a text, while 5, -1 and 3 have none and must
  // be written as null, with the key still present.
  const Case cases[] = {
      {platform::make<CallControlEventCreate>(), 2, "call_control_create", "'call_type_phone'"},
      {platform::make<CallControlEventAccept>(), 1, "call_control_accept", "'call_type_video'"},
      {platform::make<CallControlEventDecline>(), 0, "call_control_decline", "'call_type_voice'"},
      {platform::make<CallControlEventHangup>(), 5, "call_control_hangup", "null"},
      {hold, 0, "call_control_hold", "'call_type_voice'"},
      {unhold, -1, "call_control_unhold", "null"},
      {video_on, 1, "call_control_enable_video", "'call_type_video'"},
      {video_off, 3, "call_control_disable_video", "null"},
  };
  for (const Case& c : cases) {
    auto call = NewCall(c.type);
    c.request->Call(call);
    requests_test::EventLog events(*c.request, log_);
    log_.clear();
    EXPECT_EQ(Describe(Serialized(*c.request)),
              CallKeys(c.request, call, c.operation, c.type_text))
        << c.operation;
    // The log was emptied just before serializing, so the single Started comes from writing the
    // container and not from posting it.
    EXPECT_EQ(log_, (Lines{"Started"}));
  }
}

TEST_F(CallControlRequestsTest, ACallIdIsBracedUpperCaseHex) {
  auto call = platform::make<CCall>(contact_, 0, *platform::Guid::Parse(u"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"), true);
  auto r = platform::make<CallControlEventCreate>();
  r->Call(call);
  EXPECT_EQ(requests_test::Text(Serialized(*r), u"call_id"),
            "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
}

TEST_F(CallControlRequestsTest, WithoutCallContactOrAccountOnlyTheOperationIsWrittenAndNothingRaised) {
  auto without_account = requests_test::MakeContact(nullptr, u"carol@velkin.net");
  auto closed = requests_test::VelkinAccount(u"old@velkin.net");
  auto of_closed = requests_test::MakeContact(closed, u"dave@velkin.net");
  // Disposed only after the contact was made from it, so the contact still refers to an account
  // that is closed.
  closed->Dispose();
  // Four ways to lack the data: no call, a call without a contact, a contact without an account,
  // and a contact whose account is closed.
  const Ref<CCall> calls[] = {
      nullptr,
      platform::make<CCall>(platform::Guid::NewGuid(), 4),  // no contact
      platform::make<CCall>(without_account, 0, platform::Guid::NewGuid(), true),
      platform::make<CCall>(of_closed, 0, platform::Guid::NewGuid(), true),
  };
  for (const auto& call : calls) {
    auto r = platform::make<CallControlEventHangup>();
    r->Call(call);
    requests_test::EventLog events(*r, log_);
    log_.clear();
    EXPECT_EQ(Describe(Serialized(*r)), (Lines{"call_control='call_control_hangup'"}));
    EXPECT_TRUE(log_.empty());
  }
}

TEST_F(CallControlRequestsTest, DeviceChangeAndVolumeWriteNoCallKeys) {
  auto device = platform::make<CallControlEventDeviceChanged>();
  device->DeviceType(u"AudioRecordDevice");
  device->DeviceId(u"mic-1");
  // The device id is never set, and the key must then be written with a null value, not left out.
  auto empty_id = platform::make<CallControlEventDeviceChanged>();
  empty_id->DeviceType(u"VideoCaptureDevice");
  auto mic = platform::make<CallControlEventVolume>();
  mic->DeviceType(u"AudioRecordDevice");
  mic->Volume(100.0);
  mic->Mute(true);
  auto playback = platform::make<CallControlEventVolume>();
  playback->DeviceType(u"AudioPlaybackDevice");
  playback->Volume(42.5);

  const std::string id = "gui_request_id=guid";
  const std::string type = "gui_request_type='gui_request_type_call_control'";
  EXPECT_EQ(Describe(Serialized(*device)),
            (Lines{"call_control='call_control_device_changed'", "device='AudioRecordDevice'", "device_id='mic-1'",
                   id + Guid(device->Id()), type}));
  EXPECT_EQ(Describe(Serialized(*empty_id)),
            (Lines{"call_control='call_control_device_changed'", "device='VideoCaptureDevice'", "device_id=null",
                   id + Guid(empty_id->Id()), type}));
  EXPECT_EQ(Describe(Serialized(*mic)),
            (Lines{"call_control='call_control_volume'", "device='AudioRecordDevice'", id + Guid(mic->Id()), type,
                   "volume_mute=true", "volume_value=100.0(double)"}));
  EXPECT_EQ(Describe(Serialized(*playback)),
            (Lines{"call_control='call_control_volume'", "device='AudioPlaybackDevice'", id + Guid(playback->Id()),
                   type, "volume_mute=false", "volume_value=42.5(double)"}));
}

// Adds the way back: a request goes through the dispatcher into the request list, and a hand-made
// answer is routed to it.
class CallControlAnswersTest : public CallControlRequestsTest {
 protected:
  // Posts `r` and answers it, with an error text when one is given.
  void PostAndAnswer(const Ref<CallControlEvent>& r, const char16_t* error) {
    GetGUIDispatcher()->SendRequest(r);
    Posted();
    // The answer names the create operation whichever request was sent. It still reaches the right
    // one because requests are matched by their id.
    std::vector<std::pair<const char16_t*, std::optional<String>>> values = {
        {u"call_control", String(u"call_control_create")}};
    // The presence of this key is what turns an answer into a failure; without it the request
    // succeeds.
    if (error) values.push_back({kCallControlErrorKey, String(error)});
    GUI::RouteGuiRequestResult(*gui_->GetRequestList(), requests_test::Answer(r->Id(), values));
  }
};

TEST_F(CallControlAnswersTest, AnAnswerRaisesSucceededWithTheCallOrFailedWithTheErrorText) {
  auto call = NewCall();
  auto ok = platform::make<CallControlEventCreate>();
  ok->Call(call);
  // The call is given as the target, so the log says "target" when the event carries that very
  // call.
  requests_test::EventLog ok_events(*ok, log_, call);
  PostAndAnswer(ok, nullptr);
  EXPECT_EQ(log_, (Lines{"Started", "Succeeded:target"}));

  log_.clear();
  auto bad = platform::make<CallControlEventAccept>();
  bad->Call(call);
  Ref<CallControlEventResponseArgs> args;
  bad->Failed.add([&](const Ref<platform::Object>& sender, const Ref<platform::Object>& a) {
    EXPECT_EQ(sender, bad);
    args = platform::as<CallControlEventResponseArgs>(a);
  });
  requests_test::EventLog bad_events(*bad, log_);
  PostAndAnswer(bad, u"Failed operation : call_control_accept");
  EXPECT_EQ(log_, (Lines{"Started", "Failed:GUI.CallControlEventResponseArgs"}));
  ASSERT_TRUE(args);
  EXPECT_EQ(args->Call(), call);
  EXPECT_EQ(args->ErrorType().ToUtf8(), "Failed operation : call_control_accept");
  EXPECT_EQ(gui_->GetRequestList()->Size(), 0u);
}

TEST_F(CallControlAnswersTest, ADeviceChangeAnswerCarriesNoCall) {
  auto ok = platform::make<CallControlEventDeviceChanged>();
  ok->DeviceType(u"AudioPlaybackDevice");
  requests_test::EventLog ok_events(*ok, log_);
  PostAndAnswer(ok, nullptr);
  EXPECT_EQ(log_, (Lines{"Started", "Succeeded:null"}));

  log_.clear();
  auto bad = platform::make<CallControlEventDeviceChanged>();
  Ref<CallControlEventResponseArgs> args;
  bad->Failed.add([&](const Ref<platform::Object>&, const Ref<platform::Object>& a) {
    args = platform::as<CallControlEventResponseArgs>(a);
  });
  PostAndAnswer(bad, u"Device settings failed : AudioPlaybackDevice");
  ASSERT_TRUE(args);
  // With no call to report, the arguments still arrive and carry the error text.
  EXPECT_FALSE(args->Call());
  EXPECT_EQ(args->ErrorType().ToUtf8(), "Device settings failed : AudioPlaybackDevice");
}

TEST_F(CallControlAnswersTest, ACallGoneBeforeItsAnswerRaisesNothingButTheAnswerEndsTheRequest) {
  auto r = platform::make<CallControlEventHangup>();
  {
    // This scope holds the test's only reference to the call. The request is written while the
    // call is alive, and the null result after the scope shows that the request does not keep it
    // alive.
    auto call = NewCall();
    r->Call(call);
    GetGUIDispatcher()->SendRequest(r);
  }
  EXPECT_FALSE(r->GetCall());
  requests_test::EventLog events(*r, log_);
  GUI::RouteGuiRequestResult(*gui_->GetRequestList(), requests_test::Answer(r->Id()));
  EXPECT_TRUE(log_.empty());
  // The answer removes the request from the list even though no event was raised, so a vanished
  // call leaves no entry behind.
  EXPECT_EQ(gui_->GetRequestList()->Size(), 0u);
}

TEST_F(CallControlAnswersTest, HoldAndVolumeExpireAtTheNextSweepRaisingNothing) {
  auto call = NewCall();
  auto hold = platform::make<CallControlEventHold>();
  hold->Call(call);
  hold->Hold(true);
  // Fifty volume requests, as from dragging a slider, plus the hold make the 51 entries expected
  // in the list. None of them gets an answer.
  std::vector<Ref<CallControlEventVolume>> drags;
  for (int i = 0; i < 50; ++i) {
    auto v = platform::make<CallControlEventVolume>();
    v->DeviceType(u"AudioPlaybackDevice");
    v->Volume(i);
    drags.push_back(v);
  }
  requests_test::EventLog events(*hold, log_);
  GetGUIDispatcher()->SendRequest(hold);
  for (const auto& v : drags) GetGUIDispatcher()->SendRequest(v);
  EXPECT_EQ(gui_->GetRequestList()->Size(), 51u);
  // Drops the Started raised on sending, so that the empty log after the sweep speaks for the
  // expiry alone.
  log_.clear();
  AdvanceMs(1000);
  EXPECT_EQ(gui_->GetRequestList()->Size(), 0u);
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(hold->IsCancelled());
  // An answer that comes anyway finds nothing.
  GUI::RouteGuiRequestResult(*gui_->GetRequestList(), requests_test::Answer(hold->Id()));
  EXPECT_TRUE(log_.empty());
}

}  // namespace
