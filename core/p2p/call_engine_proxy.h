// CCallEngineProxy: the core's entry for call control from the GUI and the
// owner of the call engine. The root dispatcher routes every
// "gui_request_type_call_control" request to OnGuiRequest on the root
// thread; the proxy reads its "call_control" text and calls one handler of
// a table (create, hang-up, accept, decline, video, device change, volume,
// hold), which drives the engine and, for the call and device operations,
// answers the GUI request. It installs the engine's four handlers: the task
// poster (to the root thread) and the volume and mute reports (to the GUI's
// call manager as "call_control" containers). The root dispatcher reaches
// the engine's signalling entry points through it.
//
// The request's own keys are read from its "gui_request_data" container
// (the request itself when it has none); "gui_request_id" from the request.
// Threading: requests and signalling on the root thread; the installed
// handlers may run on the library's and the timers' threads and only post.
// Failures: an unknown "call_control" is ignored; the call and device
// operations report failure texts under "operation_contact_error_type".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/dispatcher/root_parts.h"
#include "core/p2p/call_engine.h"
#include "core/runtime/concurrency/xobra_message.h"

class IGuiRootDispatcher;

class CCallEngineProxy : public ICallEngineProxy {
 public:
  using Container = platform::Ref<GUI::CValueContainer>;

  // Where the proxy posts and reports: the root dispatcher's faces.
  struct Host {
    // Queues a task for the root thread.
    std::function<void(const XOBRA_MessageFunction&)> post;
    // IIMRootDispatcher::OnCallControl (queued for the GUI's call manager).
    std::function<void(const Container&)> onCallControl;
    // IIMRootDispatcher::OnRequestResult (completes the GUI request).
    std::function<void(const Container&)> onRequestResult;

    // The dispatcher in the process-wide root-dispatcher slot, looked up at
    // each use (nothing happens while the slot is empty).
    static Host ProcessSlot();
    // A given dispatcher (not owned; it must outlive the proxy's use).
    static Host For(IGuiRootDispatcher* gui, IIMRootDispatcher* im);
  };

  explicit CCallEngineProxy(Host host = Host::ProcessSlot(), p2p::CallTimings timings = {});
  // The table first, then the engine.
  ~CCallEngineProxy() override;

  // --- ICallEngineProxy ---
  void OnGuiRequest(XOBRA_IIMContainer* container, const Container& request) override;
  void OnSignallingMessage(const std::shared_ptr<p2p::SignallingMessage>& message,
                           const std::shared_ptr<XOBRA_CCLContact>& contact) override;
  bool OnIncomingInvite(const std::shared_ptr<XOBRA_CCLContact>& contact, const p2p::InviteRecord& invite) override;
  void HangupAllCalls() override;

  // The request entry under its own name.
  void OnCallControlRequest(XOBRA_IIMContainer* container, const Container& request);
  p2p::CCallEngine& Engine() { return *engine_; }

  // Installs the proxy as the root dispatcher's default call part (the
  // program does it once at start; the object file does it when linked).
  static void RegisterAsDefaultPart();

 private:
  using Handler = void (CCallEngineProxy::*)(const Container& request, XOBRA_IIMContainer* container);
  void OnCallControl(const Container& request, XOBRA_IIMContainer* container);
  void OnDeviceChanged(const Container& request, XOBRA_IIMContainer* container);
  void OnVolume(const Container& request, XOBRA_IIMContainer* container);
  void OnHold(const Container& request, XOBRA_IIMContainer* container);
  // Answers the request: "gui_request_id", "call_control" and, on failure,
  // "operation_contact_error_type".
  void ReportResult(const Container& request, const std::u16string* errorText);

  Host host_;
  std::unique_ptr<p2p::CCallEngine> engine_;
  std::map<std::u16string, Handler> handlers_;
};

