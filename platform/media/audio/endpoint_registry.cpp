/*
 * Answers endpoint queries, activates interfaces on endpoints and holds the registry in use.
 * SnapshotRegistry does its lookups on the calling thread through the backend's List, and queues
 * only the callback on its CompletionThread. An activation's outcome travels in an
 * ActivationOperation that the handler reads. On teardown the completion thread must end while
 * everything its queued callbacks use still exists.
 */
#include "platform/media/audio/endpoint_registry.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "platform/core/exception.h"
#include "platform/media/audio/file_endpoints.h"
#include "platform/media/audio/pulse_endpoints.h"
#include "platform/storage/data_root.h"

namespace platform::media::audio {

using com::ComPtr;
using com::E_NOINTERFACE;
using com::E_POINTER;
using com::S_OK;

namespace {
constexpr HRESULT kElementNotFound = com::MakeHresult(0x80070490);
}  // namespace

// --- CompletionThread ---

CompletionThread::CompletionThread()
    : state_(std::make_shared<State>()), thread_([state = state_] { Loop(state); }) {}

CompletionThread::~CompletionThread() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    // Set under the lock so that the thread cannot miss it between testing its wait condition and
    // going to sleep.
    state_->stop = true;
  }
  state_->wake.notify_all();
  if (IsCurrent()) {
    // A thread cannot join itself. Once detached, Loop goes on with its own reference to State, so
    // the queue and lock outlive this object.
    thread_.detach();
  } else {
    thread_.join();
  }
}

void CompletionThread::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->queue.push_back(std::move(work));
  }
  // Notified after unlocking, so the woken thread does not run straight into a held mutex.
  state_->wake.notify_one();
}

bool CompletionThread::IsCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void CompletionThread::Loop(std::shared_ptr<State> state) {
  std::unique_lock<std::mutex> guard(state->lock);
  for (;;) {
    state->wake.wait(guard, [&] { return state->stop || !state->queue.empty(); });
    // The stop flag alone does not end the loop; work still queued runs first.
    if (state->queue.empty()) return;  // stopping and drained
    auto work = std::move(state->queue.front());
    state->queue.pop_front();
    // Unlocked while the work runs, so that a completion can post more work without deadlocking.
    guard.unlock();
    try {
      work();
    } catch (const std::bad_alloc&) {
      throw;  // memory is never short quietly
    } catch (...) {
      // A completion's failure stays with it.
    }
    work = nullptr;  // what it held goes outside the lock
    guard.lock();
  }
}

// --- ActivationOperation ---

ActivationOperation::ActivationOperation(HRESULT result, ComPtr<com::Unknown> activated, const GUID& iid)
    : result_(result), activated_(std::move(activated)), iid_(iid) {}

