/*
 * Answers whether a microphone can be used by listing the audio capture devices and translating
 * the outcome into a second operation. The completion handler of the listing settles that result
 * as true, failed or cancelled, possibly before InitializeAsync returns.
 */
#include "platform/media/devices/microphone_access.h"

#include "platform/core/exception.h"
#include "platform/media/devices/device_information.h"

namespace platform::media::devices {

Ref<AsyncOperation<bool>> MicrophoneAccess::InitializeAsync() {
  auto result = AsyncOperation<bool>::Create();
  Ref<DeviceListOperation> listing = DeviceInformation::FindAllAsync(DeviceClass::AudioCapture);
  listing->Completed([result](const Ref<DeviceListOperation>& op, AsyncStatus status) {
    switch (status) {
      case AsyncStatus::Completed: {
        Ref<DeviceInformationCollection> devices;
        try {
          // GetResults can throw, and the exception has to end up in the result, or its waiter
          // would never be answered.
          devices = op->GetResults();
        } catch (const Exception& e) {
          result->Fail(e.HResult());
          return;
        }
        if (devices && devices->Size() > 0) {
          result->Complete(true);
        } else {
          result->Fail(E_ACCESSDENIED);
        }
        return;
      }
      case AsyncStatus::Canceled:
        result->ReportCanceled();
        return;
      default: {
        // GetResults is called here only for the exception it throws, which carries the listing's
        // error code; E_FAIL stands if nothing is thrown.
        HRESULT error = E_FAIL;
        try {
          op->GetResults();
        } catch (const Exception& e) {
          error = e.HResult();
        }
        result->Fail(error);
        return;
      }
    }
  });
  return result;
}

}  // namespace platform::media::devices
