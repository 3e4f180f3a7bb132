/*
 * Translates between the GUI's loosely typed containers and the typed calls of the call engine. A
 * request enters through OnGuiRequest, its control text picks a member function from a map filled
 * in the constructor, and that handler parses the remaining keys and drives the engine. Call and
 * device requests end in ReportResult, while volume and hold requests get no answer. In the other
 * direction, callbacks installed on the engine pass tasks and volume or mute reports to the
 * functions held in host_.
 */
#include "core/p2p/call_engine_proxy.h"

#include <cmath>
#include <optional>
#include <utility>

#include "core/dispatcher/gui_root_dispatcher.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/root_dispatcher.h"
#include "platform/core/box.h"

namespace {

using Container = CCallEngineProxy::Container;

// The handler is a short name that the constructor turns into a member function pointer. A new
// control of the "call" kind needs a row here and also a branch in OnCallControl; with the row
// alone it would be answered as a failed operation.
struct HandlerRow {
  const char16_t* control;
  const char* handler;  // which of the four
};

// The table as data: "call_control" text -> handler.
constexpr HandlerRow kHandlerRows[] = {
    {u"call_control_create", "call"},          {u"call_control_hangup", "call"},
    {u"call_control_accept", "call"},          {u"call_control_decline", "call"},
    {u"call_control_enable_video", "call"},    {u"call_control_disable_video", "call"},
    {u"call_control_device_changed", "device"}, {u"call_control_volume", "volume"},
    {u"call_control_hold", "hold"},            {u"call_control_unhold", "hold"},
};

Container NewContainer() { return platform::make<GUI::CValueContainer>(); }

// The request's own keys: its "gui_request_data", else the request itself.
Container DataOf(const Container& request) {
  // A null request yields null data, which TextOf reads as empty text. The table has no empty key,
  // so such a request is dropped in OnCallControlRequest.
  if (!request) return nullptr;
  if (auto data = platform::as<GUI::CValueContainer>(request->GetValue(u"gui_request_data"))) return data;
  return request;
}

// Callers cannot tell a missing value from an empty one: both give an empty string, which then
// fails to match a device name or control.
std::u16string TextOf(const Container& data, const char16_t* key) {
  if (!data) return {};
  std::optional<platform::String> text = platform::try_unbox<platform::String>(data->GetValue(key));
  return text ? std::u16string(text->View()) : std::u16string();
}

// Unlike TextOf, this keeps absence visible. OnVolume relies on that: a request without
// "volume_mute" leaves the mute state alone instead of switching it off.
template <typename T>
std::optional<T> ValueOf(const Container& data, const char16_t* key) {
  if (!data) return std::nullopt;
  return platform::try_unbox<T>(data->GetValue(key));
}

}  // namespace

// ---- host ----

CCallEngineProxy::Host CCallEngineProxy::Host::ProcessSlot() {
  Host host;
  // The slot is read inside the lambda and not captured, so a proxy may be built before the root
  // dispatcher has been put there.
  host.post = [](const XOBRA_MessageFunction& task) {
    if (auto root = XOBRA_GetRootDispatcher()) root->Post(task);
  };
  host.onCallControl = [](const Container& container) {
    if (auto root = XOBRA_GetRootDispatcher()) root->OnCallControl(container);
  };
  host.onRequestResult = [](const Container& container) {
    if (auto root = XOBRA_GetRootDispatcher()) root->OnRequestResult(nullptr, container);
  };
  return host;
}

// The two pointers are checked separately. With a gui but a null im, tasks are still posted while
// reports and request results are dropped.
CCallEngineProxy::Host CCallEngineProxy::Host::For(IGuiRootDispatcher* gui, IIMRootDispatcher* im) {
  Host host;
  host.post = [gui](const XOBRA_MessageFunction& task) {
    if (gui) gui->Post(task);
  };
  host.onCallControl = [im](const Container& container) {
    if (im) im->OnCallControl(container);
  };
  host.onRequestResult = [im](const Container& container) {
    if (im) im->OnRequestResult(nullptr, container);
  };
  return host;
}

// ---- construction ----

