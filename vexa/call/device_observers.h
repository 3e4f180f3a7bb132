// The library's internal device-event faces: the voice wrapper reports
// through the first, the video wrapper through the second. The engine
// implements both as forwarders to the caller's observer (same argument
// shapes as voip::IVoIP_Observer).
#pragma once

namespace voip {

class IVoEDeviceObserver {
 public:
  virtual void OnDeviceEvent(int a, int b) = 0;                       // 0
  virtual void OnVolumeChanged(int kind, int kindAgain, float volume) = 0;  // 1
  virtual void OnMuteChanged(int kind, bool muted) = 0;               // 2
  virtual void OnDeviceError(int kind, int code) = 0;                 // 3
  virtual void OnDeviceState(int kind, int on) = 0;                   // 4
  virtual ~IVoEDeviceObserver() = default;                            // 5
};

class IViEDeviceObserver {
 public:
  virtual void OnDeviceEvent(int a, int b) = 0;       // 0
  virtual void OnVideoDeviceEvent(int a, int b) = 0;  // 1
  virtual void OnVideoDeviceState(int a, int b) = 0;  // 2
  virtual ~IViEDeviceObserver() = default;            // 3
};

}  // namespace voip
