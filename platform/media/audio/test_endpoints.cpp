/*
 * Answers listings, default lookups and activations from a script that a test sets beforehand.
 * Setters and lookups share lock_, and activations copy their scripted outcome under it, then go
 * on without it. Completions normally pass through Deliver, which queues them in held_ while
 * holding is on and otherwise hands them to the base class. The atomics count activations apart
 * from that lock.
 */
#include "platform/media/audio/test_endpoints.h"

#include <condition_variable>

#include "platform/core/exception.h"

namespace platform::media::audio {

namespace {
// Index into the two-element script arrays: 0 for render, 1 for every other kind.
int Slot(DeviceClass kind) { return kind == DeviceClass::AudioRender ? 0 : 1; }
}  // namespace

DeviceInformation MakeEndpoint(DeviceClass kind, std::string id, std::string name, bool enabled) {
  DeviceInformation d;
  d.kind = kind;
  d.id = std::move(id);
  d.name = std::move(name);
  d.isEnabled = enabled;
  d.formats.push_back(MakePcmFormat(48000, kind == DeviceClass::AudioRender ? 2 : 1, 16));
  return d;
}

ScriptedEndpointRegistry::ScriptedEndpointRegistry() = default;

// Completions capture this and touch inFlight_, so they are stopped while the members still exist.
ScriptedEndpointRegistry::~ScriptedEndpointRegistry() {
  StopCompletions();
  DropPending();
}

// The queues are swapped into locals declared outside the locked block, so their contents are
// destroyed after lock_ is released. A handler's destructor may call back into this registry, and
// lock_ is not recursive.
void ScriptedEndpointRegistry::DropPending() {
  std::deque<std::function<void()>> held;
  std::vector<com::ComPtr<com::Unknown>> never;
  {
    std::lock_guard<std::mutex> guard(lock_);
    held.swap(held_);
    never.swap(never_);
  }
}

void ScriptedEndpointRegistry::SetEndpoints(DeviceClass kind, DeviceList list) {
  std::lock_guard<std::mutex> guard(lock_);
  lists_[Slot(kind)] = std::move(list);
}

void ScriptedEndpointRegistry::SetDefault(DeviceClass kind, AudioDeviceRole role, std::string id) {
  std::lock_guard<std::mutex> guard(lock_);
  defaults_[Slot(kind)][static_cast<int>(role)] = std::move(id);
}

void ScriptedEndpointRegistry::FailListing(DeviceClass kind, bool fail) {
  std::lock_guard<std::mutex> guard(lock_);
  failListing_[Slot(kind)] = fail;
}

// Each iid has at most one entry: a second call replaces the first outcome.
void ScriptedEndpointRegistry::SetActivation(const GUID& iid, Activation how, HRESULT result) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& a : activations_) {
    if (a.first == iid) {
      a.second = {how, result};
      return;
    }
  }
  activations_.push_back({iid, {how, result}});
}

// Turning holding off does not run what is already queued; that takes ReleaseHeld.
void ScriptedEndpointRegistry::HoldCompletions(bool hold) {
  std::lock_guard<std::mutex> guard(lock_);
  hold_ = hold;
}

std::size_t ScriptedEndpointRegistry::HeldCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return held_.size();
}

void ScriptedEndpointRegistry::ReleaseHeld() {
  std::deque<std::function<void()>> held;
  {
    std::lock_guard<std::mutex> guard(lock_);
    held.swap(held_);
  }
  // Calls the base version directly, since this class's Deliver would queue the completions again
  // while hold_ is still on.
  for (auto& c : held) SnapshotRegistry::Deliver(std::move(c));
}

std::vector<std::pair<DeviceClass, AudioDeviceRole>> ScriptedEndpointRegistry::DefaultQueries() const {
  std::lock_guard<std::mutex> guard(lock_);
  return queries_;
}

DeviceList ScriptedEndpointRegistry::List(DeviceClass kind) {
  std::lock_guard<std::mutex> guard(lock_);
  if (failListing_[Slot(kind)]) throw FailureException("scripted listing failure");
  return lists_[Slot(kind)];
}