CCallEngineProxy::CCallEngineProxy(Host host, p2p::CallTimings timings)
    : host_(std::move(host)), engine_(std::make_unique<p2p::CCallEngine>(timings)) {
  for (const HandlerRow& row : kHandlerRows) {
    // Held as a std::string so that the == tests below compare characters and not pointer values.
    const std::string which = row.handler;
    // The last branch takes whatever name is left, so a new handler kind needs its own test here
    // or its rows end up in OnHold.
    Handler handler = which == "call"     ? &CCallEngineProxy::OnCallControl
                      : which == "device" ? &CCallEngineProxy::OnDeviceChanged
                      : which == "volume" ? &CCallEngineProxy::OnVolume
                                          : &CCallEngineProxy::OnHold;
    handlers_.emplace(row.control, handler);
  }
  // The handlers copy what they need of the host: they may outlive no
  // proxy (the engine goes first), but run on other threads.
  auto post = host_.post;
  engine_->SetTaskPoster([post](const p2p::ICallEngine::Task& task) {
    // A host without a post function drops the task; it is not run on the calling thread instead.
    if (post) post(XOBRA_MessageFunction(task));
  });
  auto onCallControl = host_.onCallControl;
  engine_->SetVolumeChangedHandler([onCallControl](double percent) {
    Container container = NewContainer();
    container->SetValue(u"call_control", platform::box(platform::String(u"call_control_volume")));
    container->SetValue(u"call_control_volume", platform::box(percent));
    if (onCallControl) onCallControl(container);
  });
  // Uses the same "call_control_volume" text as the volume report above. The receiver tells them
  // apart by the second key: "call_control_volume" carries the percentage, "call_control_mute" the
  // flag.
  engine_->SetPlaybackMuteHandler([onCallControl](bool muted) {
    Container container = NewContainer();
    container->SetValue(u"call_control", platform::box(platform::String(u"call_control_volume")));
    container->SetValue(u"call_control_mute", platform::box(muted));
    if (onCallControl) onCallControl(container);
  });
  engine_->SetRecordMuteHandler([onCallControl](bool muted) {
    Container container = NewContainer();
    container->SetValue(u"call_control", platform::box(platform::String(u"call_control_mic")));
    container->SetValue(u"call_control_mute", platform::box(muted));
    if (onCallControl) onCallControl(container);
  });
}

// This is also the reverse of the declaration order, so host_ still exists while the engine shuts
// down.
CCallEngineProxy::~CCallEngineProxy() {
  handlers_.clear();
  engine_.reset();
}

// The first factory installed wins, which makes repeated calls harmless. The current defaults are
// copied, one entry is filled in and the whole set is stored back, so the other parts keep their
// values.
void CCallEngineProxy::RegisterAsDefaultPart() {
  CRootDispatcherParts parts = CRootDispatcherParts::Default();
  if (parts.callEngineProxy) return;
  parts.callEngineProxy = [] { return std::unique_ptr<ICallEngineProxy>(std::make_unique<CCallEngineProxy>()); };
  CRootDispatcherParts::SetDefault(std::move(parts));
}

// ---- entries ----

void CCallEngineProxy::OnGuiRequest(XOBRA_IIMContainer* container, const Container& request) {
  OnCallControlRequest(container, request);
}

void CCallEngineProxy::OnCallControlRequest(XOBRA_IIMContainer* container, const Container& request) {
  const std::u16string control = TextOf(DataOf(request), u"call_control");
  auto it = handlers_.find(control);
  // Returns without ReportResult, so an unknown control gets no answer at all, unlike a known one
  // that fails. The handler is given the whole request and not its inner data, because
  // ReportResult looks for the request id on the outer container first.
  if (it == handlers_.end()) return;
  (this->*(it->second))(request, container);
}

void CCallEngineProxy::OnSignallingMessage(const std::shared_ptr<p2p::SignallingMessage>& message,
                                           const std::shared_ptr<XOBRA_CCLContact>& contact) {
  if (message && contact) engine_->OnSignallingMessage(contact, *message);
}

bool CCallEngineProxy::OnIncomingInvite(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                        const p2p::InviteRecord& invite) {
  // Without a contact the engine is not asked and the invite counts as not taken.
  return contact ? engine_->OnIncomingInvite(contact, invite) : false;
}

void CCallEngineProxy::HangupAllCalls() { engine_->HangupAllCalls(); }

// ---- the table's handlers ----

void CCallEngineProxy::OnCallControl(const Container& request, XOBRA_IIMContainer* container) {
  const Container data = DataOf(request);
  const std::u16string control = TextOf(data, u"call_control");
  const std::u16string callIdText = TextOf(data, u"call_id");
  const std::u16string login = TextOf(data, u"contact_login");
  const std::int32_t callType = CallTypeFromString(XOBRA_CString(TextOf(data, u"call_type")));

  bool result = false;
  // Container, session, call id and contact are resolved in turn. A gap anywhere leaves contact
  // null and result false, so all these cases share the failure answer at the end.
  std::shared_ptr<XOBRA_CIM> session = container ? container->FindIMForRequest(data) : nullptr;
  // A call id that does not parse is a failure, never the zero id.
  const std::optional<platform::Guid> callId = platform::Guid::Parse(callIdText);
  std::shared_ptr<XOBRA_CCLContact> contact =
      session && callId ? session->FindContact(XOBRA_CString(login)) : nullptr;
  // A non-null contact implies that callId was parsed, which is what makes each *callId below
  // valid. Only create passes the contact on, yet the other operations also fail when the login is
  // not found.
  if (contact) {
    if (control == u"call_control_create") {
      result = engine_->CreateCall(contact, callType, *callId);
    } else if (control == u"call_control_hangup") {
      result = engine_->HangupCall(*callId);
    } else if (control == u"call_control_accept") {
      result = engine_->AcceptCall(*callId, callType);
    } else if (control == u"call_control_decline") {
      result = engine_->DeclineCall(*callId);
    } else if (control == u"call_control_enable_video") {
      result = engine_->EnableVideo(*callId, true);
    } else if (control == u"call_control_disable_video") {
      result = engine_->EnableVideo(*callId, false);
    }
  }
  if (result) {
    ReportResult(request, nullptr);
  } else {
    // A failed accept, for example, reports "Failed operation : call_control_accept".
    const std::u16string error = u"Failed operation : " + control;
    ReportResult(request, &error);
  }
}

