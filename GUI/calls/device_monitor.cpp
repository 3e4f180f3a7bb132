/*
 * Keeps three device lists up to date by polling. Construction and each timer tick go through
 * Refresh, which starts one asynchronous listing per device class; its result passes through
 * Apply, which drops outdated ones, to UpdateDevices, which filters, compares and stores.
 * DevicesChanged is raised only when a stored list was replaced. After Dispose every step returns
 * early, so a late result cannot refill the released lists.
 */
#include "GUI/calls/device_monitor.h"

#include "platform/core/exception.h"
#include "platform/threading/task.h"

namespace GUI {

using platform::Ref;
using platform::media::devices::DeviceInformation;
using platform::media::devices::DeviceInformationCollection;

CDeviceMonitor::CDeviceMonitor() {
  Refresh(nullptr, nullptr);
}

CDeviceMonitor::~CDeviceMonitor() { Dispose(); }

void CDeviceMonitor::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (timer_) timer_->Stop();
  DevicesChanged.clear();
  timer_ = nullptr;
  playback_ = nullptr;
  record_ = nullptr;
  video_ = nullptr;
}

void CDeviceMonitor::StartMonitoring() {
  if (disposed_) return;
  if (!timer_) {
    timer_ = platform::make<platform::xaml::DispatcherTimer>();
    timer_->Tick.add_weak<CDeviceMonitor>(
        Ref<CDeviceMonitor>(this), [](const Ref<CDeviceMonitor>& self, Ref<platform::Object> sender,
                                      Ref<platform::Object> args) { self->Refresh(sender, args); });
    timer_->Interval(platform::xaml::TimeSpan{kPollInterval});
  }
  // Starting a running DispatcherTimer restarts its interval, so repeated calls would keep pushing
  // the next poll back.
  if (!timer_->IsEnabled()) timer_->Start();
}

void CDeviceMonitor::StopMonitoring() {
  if (timer_) timer_->Stop();
}

void CDeviceMonitor::Refresh(const Ref<platform::Object>&, const Ref<platform::Object>&) {
  if (disposed_) return;
  Enumerate(DeviceClass::VideoCapture);
  Enumerate(DeviceClass::AudioCapture);
  Enumerate(DeviceClass::AudioRender);
}

// Enumerate uses the result unchecked, so it may be called only with the three classes handled
// here.
CDeviceMonitor::Sequence* CDeviceMonitor::SequenceOf(DeviceClass device_class) {
  switch (device_class) {
    case DeviceClass::AudioRender:
      return &playback_seq_;
    case DeviceClass::AudioCapture:
      return &record_seq_;
    case DeviceClass::VideoCapture:
      return &video_seq_;
    default:
      return nullptr;
  }
}

void CDeviceMonitor::Enumerate(DeviceClass device_class) {
  Sequence* sequence = SequenceOf(device_class);
  const std::uint64_t number = ++sequence->started;
  Ref<platform::media::devices::DeviceListOperation> operation;
  try {
    operation = DeviceInformation::FindAllAsync(device_class);
  } catch (const platform::Exception&) {
    // A listing that cannot start is a failed listing: the next poll tries
    // again.
    return;
  }
  // A pending listing holds the monitor weakly and so does not prolong its life.
  const platform::WeakRef<CDeviceMonitor> weak(this);
  platform::create_task(operation).then([weak, device_class, number](Ref<DeviceInformationCollection> devices) {
    if (Ref<CDeviceMonitor> self = weak.Resolve()) self->Apply(device_class, number, devices);
  });
}

void CDeviceMonitor::Apply(DeviceClass device_class, std::uint64_t number, const DeviceList& devices) {
  if (disposed_) return;
  Sequence* sequence = SequenceOf(device_class);
  // If listing 5 completes first, applied becomes 5, and listing 4 is then dropped because 4 < 5.
  if (sequence == nullptr || number < sequence->applied) return;
  sequence->applied = number;
  UpdateDevices(device_class, devices);
}

void CDeviceMonitor::UpdateDevices(DeviceClass device_class, const DeviceList& devices) {
  if (disposed_) return;
  std::vector<Ref<DeviceInformation>> enabled;
  if (devices) {
    for (std::uint32_t i = 0; i < devices->Size(); ++i) {
      Ref<DeviceInformation> device = devices->GetAt(i);
      // A disabled device is left out like an absent one, so disabling it changes the list. A null
      // collection ends up as an empty list.
      if (device && device->IsEnabled()) enabled.push_back(std::move(device));
    }
  }
  DeviceList* member = nullptr;
  switch (device_class) {
    case DeviceClass::AudioRender:
      member = &playback_;
      break;
    case DeviceClass::AudioCapture:
      member = &record_;
      break;
    case DeviceClass::VideoCapture:
      member = &video_;
      break;
    default:
      return;
  }
  auto fresh = platform::make<platform::Vector<Ref<DeviceInformation>>>(std::move(enabled));
  // The null test matters for the first listing: SameDevices counts null as empty, so without it a
  // first listing with no devices would leave the member null and raise nothing.
  if (*member && SameDevices(*member, fresh)) return;
  *member = fresh;
  DevicesChanged.invoke(Ref<platform::Object>(this), device_class);
}

// Only ids and their order count: A, B against B, A is a change, while a device whose other
// properties differ under the same id is not.
bool CDeviceMonitor::SameDevices(const DeviceList& stored, const DeviceList& fresh) {
  const std::uint32_t count = stored ? stored->Size() : 0;
  if (count != (fresh ? fresh->Size() : 0)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (stored->GetAt(i)->Id() != fresh->GetAt(i)->Id()) return false;
  }
  return true;
}

}  // namespace GUI
