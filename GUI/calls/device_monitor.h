// GUI::CDeviceMonitor: the call manager's lists of the audio playback, audio
// recording and video capture devices that are present and enabled.
//
// It lists the three classes once when it is made, and again every 1.5 s
// while its owner has it poll (StartMonitoring .. StopMonitoring). A list is
// null until its class's first listing completes; after that it is never
// null, holds only enabled devices in the platform's order, and is never
// changed in place: a change stores a new vector and raises DevicesChanged
// (sender the monitor, argument the class) after the store. Two lists are
// the same when their devices' ids match position by position.
//
// Listings complete in any order; each class's listings are numbered, and
// one that completes after a newer listing of its class was applied is
// dropped, so a slow stale listing never brings back a device that has
// gone. A failed listing changes nothing. Listings that complete after the
// monitor is gone (or disposed) are dropped.
// UI thread only; failing timer calls throw the platform's exception.
#pragma once

#include <cstdint>

#include "GUI/app/typed_event.h"
#include "platform/core/object.h"
#include "platform/media/devices/device_information.h"
#include "platform/xaml/dispatcher_timer.h"

namespace GUI {

class CDeviceMonitor : public platform::Object {
 public:
  using DeviceClass = platform::media::devices::DeviceClass;
  using DeviceList = platform::Ref<platform::Vector<platform::Ref<platform::media::devices::DeviceInformation>>>;
  // 1.5 s in 100-ns units.
  static constexpr std::int64_t kPollInterval = 15'000'000;

  // Starts the first listing of each class.
  CDeviceMonitor();
  ~CDeviceMonitor() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CDeviceMonitor"; }
  // Stops polling, ends DevicesChanged and releases the lists; once.
  void Dispose();

  void StartMonitoring();
  void StopMonitoring();
  // One listing of each class (the polling timer's tick).
  void Refresh(const platform::Ref<platform::Object>& sender, const platform::Ref<platform::Object>& args);
  // Applies a finished listing of `device_class`.
  void UpdateDevices(DeviceClass device_class, const DeviceList& devices);
  static bool SameDevices(const DeviceList& stored, const DeviceList& fresh);

  const DeviceList& AudioPlaybackDevices() const { return playback_; }
  const DeviceList& AudioRecordDevices() const { return record_; }
  const DeviceList& VideoCaptureDevices() const { return video_; }
  // The polling timer; null before the first StartMonitoring.
  const platform::Ref<platform::xaml::DispatcherTimer>& Timer() const { return timer_; }

  TypedEvent<DeviceClass> DevicesChanged;

 private:
  // Listings started and the newest one applied, per class.
  struct Sequence {
    std::uint64_t started = 0;
    std::uint64_t applied = 0;
  };
  Sequence* SequenceOf(DeviceClass device_class);
  void Enumerate(DeviceClass device_class);
  void Apply(DeviceClass device_class, std::uint64_t number, const DeviceList& devices);

  DeviceList playback_;
  DeviceList record_;
  DeviceList video_;
  platform::Ref<platform::xaml::DispatcherTimer> timer_;
  Sequence playback_seq_;
  Sequence record_seq_;
  Sequence video_seq_;
  bool disposed_ = false;
};

}  // namespace GUI
