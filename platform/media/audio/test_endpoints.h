// A scripted endpoint registry for tests: lists, defaults, disabled
// endpoints, failures, completions held back until released, and
// activations that fail at once, fail later, complete before the starting
// call returns, or never complete. It records the roles asked for and how
// many activations ran at once.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/media/audio/endpoint_registry.h"
#include "platform/media/audio/file_audio_client.h"

namespace platform::media::audio {

class ScriptedEndpointRegistry final : public SnapshotRegistry {
 public:
  enum class Activation {
    kComplete,        // completes later on the completion thread
    kCompleteFirst,   // completes before ActivateAudioInterfaceAsync returns
    kFailAtOnce,      // ActivateAudioInterfaceAsync answers the failure
    kFailLater,       // completes with the failure as the activation's result
    kNever,           // never completes
  };

  ScriptedEndpointRegistry();
  ~ScriptedEndpointRegistry() override;

  void SetEndpoints(DeviceClass kind, DeviceList list);
  void SetDefault(DeviceClass kind, AudioDeviceRole role, std::string id);
  // Listings of `kind` fail (the completion reports the failure).
  void FailListing(DeviceClass kind, bool fail);
  // How activations of `iid` go; `result` is the failure's code.
  void SetActivation(const GUID& iid, Activation how, HRESULT result = com::E_FAIL);

  // Completions wait until ReleaseHeld while holding is on.
  void HoldCompletions(bool hold);
  std::size_t HeldCount() const;
  void ReleaseHeld();
  // Drops held and never-completing activations without running them (their
  // handlers may hold this registry: tests call it when they end).
  void DropPending();

  // Roles asked of the default lookups, in order.
  std::vector<std::pair<DeviceClass, AudioDeviceRole>> DefaultQueries() const;
  int ActivationsStarted() const { return started_.load(); }
  // The most activations started and not yet completed at one time.
  int MostActivationsAtOnce() const { return most_.load(); }

  // Audio clients of the scripted endpoints have no file (silence in,
  // nothing out), paced by hand.
  ManualPacer& Pacer() { return pacer_; }

  HRESULT ActivateAudioInterfaceAsync(const std::string& id, const GUID& iid, const com::PROPVARIANT* params,
                                      com::ComPtr<IActivateAudioInterfaceCompletionHandler> handler,
                                      com::ComPtr<IActivateAudioInterfaceAsyncOperation>* operation) override;

 protected:
  DeviceList List(DeviceClass kind) override;
  std::string DefaultId(DeviceClass kind, AudioDeviceRole role) override;
  void Deliver(std::function<void()> completion) override;
  HRESULT MakeAudioClient(const DeviceInformation& endpoint, const com::PROPVARIANT* params,
                          com::ComPtr<com::Unknown>* client) override;

 private:
  mutable std::mutex lock_;
  DeviceList lists_[2];
  std::string defaults_[2][2];
  bool failListing_[2] = {false, false};
  std::vector<std::pair<GUID, std::pair<Activation, HRESULT>>> activations_;
  bool hold_ = false;
  std::deque<std::function<void()>> held_;
  std::vector<com::ComPtr<com::Unknown>> never_;  // kept until the registry goes
  std::vector<std::pair<DeviceClass, AudioDeviceRole>> queries_;
  std::atomic<int> started_{0};
  std::atomic<int> inFlight_{0};
  std::atomic<int> most_{0};
  ManualPacer pacer_;
};

// A record for scripted lists.
DeviceInformation MakeEndpoint(DeviceClass kind, std::string id, std::string name, bool enabled = true);

}  // namespace platform::media::audio
