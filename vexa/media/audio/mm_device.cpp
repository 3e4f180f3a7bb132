/*
 * Turns the platform's asynchronous audio endpoint registry into blocking device interfaces. The
 * enumerator starts a lookup, waits for its completion and wraps the answer in a collection or a
 * device, both of which carry the registry onward. Activation takes a longer path: a step is
 * posted to the UI dispatcher, ActivateCompleted wakes that step, the step wakes the caller, and
 * the caller then fetches the interface. The waits share one process-wide bound, infinite until
 * changed, and what they share with completions is reference-counted so that it outlives a caller
 * that stopped waiting.
 */
#include "vexa/media/audio/mm_device.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/core/string.h"
#include "platform/ui/core_dispatcher.h"
#include "vexa/system/dispatcher_holders.h"

namespace voe {

namespace audio = platform::media::audio;
using platform::com::ComPtr;
using platform::com::E_FAIL;
using platform::com::E_NOINTERFACE;
using platform::com::E_OUTOFMEMORY;
using platform::com::E_POINTER;
using platform::com::S_OK;
using platform::sync::Event;

namespace {

// Atomic because the setter and the waits may run on different threads. A wait reads it once as it
// starts, so a change does not shorten a wait in progress.
std::atomic<std::uint32_t> g_waitBound{platform::sync::kInfinite};

// What a wait for the registry shares with the completion: the caller may
// stop waiting (a bound ran out) while the completion still runs.
template <class T>
struct Pending {
  // Guards `result`, which a late completion may write while the caller is leaving.
  std::mutex lock;
  ComPtr<T> result;
  std::shared_ptr<Event> done = Event::Create(true, false);
};

template <class T>
bool WaitFor(const Pending<T>& pending) {
  // A timeout and a failed wait both come out as false.
  return platform::sync::Wait(pending.done, g_waitBound.load()) == platform::sync::kWaitObject0;
}

// The UI dispatcher the audio code posts to, or null.
platform::Ref<platform::ui::CoreDispatcher> UiDispatcher() {
  // The holder stores a general object; the cast gives null when it is empty or holds another
  // type.
  platform::Ref<platform::Object> held = voip::g_coreDispatcher.Get();
  return platform::Ref<platform::ui::CoreDispatcher>(dynamic_cast<platform::ui::CoreDispatcher*>(held.get()));
}

// Waits for a platform operation: `start` starts it with a completion that
// makes the model object from the value (`make`) and sets the event after
// its own catch-all. Null when the operation failed, could not start, gave
// no value, or the wait ran out.
template <class T, class Value, class Start, class Make>
ComPtr<T> WaitForOperation(Start start, Make make) {
  // The completion captures its own shared pointer, so this state lasts until both sides are done
  // with it.
  auto pending = std::make_shared<Pending<T>>();
  try {
    start([pending, make](std::shared_ptr<const Value> value, std::exception_ptr failure) {
      try {
        if (!failure && value) {
          ComPtr<T> made = make(std::move(value));
          // The object is made before the lock is taken, so the lock covers only the hand-over.
          std::lock_guard<std::mutex> guard(pending->lock);
          pending->result = std::move(made);
        }
      } catch (const std::bad_alloc&) {
        throw;  // memory is never short quietly
      } catch (...) {
      }
      // Reached after a failure or a missing value too, so the caller wakes with a null result
      // instead of waiting out the bound.
      pending->done->Set();
    });
    // A result that arrives after this return stays in `pending` and is released with its last
    // owner.
    if (!WaitFor(*pending)) return nullptr;
  } catch (const std::bad_alloc&) {
    throw;  // memory is never short quietly
  } catch (...) {
    // The operation did not start: nothing to wait for.
  }
  std::lock_guard<std::mutex> guard(pending->lock);
  return std::move(pending->result);
}

}  // namespace

void SetAudioEndpointWaitBound(std::uint32_t milliseconds) { g_waitBound.store(milliseconds); }
std::uint32_t AudioEndpointWaitBound() { return g_waitBound.load(); }

// --- CMMDeviceEnumerator ---

CMMDeviceEnumerator::CMMDeviceEnumerator() : CMMDeviceEnumerator(audio::GetEndpointRegistry()) {}

CMMDeviceEnumerator::CMMDeviceEnumerator(std::shared_ptr<audio::EndpointRegistry> registry)
    : registry_(std::move(registry)) {}

// No identifier is supported here; the enumerator is used through its own methods only.
HRESULT CMMDeviceEnumerator::QueryInterface(const GUID&, void**) { return E_NOINTERFACE; }

// Lists the endpoints of one direction and blocks until the registry answers. The unnamed
// argument, where a state mask would go, is ignored, so the list is not filtered by it.
HRESULT CMMDeviceEnumerator::EnumAudioEndpoints(EDataFlow flow, std::uint32_t, IMMDeviceCollection** devices) {
  if (devices == nullptr) return E_POINTER;
  std::string selector;
  try {
    // eCapture and eAll both list capture endpoints.
    selector = flow == eRender ? registry_->GetAudioRenderSelector() : registry_->GetAudioCaptureSelector();
  } catch (const std::bad_alloc&) {
    throw;  // memory is never short quietly
  } catch (...) {
    return E_FAIL;
  }
  // The completion captures this copy rather than the enumerator, so it can finish after the
  // enumerator is gone.
  auto registry = registry_;
  ComPtr<CMMDeviceCollection> list = WaitForOperation<CMMDeviceCollection, audio::DeviceList>(
      [&](audio::EndpointRegistry::ListDone done) { registry->FindAllAsync(selector, std::move(done)); },
      [registry](std::shared_ptr<const audio::DeviceList> devices) {
        return platform::com::MakeCom<CMMDeviceCollection>(std::move(devices), registry);
      });
  // A failed lookup, a failed start and a timeout all arrive here as null. A list with no devices
  // is still a collection, with a count of 0.
  if (!list) return E_FAIL;
  *devices = list.Detach();
  return S_OK;
}

// Finds the default id first, then waits for its record. Roles other than eCommunications use the
// platform's Default role, and flows other than eRender are looked up as capture.
HRESULT CMMDeviceEnumerator::GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) {
  if (device == nullptr) return E_POINTER;
  const auto platformRole =
      role == eCommunications ? audio::AudioDeviceRole::Communications : audio::AudioDeviceRole::Default;
  std::string id;
  try {
    id = flow == eRender ? registry_->GetDefaultAudioRenderId(platformRole)
                         : registry_->GetDefaultAudioCaptureId(platformRole);
  } catch (const std::bad_alloc&) {
    throw;  // memory is never short quietly
  } catch (...) {
    return E_FAIL;
  }
  if (id.empty()) return E_FAIL;  // no endpoint of that direction: no wait
  auto registry = registry_;
  ComPtr<CMMDevice> made = WaitForOperation<CMMDevice, audio::DeviceInformation>(
      [&](audio::EndpointRegistry::RecordDone done) { registry->CreateFromIdAsync(id, std::move(done)); },
      [registry](std::shared_ptr<const audio::DeviceInformation> record) {
        return platform::com::MakeCom<CMMDevice>(std::move(record), registry);
      });
  if (!made) return E_FAIL;
  // Converting to the interface pointer takes a second reference. Dropping `made` leaves one,
  // which Detach passes to the caller.
  ComPtr<IMMDevice> out = made;  // the caller's reference
  made.Reset();                  // the local one goes
  *device = out.Detach();
  return S_OK;
}

