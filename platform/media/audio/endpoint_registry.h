// The desktop's audio endpoints: capture and render endpoints with their id,
// display name, enabled flag and formats, the default endpoint per role, and
// the asynchronous activation of an audio interface on an endpoint.
//
// Every list and lookup is asynchronous: the call starts the work and the
// completion runs once, later, on the registry's own completion thread
// (never on the caller's). Activation answers a synchronous result and, when
// that succeeded, calls the completion handler exactly once on the
// completion thread; the handler then reads the activated interface from the
// operation.
//
// Backends: the desktop's sound server through libpulse (sources and sinks,
// monitors left out), endpoints backed by WAV files listed in
// `audio-endpoints.json` under the data root, and a scripted backend for
// tests (test_endpoints.h). GetEndpointRegistry picks one at first use.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/media/audio/audio_client.h"

namespace platform::media::audio {

enum class DeviceClass { AudioRender, AudioCapture };
enum class AudioDeviceRole : std::int32_t { Default = 0, Communications = 1 };

// A device record (the part the endpoint model reads).
struct DeviceInformation {
  std::string id;    // UTF-8
  std::string name;  // UTF-8 display name
  bool isEnabled = true;
  DeviceClass kind = DeviceClass::AudioRender;
  std::vector<WaveFormat> formats;  // the first one is the endpoint's mix format
  std::string file;                 // file-backed endpoints: the WAV file
};
using DeviceList = std::vector<DeviceInformation>;

// The activation, as the completion handler sees it.
class IActivateAudioInterfaceAsyncOperation : public virtual com::Unknown {
 public:
  // The activation's own result and, on success, the activated interface
  // (asked for by the activation's identifier) with one reference for the
  // caller.
  virtual HRESULT GetActivateResult(HRESULT* activateResult, com::Unknown** activatedInterface) = 0;
};

class IActivateAudioInterfaceCompletionHandler : public virtual com::Unknown {
 public:
  virtual HRESULT ActivateCompleted(IActivateAudioInterfaceAsyncOperation* operation) = 0;
};

// A runner of completions on one thread of its own, in order.
class CompletionThread {
 public:
  CompletionThread();
  // Runs what is queued, then joins; from a completion itself (whose
  // references were the owner's last) the thread finishes on its own.
  ~CompletionThread();
  void Post(std::function<void()> work);
  bool IsCurrent() const;

 private:
  struct State {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stop = false;
  };
  static void Loop(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

class EndpointRegistry {
 public:
  using ListDone = std::function<void(std::shared_ptr<const DeviceList>, std::exception_ptr)>;
  using RecordDone = std::function<void(std::shared_ptr<const DeviceInformation>, std::exception_ptr)>;

  virtual ~EndpointRegistry() = default;

  // Selector texts for FindAllAsync. A failure throws platform::Exception.
  virtual std::string GetAudioRenderSelector() = 0;
  virtual std::string GetAudioCaptureSelector() = 0;
  // The default endpoint's id for a role; empty when there is none. A
  // failure throws.
  virtual std::string GetDefaultAudioRenderId(AudioDeviceRole role) = 0;
  virtual std::string GetDefaultAudioCaptureId(AudioDeviceRole role) = 0;
  // Starts a listing or a lookup; `done` runs once on the completion thread
  // with the result (null when there is none) or the failure. A listing or a
  // lookup that cannot start throws.
  virtual void FindAllAsync(const std::string& selector, ListDone done) = 0;
  virtual void CreateFromIdAsync(const std::string& id, RecordDone done) = 0;
  // Starts activating `iid` on the endpoint `id`: a failure at once is the
  // answer (no completion follows); on success `*operation` is the started
  // operation and `handler` is called once later, on the completion thread.
  virtual HRESULT ActivateAudioInterfaceAsync(const std::string& id, const GUID& iid, const com::PROPVARIANT* params,
                                              com::ComPtr<IActivateAudioInterfaceCompletionHandler> handler,
                                              com::ComPtr<IActivateAudioInterfaceAsyncOperation>* operation) = 0;
};

// The common part of the backends: listings come from a synchronous snapshot
// of the backend and are delivered on the completion thread; activation
// makes the endpoint volume itself and asks the backend for audio clients.
class SnapshotRegistry : public EndpointRegistry {
 public:
  SnapshotRegistry();
  ~SnapshotRegistry() override;

  static constexpr const char* kRenderSelector = "audio:render";
  static constexpr const char* kCaptureSelector = "audio:capture";

  std::string GetAudioRenderSelector() override { return kRenderSelector; }
  std::string GetAudioCaptureSelector() override { return kCaptureSelector; }
  std::string GetDefaultAudioRenderId(AudioDeviceRole role) override;
  std::string GetDefaultAudioCaptureId(AudioDeviceRole role) override;
  void FindAllAsync(const std::string& selector, ListDone done) override;
  void CreateFromIdAsync(const std::string& id, RecordDone done) override;
  HRESULT ActivateAudioInterfaceAsync(const std::string& id, const GUID& iid, const com::PROPVARIANT* params,
                                      com::ComPtr<IActivateAudioInterfaceCompletionHandler> handler,
                                      com::ComPtr<IActivateAudioInterfaceAsyncOperation>* operation) override;

 protected:
  // The backend's current endpoints of one kind (may throw).
  virtual DeviceList List(DeviceClass kind) = 0;
  // The backend's default endpoint id (empty: none; may throw).
  virtual std::string DefaultId(DeviceClass kind, AudioDeviceRole role) = 0;
  // Makes an audio client for the endpoint; the default answers
  // E_NOINTERFACE (no streaming on this backend).
  virtual HRESULT MakeAudioClient(const DeviceInformation& endpoint, const com::PROPVARIANT* params,
                                  com::ComPtr<com::Unknown>* client);
  // Runs a completion: posts it to the completion thread. A test backend
  // may hold it back.
  virtual void Deliver(std::function<void()> completion);
  // Ends the completion thread (backends whose Deliver uses their own
  // members call it first in their destructor).
  void StopCompletions();

  // The endpoint with this id among both kinds, or null.
  std::shared_ptr<const DeviceInformation> Find(const std::string& id);
  // Makes the activated object; the activation's result.
  HRESULT MakeInterface(const DeviceInformation& endpoint, const GUID& iid, const com::PROPVARIANT* params,
                        com::ComPtr<com::Unknown>* made);

 private:
  std::mutex levelsLock_;
  std::map<std::string, std::shared_ptr<EndpointLevel>> levels_;
  std::unique_ptr<CompletionThread> completions_;
};

// The finished activation handed to the completion handler.
class ActivationOperation final : public IActivateAudioInterfaceAsyncOperation {
 public:
  ActivationOperation(HRESULT result, com::ComPtr<com::Unknown> activated, const GUID& iid);
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  HRESULT GetActivateResult(HRESULT* activateResult, com::Unknown** activatedInterface) override;

 private:
  HRESULT result_;
  com::ComPtr<com::Unknown> activated_;
  GUID iid_;
};

// The registry in use. The first call picks one: WAV-file endpoints when
// `audio-endpoints.json` exists under the data root, else the sound server
// when libpulse reaches one (no server is started), else an empty registry.
std::shared_ptr<EndpointRegistry> GetEndpointRegistry();
// Replaces the registry in use (null: pick again at the next use).
void SetEndpointRegistry(std::shared_ptr<EndpointRegistry> registry);

// A registry with no endpoints.
std::shared_ptr<EndpointRegistry> MakeEmptyEndpointRegistry();

}  // namespace platform::media::audio
