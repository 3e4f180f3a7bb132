// The audio endpoint model the sound device is written against: an
// enumerator that lists the endpoints of one direction and finds the default
// endpoint of a role, a collection that hands out endpoints by index, and an
// endpoint that gives its id, its friendly name through a property store and
// its state, and activates an audio interface on itself.
//
// The model sits on the desktop's endpoint registry
// (platform/media/audio/endpoint_registry.h) and caches nothing: every list
// and every default lookup goes to the registry, and every request for an
// endpoint makes a new object. Each registry operation is asynchronous and is
// waited for here; activation must start on the UI thread, so the endpoint
// posts that step to the UI dispatcher held in voip::g_coreDispatcher and
// waits for it. None of these calls may be made on the UI thread: Activate
// called there fails at once with E_FAIL.
//
// Waits have no limit unless SetAudioEndpointWaitBound sets one (tests use 2
// s); a wait that runs out answers E_FAIL.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/com/com.h"
#include "platform/media/audio/endpoint_registry.h"
#include "platform/threading/sync.h"

namespace voe {

using platform::com::GUID;
using platform::com::HRESULT;
using platform::com::PROPERTYKEY;
using platform::com::PROPVARIANT;

enum EDataFlow : std::int32_t { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole : std::int32_t { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

inline constexpr std::uint32_t DEVICE_STATE_ACTIVE = 1;
inline constexpr std::uint32_t DEVICE_STATE_DISABLED = 2;
inline constexpr std::uint32_t DEVICE_STATEMASK_ALL = 0xF;
inline constexpr std::uint32_t STGM_READ = 0;

inline constexpr PROPERTYKEY PKEY_Device_FriendlyName{
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

inline constexpr GUID IID_IMMDevice{0xD666063F, 0x1587, 0x4E43, {0x81, 0xF1, 0xB9, 0x48, 0xE8, 0x07, 0x36, 0x3F}};
inline constexpr GUID IID_IPropertyStore{0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
inline constexpr GUID IID_IActivateAudioInterfaceCompletionHandler{
    0x41D949AB, 0x9862, 0x444A, {0x80, 0xF6, 0xC2, 0x61, 0x33, 0x4D, 0xA5, 0xEB}};

// The longest wait of the model, in milliseconds; platform::sync::kInfinite
// (the default) waits for good.
void SetAudioEndpointWaitBound(std::uint32_t milliseconds);
std::uint32_t AudioEndpointWaitBound();

class IPropertyStore : public virtual platform::com::Unknown {
 public:
  virtual HRESULT GetCount(std::uint32_t* count) = 0;
  virtual HRESULT GetAt(std::uint32_t index, PROPERTYKEY* key) = 0;
  virtual HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) = 0;
  virtual HRESULT SetValue(const PROPERTYKEY& key, const PROPVARIANT& value) = 0;
  virtual HRESULT Commit() = 0;
};

class IMMDevice : public virtual platform::com::Unknown {
 public:
  // On success *out holds the interface asked for by `iid` (cast it to
  // that interface's type) with one reference for the caller.
  virtual HRESULT Activate(const GUID& iid, std::uint32_t classContext, const PROPVARIANT* params, void** out) = 0;
  virtual HRESULT OpenPropertyStore(std::uint32_t access, IPropertyStore** store) = 0;
  // A zero-terminated UTF-16 id from CoTaskMemAlloc (free it with
  // CoTaskMemFree).
  virtual HRESULT GetId(char16_t** id) = 0;
  virtual HRESULT GetState(std::uint32_t* state) = 0;
};

class IMMDeviceCollection : public virtual platform::com::Unknown {
 public:
  virtual HRESULT GetCount(std::uint32_t* count) = 0;
  virtual HRESULT Item(std::uint32_t index, IMMDevice** device) = 0;
};

class IMMDeviceEnumerator : public virtual platform::com::Unknown {
 public:
  virtual HRESULT EnumAudioEndpoints(EDataFlow flow, std::uint32_t stateMask, IMMDeviceCollection** devices) = 0;
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) = 0;
};

class CMMDeviceEnumerator final : public IMMDeviceEnumerator {
 public:
  // Over the registry in use (platform::media::audio::GetEndpointRegistry).
  CMMDeviceEnumerator();
  explicit CMMDeviceEnumerator(std::shared_ptr<platform::media::audio::EndpointRegistry> registry);

  // Refuses every identifier, IUnknown included, and leaves *out alone.
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  HRESULT EnumAudioEndpoints(EDataFlow flow, std::uint32_t stateMask, IMMDeviceCollection** devices) override;
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override;

 private:
  std::shared_ptr<platform::media::audio::EndpointRegistry> registry_;
};

class CMMDeviceCollection final : public IMMDeviceCollection {
 public:
  CMMDeviceCollection(std::shared_ptr<const platform::media::audio::DeviceList> devices,
                      std::shared_ptr<platform::media::audio::EndpointRegistry> registry);

  // Refuses every identifier, IUnknown included, and leaves *out alone.
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  HRESULT GetCount(std::uint32_t* count) override;
  HRESULT Item(std::uint32_t index, IMMDevice** device) override;

 private:
  std::shared_ptr<const platform::media::audio::DeviceList> devices_;  // a snapshot
  std::shared_ptr<platform::media::audio::EndpointRegistry> registry_;
};

class CMMDevice final : public IMMDevice,
                        public IPropertyStore,
                        public platform::media::audio::IActivateAudioInterfaceCompletionHandler {
 public:
  CMMDevice(std::shared_ptr<const platform::media::audio::DeviceInformation> deviceInformation,
            std::shared_ptr<platform::media::audio::EndpointRegistry> registry);

  // IUnknown, IMarshal and IAgileObject (the object is usable on any
  // thread: the answer is the object itself), IMMDevice, IPropertyStore and
  // the completion handler; anything else E_NOINTERFACE with *out null.
  HRESULT QueryInterface(const GUID& iid, void** out) override;

  HRESULT Activate(const GUID& iid, std::uint32_t classContext, const PROPVARIANT* params, void** out) override;
  HRESULT OpenPropertyStore(std::uint32_t access, IPropertyStore** store) override;
  HRESULT GetId(char16_t** id) override;
  HRESULT GetState(std::uint32_t* state) override;

  HRESULT GetCount(std::uint32_t* count) override;
  HRESULT GetAt(std::uint32_t index, PROPERTYKEY* key) override;
  HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override;
  HRESULT SetValue(const PROPERTYKEY& key, const PROPVARIANT& value) override;
  HRESULT Commit() override;

  HRESULT ActivateCompleted(platform::media::audio::IActivateAudioInterfaceAsyncOperation* operation) override;

 private:
  std::shared_ptr<const platform::media::audio::DeviceInformation> deviceInformation_;
  std::shared_ptr<platform::media::audio::EndpointRegistry> registry_;
  std::shared_ptr<platform::sync::Event> activationDone_;  // manual reset
  std::mutex critSect_;                                      // held through Activate
};

}  // namespace voe