// --- CMMDeviceCollection ---

CMMDeviceCollection::CMMDeviceCollection(std::shared_ptr<const audio::DeviceList> devices,
                                         std::shared_ptr<audio::EndpointRegistry> registry)
    : devices_(std::move(devices)), registry_(std::move(registry)) {}

HRESULT CMMDeviceCollection::QueryInterface(const GUID&, void**) { return E_NOINTERFACE; }

HRESULT CMMDeviceCollection::GetCount(std::uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<std::uint32_t>(devices_->size());
  return S_OK;
}

HRESULT CMMDeviceCollection::Item(std::uint32_t index, IMMDevice** device) {
  if (device == nullptr) return E_POINTER;
  // Valid indexes stop one short of the size: with 3 devices, 2 is the last and 3 gives E_FAIL.
  if (index >= devices_->size()) return E_FAIL;
  try {
    // The record lives as long as the snapshot it belongs to.
    std::shared_ptr<const audio::DeviceInformation> record(devices_, &(*devices_)[index]);
    *device = new CMMDevice(std::move(record), registry_);
  } catch (const std::bad_alloc&) {
    *device = nullptr;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// --- CMMDevice ---

CMMDevice::CMMDevice(std::shared_ptr<const audio::DeviceInformation> deviceInformation,
                     std::shared_ptr<audio::EndpointRegistry> registry)
    : deviceInformation_(std::move(deviceInformation)),
      registry_(std::move(registry)),
      activationDone_(Event::Create(true, false)) {}

// One object answers as device, property store and activation completion handler, so each
// identifier must go out through its matching base class. An unknown identifier clears `out`.
HRESULT CMMDevice::QueryInterface(const GUID& iid, void** out) {
  using platform::com::HandOut;
  if (out == nullptr) return E_POINTER;
  if (iid == platform::com::IID_IUnknown) return HandOut<platform::com::Unknown>(this, out);
  if (iid == platform::com::IID_IMarshal || iid == platform::com::IID_IAgileObject) {
    return HandOut<platform::com::Unknown>(this, out);
  }
  if (iid == IID_IMMDevice) return HandOut<IMMDevice>(this, out);
  if (iid == IID_IPropertyStore) return HandOut<IPropertyStore>(this, out);
  if (iid == IID_IActivateAudioInterfaceCompletionHandler) {
    return HandOut<audio::IActivateAudioInterfaceCompletionHandler>(this, out);
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

namespace {

// The activation step's share with the waiting caller.
struct ActivationStep {
  std::mutex lock;
  HRESULT result = E_FAIL;
  ComPtr<audio::IActivateAudioInterfaceAsyncOperation> operation;
  std::shared_ptr<Event> done = Event::Create(true, false);
  // Tells a copied `params` from none given, so that the step can pass null on.
  bool hasParams = false;
  PROPVARIANT params;
};

}  // namespace

// Runs the platform's activation on the UI thread and blocks the calling thread until it is over.
// `iid` is used twice: for the activation request and for the final QueryInterface.
HRESULT CMMDevice::Activate(const GUID& iid, std::uint32_t, const PROPVARIANT* params, void** out) {
  if (out == nullptr) return E_POINTER;
  // Activations of one device run one at a time because they share activationDone_.
  std::lock_guard<std::mutex> activation(critSect_);
  platform::Ref<platform::ui::CoreDispatcher> dispatcher = UiDispatcher();
  if (!dispatcher || dispatcher->IsShutDown()) return E_FAIL;
  // On the UI thread the step below could never run: refuse at once.
  if (dispatcher->HasThreadAccess()) return E_FAIL;

  // Must come before the step is posted. A signal left from an earlier activation would end the
  // new wait at once, and a reset any later could wipe out the new signal.
  activationDone_->Reset();
  auto step = std::make_shared<ActivationStep>();
  // Copied because the step may run after the caller has timed out and its parameters are gone.
  if (params != nullptr) {
    step->hasParams = true;
    step->params = *params;
  }
  // Keeps the device alive until the step has run, even if the caller releases it first.
  ComPtr<CMMDevice> self(this);
  try {
    dispatcher->RunAsync(platform::ui::CoreDispatcherPriority::Normal, [step, self, iid] {
      // Every way out of the step sets `done`.
      try {
        ComPtr<audio::IActivateAudioInterfaceAsyncOperation> operation;
        const HRESULT hr = self->registry_->ActivateAudioInterfaceAsync(
            self->deviceInformation_->id, iid, step->hasParams ? &step->params : nullptr,
            ComPtr<audio::IActivateAudioInterfaceCompletionHandler>(self.Get()), &operation);
        // When the request itself is refused no completion is awaited, and `hr` is passed on
        // unchanged.
        bool completed = true;
        if (hr >= 0) {
          // This blocks the dispatcher's thread, so ActivateCompleted has to arrive on another
          // thread to end the wait.
          completed = platform::sync::Wait(self->activationDone_, g_waitBound.load()) == platform::sync::kWaitObject0;
        }
        std::lock_guard<std::mutex> guard(step->lock);
        // An accepted request whose completion did not come in time is reported as E_FAIL, not as
        // the request's success code.
        step->result = completed ? hr : E_FAIL;
        step->operation = std::move(operation);
      } catch (const std::bad_alloc&) {
        throw;  // memory is never short quietly
      } catch (...) {
      }
      step->done->Set();
    });
  } catch (const std::bad_alloc&) {
    throw;  // memory is never short quietly
  } catch (...) {
    return E_FAIL;
  }
  // This wait covers the time in the dispatcher's queue as well as the step's own wait, with the
  // same bound for each.
  if (platform::sync::Wait(step->done, g_waitBound.load()) != platform::sync::kWaitObject0) return E_FAIL;

  HRESULT result;
  ComPtr<audio::IActivateAudioInterfaceAsyncOperation> operation;
  {
    // The lock pairs with the step's write; the operation is moved out so that it is queried
    // without the lock.
    std::lock_guard<std::mutex> guard(step->lock);
    result = step->result;
    operation = std::move(step->operation);
  }
  if (result >= 0 && operation) {
    HRESULT activateResult = E_FAIL;
    platform::com::Unknown* activated = nullptr;
    // Two codes come back: `hr` says whether the query worked, `activateResult` whether the
    // activation did. The second counts only if the first succeeded.
    const HRESULT hr = operation->GetActivateResult(&activateResult, &activated);
    result = platform::com::Failed(hr) ? hr : activateResult;
    if (activated != nullptr) {
      // QueryInterface gives the caller its own reference, so the one from GetActivateResult is
      // released below whether or not this succeeds.
      if (platform::com::Succeeded(result)) result = activated->QueryInterface(iid, out);
      activated->Release();
    } else if (platform::com::Succeeded(result)) {
      result = E_FAIL;  // success without an object
    }
  }
  return result;
}

HRESULT CMMDevice::ActivateCompleted(audio::IActivateAudioInterfaceAsyncOperation*) {
  // Wakes the step waiting on the UI thread. The argument is not needed, as the step receives the
  // operation from the request itself.
  activationDone_->Set();
  return S_OK;
}

HRESULT CMMDevice::OpenPropertyStore(std::uint32_t, IPropertyStore** store) {
  if (store == nullptr) return E_POINTER;
  // The device is its own property store, so the caller gets another reference to this object and
  // must release it.
  AddRef();
  *store = this;
  return S_OK;
}

HRESULT CMMDevice::GetId(char16_t** id) {
  if (id == nullptr) return E_POINTER;
  const std::u16string wide = platform::Utf8ToUtf16(deviceInformation_->id);
  // The extra unit holds the terminating zero: a 10-unit id needs 11 * 2 = 22 bytes. The caller
  // owns the block and frees it with CoTaskMemFree.
  auto* block = static_cast<char16_t*>(platform::com::CoTaskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
  if (block == nullptr) return E_FAIL;
  std::memcpy(block, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  *id = block;
  return S_OK;
}

HRESULT CMMDevice::GetState(std::uint32_t* state) {
  // The state comes from the record taken at lookup, so a later change to the endpoint does not
  // show here.
  if (state == nullptr) return E_POINTER;
  *state = deviceInformation_->isEnabled ? DEVICE_STATE_ACTIVE : DEVICE_STATE_DISABLED;
  return S_OK;
}

// The store has a single property, the friendly name. GetAt therefore accepts only index 0, and
// GetValue only that key.
HRESULT CMMDevice::GetCount(std::uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CMMDevice::GetAt(std::uint32_t index, PROPERTYKEY* key) {
  if (key == nullptr) return E_POINTER;
  if (index != 0) return E_FAIL;
  *key = PKEY_Device_FriendlyName;
  return S_OK;
}

HRESULT CMMDevice::GetValue(const PROPERTYKEY& key, PROPVARIANT* value) {
  if (value == nullptr) return E_POINTER;
  if (!(key == PKEY_Device_FriendlyName)) return E_FAIL;
  try {
    // A record without a display name has no value (VT_EMPTY).
    if (deviceInformation_->name.empty()) {
      *value = std::monostate{};
      return S_OK;
    }
    *value = platform::Utf8ToUtf16(deviceInformation_->name);
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes an error code here, whereas the enumerator's methods rethrow
    // it.
    return E_FAIL;
  }
  return S_OK;
}

// The store is read-only: writes and commits are refused.
HRESULT CMMDevice::SetValue(const PROPERTYKEY&, const PROPVARIANT&) { return E_FAIL; }
HRESULT CMMDevice::Commit() { return E_FAIL; }

}  // namespace voe