std::string ScriptedEndpointRegistry::DefaultId(DeviceClass kind, AudioDeviceRole role) {
  std::lock_guard<std::mutex> guard(lock_);
  // Recorded before the answer, so a lookup that finds no default counts too.
  queries_.push_back({kind, role});
  return defaults_[Slot(kind)][static_cast<int>(role)];
}

void ScriptedEndpointRegistry::Deliver(std::function<void()> completion) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (hold_) {
      held_.push_back(std::move(completion));
      return;
    }
  }
  SnapshotRegistry::Deliver(std::move(completion));
}

HRESULT ScriptedEndpointRegistry::ActivateAudioInterfaceAsync(
    const std::string& id, const GUID& iid, const com::PROPVARIANT* params,
    com::ComPtr<IActivateAudioInterfaceCompletionHandler> handler,
    com::ComPtr<IActivateAudioInterfaceAsyncOperation>* operation) {
  Activation how = Activation::kComplete;
  HRESULT failure = com::E_FAIL;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& a : activations_) {
      // An iid without an entry keeps the initial values and completes normally.
      if (a.first == iid) std::tie(how, failure) = a.second;
    }
  }
  // Comes before the argument checks and the counters, so such a call never shows in
  // ActivationsStarted.
  if (how == Activation::kFailAtOnce) return failure;
  if (!handler || operation == nullptr) return com::E_POINTER;
  if (Find(id) == nullptr) return com::MakeHresult(0x80070490);
  ++started_;
  const int now = ++inFlight_;
  int most = most_.load();
  // Raises most_ to now unless it is already as high. With now 3 and most 2 it stores 3; if
  // another thread stored 4 meanwhile, the failed exchange reloads most as 4 and the loop ends.
  while (now > most && !most_.compare_exchange_weak(most, now)) {
  }
  if (how == Activation::kNever) {
    --inFlight_;
    *operation = com::MakeCom<ActivationOperation>(failure, nullptr, iid);
    std::lock_guard<std::mutex> guard(lock_);
    never_.push_back(handler);  // the handler stays referenced, never called
    return com::S_OK;
  }
  com::ComPtr<com::Unknown> made;
  HRESULT result = failure;
  if (how != Activation::kFailLater) {
    // Looked up again because the endpoint may have gone since the first check; that failure is
    // reported through the operation.
    auto endpoint = Find(id);
    result = endpoint ? MakeInterface(*endpoint, iid, params, &made) : com::E_FAIL;
  }
  com::ComPtr<IActivateAudioInterfaceAsyncOperation> op = com::MakeCom<ActivationOperation>(result, made, iid);
  *operation = op;
  auto complete = [this, handler, op] {
    // Counted as finished before the handler runs, so an activation started inside the handler
    // does not overlap this one.
    --inFlight_;
    handler->ActivateCompleted(op.Get());
  };
  if (how == Activation::kCompleteFirst) {
    // Run on the completion thread and wait until it has run.
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto ran = std::make_shared<bool>(false);
    // Bypasses this class's Deliver, as a held completion would leave the wait below without an
    // end. The caller must not be on the completion thread itself.
    SnapshotRegistry::Deliver([complete, state, ran] {
      complete();
      std::lock_guard<std::mutex> guard(state->first);
      *ran = true;
      state->second.notify_all();
    });
    std::unique_lock<std::mutex> guard(state->first);
    state->second.wait(guard, [&] { return *ran; });
    return com::S_OK;
  }
  Deliver(std::move(complete));
  return com::S_OK;
}

}  // namespace platform::media::audio

namespace platform::media::audio {

HRESULT ScriptedEndpointRegistry::MakeAudioClient(const DeviceInformation& endpoint, const com::PROPVARIANT*,
                                                  com::ComPtr<com::Unknown>* client) {
  DeviceInformation silent = endpoint;
  // A scripted endpoint's file is cleared in the copy, so the stream has none whatever the list
  // says.
  silent.file.clear();
  *client = MakeFileAudioClient(pacer_.MakeStream(silent));
  return com::S_OK;
}

}  // namespace platform::media::audio
