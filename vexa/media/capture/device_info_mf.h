// The camera list of the call library: the cameras of the platform's device
// enumeration, asked afresh on every question, and the preview modes of the
// last camera asked about.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "vexa/media/capture/capture_capability.h"
#include "vexa/media/video/capture_module.h"

namespace webrtc::videocapturemodule {

// Caches the capability list of one camera at a time and leaves building it to the derived class
// through CreateCapabilityMap. Asking in turn about two cameras rebuilds the list at each change.
class CaptureDeviceInfoImpl : public voip::CaptureDeviceInfo {
 public:
  explicit CaptureDeviceInfoImpl(std::int32_t id) : id_(id) {}
  ~CaptureDeviceInfoImpl() override = default;

  // Not offered by this list: -1.
  std::int32_t DisplayCaptureSettingsDialogBox() { return -1; }
  std::int32_t GetBestMatchedCapability() { return -1; }
  std::int32_t GetOrientation() { return -1; }

  std::int32_t Init() { return 0; }
  // Appends the camera's modes to an empty vector and returns 0, or another value on failure,
  // after which whatever was appended is discarded. Called with apiLock_ held exclusively, so an
  // implementation must not take that lock.
  virtual std::int32_t CreateCapabilityMap(const char* deviceUniqueId,
                                           std::vector<VideoCaptureCapability>& capabilities) = 0;
  std::int32_t NumberOfCapabilities(const char* deviceUniqueId);
  std::int32_t GetCapability(const char* deviceUniqueId, std::uint32_t index, VideoCaptureCapability& capability);
  // Takes no lock itself; the caller must hold apiLock_ exclusively.
  std::int32_t UpdateCapabilityMap(const char* deviceUniqueId);

 protected:
  const std::int32_t id_;
  std::shared_mutex apiLock_;

 private:
  // Needs apiLock_ held, shared or exclusive; ids are compared without regard to case.
  bool MatchesLastLocked(const char* deviceUniqueId) const;

  std::vector<VideoCaptureCapability> capabilities_;
  // Empty when no valid list is cached; otherwise the id that capabilities_ belongs to.
  std::optional<std::string> lastUsedDeviceName_;
};

class DeviceInfoMF final : public CaptureDeviceInfoImpl {
 public:
  explicit DeviceInfoMF(std::int32_t id) : CaptureDeviceInfoImpl(id) {}

  std::int32_t NumberOfDevices() override;
  std::int32_t GetDeviceName(std::uint32_t index, char* name, std::uint32_t nameLength, char* uniqueId,
                             std::uint32_t uniqueIdLength) override;
  std::int32_t CreateCapabilityMap(const char* deviceUniqueId,
                                   std::vector<VideoCaptureCapability>& capabilities) override;

  // Capability lists built, for tests.
  std::uint32_t CapabilityBuilds() const { return builds_.load(); }

 private:
  std::int32_t Enumerate(std::uint32_t index, char* name, std::uint32_t nameLength, char* uniqueId,
                         std::uint32_t uniqueIdLength);
  // Atomic because CapabilityBuilds reads it without apiLock_.
  std::atomic<std::uint32_t> builds_{0};
};

}  // namespace webrtc::videocapturemodule