void CCallEngineProxy::OnDeviceChanged(const Container& request, XOBRA_IIMContainer*) {
  const Container data = DataOf(request);
  const std::u16string device = TextOf(data, u"device");
  const XOBRA_CString id(TextOf(data, u"device_id"));
  // Stays false for a device name that matches none of the three, so an unknown device is answered
  // with the same failure text as a refused selection.
  bool result = false;
  if (device == u"AudioRecordDevice") {
    result = engine_->SelectRecordDevice(id);
  } else if (device == u"AudioPlaybackDevice") {
    result = engine_->SelectPlaybackDevice(id);
  } else if (device == u"VideoCaptureDevice") {
    result = engine_->SelectCaptureDevice(id);
  }
  if (result) {
    ReportResult(request, nullptr);
  } else {
    const std::u16string error = u"Device settings failed : " + device;
    ReportResult(request, &error);
  }
}

void CCallEngineProxy::OnVolume(const Container& request, XOBRA_IIMContainer*) {
  const Container data = DataOf(request);
  const std::u16string device = TextOf(data, u"device");
  const std::optional<bool> mute = ValueOf<bool>(data, u"volume_mute");
  // For the recording device only the mute flag is used; a "volume_value" sent with it is ignored.
  if (device == u"AudioRecordDevice") {
    if (mute) engine_->SetRecordMute(*mute);
  } else if (device == u"AudioPlaybackDevice") {
    // The engine's holder clamps to 0..100 and ignores NaN.
    if (const std::optional<double> volume = ValueOf<double>(data, u"volume_value")) {
      // Volume and mute are independent: a request with volume 30 and mute true sets the volume to
      // 30 first and then mutes.
      engine_->SetPlaybackVolume(*volume);
    }
    if (mute) engine_->SetPlaybackMute(*mute);
  }
}

void CCallEngineProxy::OnHold(const Container& request, XOBRA_IIMContainer*) {
  const Container data = DataOf(request);
  // The table routes only hold and unhold here, so anything other than hold means unhold.
  const bool hold = TextOf(data, u"call_control") == u"call_control_hold";
  const std::u16string callIdText = TextOf(data, u"call_id");
  // Tested before parsing, since "all" is a keyword and not an id. Text that is neither the
  // keyword nor a valid id changes nothing.
  if (callIdText == u"all") {
    engine_->HoldAllCalls(hold);
  } else if (const std::optional<platform::Guid> callId = platform::Guid::Parse(callIdText)) {
    engine_->HoldCall(*callId, hold);
  }
}

// A null errorText means success, and the error key is then left out of the result. The text is
// copied into the container, so a handler may pass the address of a local string.
void CCallEngineProxy::ReportResult(const Container& request, const std::u16string* errorText) {
  Container result = NewContainer();
  const Container data = DataOf(request);
  // The id on the outer request takes precedence over one in the inner data. When neither has one,
  // a default Guid is sent, so the result still carries the key.
  std::optional<platform::Guid> id = ValueOf<platform::Guid>(request, u"gui_request_id");
  if (!id) id = ValueOf<platform::Guid>(data, u"gui_request_id");
  result->SetValue(u"gui_request_id", platform::box(id.value_or(platform::Guid())));
  result->SetValue(u"call_control", platform::box(platform::String(TextOf(data, u"call_control"))));
  if (errorText) result->SetValue(u"operation_contact_error_type", platform::box(platform::String(*errorText)));
  if (host_.onRequestResult) host_.onRequestResult(result);
}

namespace {
// The proxy becomes the root dispatcher's call part when this object file
// is linked (the program also calls RegisterAsDefaultPart at start).
const bool kDefaultPartRegistered = (CCallEngineProxy::RegisterAsDefaultPart(), true);
}  // namespace