HRESULT ActivationOperation::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == com::IID_IUnknown) return com::HandOut<com::Unknown>(this, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

// S_OK here means only that the outcome was handed over. A failed activation shows in
// *activateResult, with a null interface beside it.
HRESULT ActivationOperation::GetActivateResult(HRESULT* activateResult, com::Unknown** activatedInterface) {
  if (activateResult == nullptr || activatedInterface == nullptr) return E_POINTER;
  *activateResult = result_;
  *activatedInterface = nullptr;
  if (com::Succeeded(result_) && activated_) {
    *activatedInterface = activated_.Get();
    // The caller gets a raw pointer that carries its own reference and has to release it.
    activated_->AddRef();
  }
  return S_OK;
}

// --- SnapshotRegistry ---

SnapshotRegistry::SnapshotRegistry() : completions_(std::make_unique<CompletionThread>()) {}

SnapshotRegistry::~SnapshotRegistry() { StopCompletions(); }

// Calling this twice is harmless: a derived destructor may come first, and the base destructor
// then finds nothing to stop.
void SnapshotRegistry::StopCompletions() { completions_.reset(); }

void SnapshotRegistry::Deliver(std::function<void()> completion) {
  // After StopCompletions a completion is dropped without being run.
  if (completions_) completions_->Post(std::move(completion));
}

std::string SnapshotRegistry::GetDefaultAudioRenderId(AudioDeviceRole role) {
  return DefaultId(DeviceClass::AudioRender, role);
}

std::string SnapshotRegistry::GetDefaultAudioCaptureId(AudioDeviceRole role) {
  return DefaultId(DeviceClass::AudioCapture, role);
}

void SnapshotRegistry::FindAllAsync(const std::string& selector, ListDone done) {
  DeviceClass kind;
  if (selector == kRenderSelector) {
    kind = DeviceClass::AudioRender;
  } else if (selector == kCaptureSelector) {
    kind = DeviceClass::AudioCapture;
  } else {
    // Thrown straight to the caller; `done` is not called for an unknown selector.
    throw InvalidArgumentException("unknown audio selector");
  }
  std::shared_ptr<const DeviceList> list;
  std::exception_ptr failure;
  try {
    // The snapshot is taken here, on the calling thread, so a slow backend holds up the caller. A
    // failure is kept and reaches `done` with a null list.
    list = std::make_shared<const DeviceList>(List(kind));
  } catch (const std::bad_alloc&) {
    throw;  // memory is never short quietly
  } catch (...) {
    failure = std::current_exception();
  }
  Deliver([done = std::move(done), list, failure] { done(list, failure); });
}

void SnapshotRegistry::CreateFromIdAsync(const std::string& id, RecordDone done) {
  std::shared_ptr<const DeviceInformation> record;
  std::exception_ptr failure;
  try {
    record = Find(id);
    // Thrown inside the try so that an unknown id reaches `done` as a failure, like a backend
    // error, and not as an exception from this call.
    if (!record) throw Exception(kElementNotFound, "no audio endpoint with this id");
  } catch (const std::bad_alloc&) {
    throw;  // memory is never short quietly
  } catch (...) {
    failure = std::current_exception();
  }
  Deliver([done = std::move(done), record, failure] { done(record, failure); });
}

std::shared_ptr<const DeviceInformation> SnapshotRegistry::Find(const std::string& id) {
  // Render endpoints are searched first, so an id present in both kinds resolves to the render
  // one. Each search takes a fresh listing from the backend.
  for (DeviceClass kind : {DeviceClass::AudioRender, DeviceClass::AudioCapture}) {
    for (DeviceInformation& d : List(kind)) {
      if (d.id == id) return std::make_shared<const DeviceInformation>(std::move(d));
    }
  }
  return nullptr;
}

HRESULT SnapshotRegistry::MakeAudioClient(const DeviceInformation&, const com::PROPVARIANT*, ComPtr<com::Unknown>*) {
  return E_NOINTERFACE;
}

HRESULT SnapshotRegistry::MakeInterface(const DeviceInformation& endpoint, const GUID& iid,
                                        const com::PROPVARIANT* params, ComPtr<com::Unknown>* made) {
  // Tested before the identifier, so a disabled endpoint gives this result even for an interface
  // that is not supported.
  if (!endpoint.isEnabled) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (iid == IID_IAudioEndpointVolume) {
    std::shared_ptr<EndpointLevel> level;
    {
      std::lock_guard<std::mutex> guard(levelsLock_);
      // The first activation for an id creates its level and later ones reuse it, so a mute set
      // through one volume object shows in the next.
      auto& slot = levels_[endpoint.id];
      if (!slot) slot = std::make_shared<EndpointLevel>();
      level = slot;
    }
    // Stereo is assumed when the endpoint lists no formats.
    const std::uint32_t channels = endpoint.formats.empty() ? 2 : endpoint.formats.front().channels;
    *made = com::MakeCom<SoftwareEndpointVolume>(std::move(level), channels);
    return S_OK;
  }
  if (iid == IID_IAudioClient) return MakeAudioClient(endpoint, params, made);
  return E_NOINTERFACE;
}

HRESULT SnapshotRegistry::ActivateAudioInterfaceAsync(const std::string& id, const GUID& iid,
                                                      const com::PROPVARIANT* params,
                                                      ComPtr<IActivateAudioInterfaceCompletionHandler> handler,
                                                      ComPtr<IActivateAudioInterfaceAsyncOperation>* operation) {
  if (!handler || operation == nullptr) return E_POINTER;
  std::shared_ptr<const DeviceInformation> endpoint;
  try {
    endpoint = Find(id);
  } catch (const std::bad_alloc&) {
    throw;  // memory is never short quietly
  } catch (...) {
    // A backend failure during the lookup is reduced to E_FAIL, and the handler is not called.
    return com::E_FAIL;
  }
  if (!endpoint) return kElementNotFound;
  ComPtr<com::Unknown> made;
  // A failure from here on is not returned to the caller: the call still answers S_OK, and the
  // handler finds `hr` through GetActivateResult.
  const HRESULT hr = MakeInterface(*endpoint, iid, params, &made);
  ComPtr<IActivateAudioInterfaceAsyncOperation> op = com::MakeCom<ActivationOperation>(hr, made, iid);
  *operation = op;
  // The captured references keep the handler and operation alive until the callback has run. The
  // caller's pointer is filled in first, since the handler may run before this call returns.
  Deliver([handler, op] { handler->ActivateCompleted(op.Get()); });
  return S_OK;
}

// --- The registry in use ---

namespace {

class EmptyRegistry final : public SnapshotRegistry {
 public:
  ~EmptyRegistry() override { StopCompletions(); }

 protected:
  // An empty list is a successful answer, so a listing completes without error while a lookup by
  // id ends as not found.
  DeviceList List(DeviceClass) override { return {}; }
  std::string DefaultId(DeviceClass, AudioDeviceRole) override { return {}; }
};

std::mutex g_registryLock;
std::shared_ptr<EndpointRegistry> g_registry;

std::shared_ptr<EndpointRegistry> PickRegistry() {
  try {
    const std::filesystem::path file = storage::DataRoot() / kAudioEndpointsFileName;
    std::error_code ec;
    // With the error code overload, a file that cannot be checked counts as absent. An exception
    // from building the file registry, other than bad_alloc, also falls through to the sound
    // server.
    if (std::filesystem::exists(file, ec)) return std::make_shared<FileEndpointRegistry>(file);
  } catch (const std::bad_alloc&) {
    throw;  // memory is never short quietly
  } catch (...) {
    // No usable data root: no file-backed endpoints.
  }
  if (auto pulse = PulseEndpointRegistry::Connect()) return pulse;
  return MakeEmptyEndpointRegistry();
}

}  // namespace

std::shared_ptr<EndpointRegistry> MakeEmptyEndpointRegistry() { return std::make_shared<EmptyRegistry>(); }

std::shared_ptr<EndpointRegistry> GetEndpointRegistry() {
  // Held while picking, so that concurrent first callers share one registry. PickRegistry must
  // therefore not call back into this function, as the mutex is not recursive.
  std::lock_guard<std::mutex> guard(g_registryLock);
  if (!g_registry) g_registry = PickRegistry();
  return g_registry;
}

void SetEndpointRegistry(std::shared_ptr<EndpointRegistry> registry) {
  std::shared_ptr<EndpointRegistry> old;
  {
    std::lock_guard<std::mutex> guard(g_registryLock);
    // A completion still running in the old registry may call GetEndpointRegistry; joining its
    // thread under this lock would deadlock. Callers that hold the old registry keep it alive
    // until they let go.
    old = std::exchange(g_registry, std::move(registry));
  }
  // `old` is released outside the lock (its completion thread joins).
}

}  // namespace platform::media::audio
