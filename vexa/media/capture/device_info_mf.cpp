/*
 * Answers which cameras exist and which preview modes a camera has. Device questions go through
 * Enumerate, which turns the platform's asynchronous search into a blocking wait and keeps
 * nothing. Mode questions open the camera and cache its list under its id until a different camera
 * is asked about. Listings hold apiLock_ shared and rebuilds hold it exclusively, so a slow camera
 * open holds up the other calls.
 */
#include "vexa/media/capture/device_info_mf.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/media/devices/device_information.h"
#include "vexa/media/capture/video_capture_mf.h"

namespace webrtc::videocapturemodule {

namespace {

namespace devices = platform::media::devices;

// Names are tested for "BACK" within this many characters.
constexpr std::size_t kNameTestLength = 1023;

// The lengths are compared first, so a prefix does not match. The casts matter because toupper is
// undefined for negative char values.
bool EqualNoCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The whole string and its terminator into `out`, or false when it does not fit.
bool CopyOut(const std::string& text, char* out, std::uint32_t outLength) {
  // Text of 13 characters needs outLength 14; with less, nothing is written, not even a cut-off
  // copy.
  if (text.size() + 1 > outLength) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// The cameras of the platform's listing, or none when it did not complete
// (within the capture wait bound).
std::optional<std::vector<platform::Ref<devices::DeviceInformation>>> ListCameras() {
  struct Shared {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    platform::Ref<devices::DeviceInformationCollection> collection;
  };
  // Owned jointly with the completion handler, which may still run after the wait has run out and
  // this function has returned.
  auto shared = std::make_shared<Shared>();
  try {
    auto operation = devices::DeviceInformation::FindAllAsync(devices::DeviceClass::VideoCapture);
    operation->Completed([shared](const platform::Ref<devices::DeviceListOperation>& op, platform::AsyncStatus status) {
      platform::Ref<devices::DeviceInformationCollection> collection;
      // The waiter is released however this ends, an allocation failure
      // passing through included.
      struct Release {
        const std::shared_ptr<Shared>& shared;
        platform::Ref<devices::DeviceInformationCollection>& collection;
        ~Release() {
          // The result and the flag change under the lock the waiter tests them with, so it cannot
          // see done without the collection or miss the wakeup.
          std::lock_guard g(shared->lock);
          shared->collection = std::move(collection);
          shared->done = true;
          shared->cv.notify_all();
        }
      } release{shared, collection};
      if (status == platform::AsyncStatus::Completed) {
        try {
          collection = op->GetResults();
        } catch (const std::bad_alloc&) {
          throw;
        } catch (...) {
          collection = nullptr;  // a failed listing: no cameras
        }
      }
    });
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
  std::unique_lock g(shared->lock);
  const auto bound = CaptureWaitBound();
  if (bound) {
    // The predicate also covers a completion that came before the wait began, as well as spurious
    // wakeups.
    if (!shared->cv.wait_for(g, *bound, [&] { return shared->done; })) return std::nullopt;
  } else {
    shared->cv.wait(g, [&] { return shared->done; });
  }
  // A null collection is a failed listing, unlike an empty one: Enumerate answers -1 for the first
  // and 0 for the second.
  if (!shared->collection) return std::nullopt;
  std::vector<platform::Ref<devices::DeviceInformation>> cameras;
  for (std::uint32_t i = 0; i < shared->collection->Size(); ++i) cameras.push_back(shared->collection->GetAt(i));
  return cameras;
}

}  // namespace

// ---- CaptureDeviceInfoImpl ----

bool CaptureDeviceInfoImpl::MatchesLastLocked(const char* deviceUniqueId) const {
  return lastUsedDeviceName_ && EqualNoCase(*lastUsedDeviceName_, deviceUniqueId);
}

// The old name goes before the build and the new one is set only after it succeeds. A build that
// fails or throws therefore leaves no name to match, and the next question tries again.
std::int32_t CaptureDeviceInfoImpl::UpdateCapabilityMap(const char* deviceUniqueId) {
  capabilities_.clear();
  lastUsedDeviceName_.reset();
  if (CreateCapabilityMap(deviceUniqueId, capabilities_) != 0) {
    capabilities_.clear();
    return -1;
  }
  lastUsedDeviceName_ = std::string(deviceUniqueId);
  return 0;
}

std::int32_t CaptureDeviceInfoImpl::NumberOfCapabilities(const char* deviceUniqueId) {
  if (deviceUniqueId == nullptr) return -1;
  {
    std::shared_lock read(apiLock_);
    if (MatchesLastLocked(deviceUniqueId)) return static_cast<std::int32_t>(capabilities_.size());
  }
  std::unique_lock write(apiLock_);
  // Tested again because another thread may have built this camera's list between the release of
  // the shared lock and this hold.
  if (MatchesLastLocked(deviceUniqueId)) return static_cast<std::int32_t>(capabilities_.size());
  if (UpdateCapabilityMap(deviceUniqueId) != 0) return -1;
  return static_cast<std::int32_t>(capabilities_.size());
}

std::int32_t CaptureDeviceInfoImpl::GetCapability(const char* deviceUniqueId, std::uint32_t index,
                                                  VideoCaptureCapability& capability) {
  if (deviceUniqueId == nullptr) return -1;
  // Rebuilt and read under one exclusive hold, so another camera's rebuild
  // cannot slip in between.
  std::unique_lock write(apiLock_);
  if (!MatchesLastLocked(deviceUniqueId) && UpdateCapabilityMap(deviceUniqueId) != 0) return -1;
  // On every -1 the caller's record is left as it was.
  if (index >= capabilities_.size()) return -1;
  const VideoCaptureCapability& record = capabilities_[index];
  capability.width = record.width;
  capability.height = record.height;
  capability.maxFPS = record.maxFPS;
  capability.rawType = record.rawType;
  capability.rotation = record.rotation;
  return 0;
}

// ---- DeviceInfoMF ----

std::int32_t DeviceInfoMF::Enumerate(std::uint32_t index, char* name, std::uint32_t nameLength, char* uniqueId,
                                     std::uint32_t uniqueIdLength) {
  auto cameras = ListCameras();
  if (!cameras) return -1;
  const auto count = static_cast<std::int32_t>(cameras->size());
  // An index past the end still yields the count and leaves the buffers alone; GetDeviceName turns
  // that into -1.
  if (index >= cameras->size()) return count;
  const auto& camera = (*cameras)[index];
  std::int32_t result = count;
  if (name != nullptr && nameLength != 0) {
    std::string text = camera->Name().ToUtf8();
    const auto& enclosure = camera->EnclosureLocation();
    if (enclosure && enclosure->Panel() == devices::Panel::Back) {
      std::string upper = text.substr(0, kNameTestLength);
      std::transform(upper.begin(), upper.end(), upper.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      // A rear camera named "Camera" becomes "Camera (Back)", which needs a 14-byte buffer; "Back
      // Camera" stays as it is.
      if (upper.find("BACK") == std::string::npos) text += " (Back)";
    }
    // The id is still tried after a name that does not fit, so uniqueId may be filled although the
    // result is -1.
    if (!CopyOut(text, name, nameLength)) result = -1;
  }
  if (uniqueId != nullptr && uniqueIdLength != 0) {
    if (!CopyOut(camera->Id().ToUtf8(), uniqueId, uniqueIdLength)) result = -1;
  }
  return result;
}

std::int32_t DeviceInfoMF::NumberOfDevices() {
  std::shared_lock read(apiLock_);
  // Null buffers skip the copying, so only the count, or -1 for a failed listing, comes back.
  return Enumerate(0, nullptr, 0, nullptr, 0);
}

std::int32_t DeviceInfoMF::GetDeviceName(std::uint32_t index, char* name, std::uint32_t nameLength, char* uniqueId,
                                         std::uint32_t uniqueIdLength) {
  std::shared_lock read(apiLock_);
  const std::int32_t result = Enumerate(index, name, nameLength, uniqueId, uniqueIdLength);
  // Success means the count exceeds the index: with 2 cameras, index 1 gives 0 and index 2 gives
  // -1. The comparison is made in 64 bits because against an unsigned index a result of -1 would
  // become a huge number.
  return result > static_cast<std::int64_t>(index) ? 0 : -1;
}

std::int32_t DeviceInfoMF::CreateCapabilityMap(const char* deviceUniqueId,
                                               std::vector<VideoCaptureCapability>& capabilities) {
  auto capture = VideoCaptureMF::OpenCaptureDevice(deviceUniqueId);
  if (!capture) return -1;
  // Counted once the camera has opened, so failed opens do not show.
  builds_.fetch_add(1);
  for (const auto& mode : capture->GetAvailablePreviewModes()) {
    VideoCaptureCapability record;
    record.width = static_cast<std::int32_t>(mode.width);
    record.height = static_cast<std::int32_t>(mode.height);
    // Whole-number division rounds down: 30000/1001 gives 29. A zero denominator is taken as 30
    // frames a second.
    record.maxFPS = static_cast<std::int32_t>(mode.rateDenominator == 0 ? 30 : mode.rateNumerator / mode.rateDenominator);
    record.rawType = RawTypeForSubtype(mode.subtype);
    record.rotation = 0;
    // Modes whose subtype has no table row are dropped, so an index into this list may differ from
    // the index among the camera's own modes. If all are dropped, the empty list still counts as
    // built.
    if (record.rawType == kVideoUnknown) continue;
    capabilities.push_back(record);
  }
  return 0;
}

}  // namespace webrtc::videocapturemodule
