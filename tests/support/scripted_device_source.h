// A device source for tests: every listing waits until the test finishes it
// (with a list, a failure or a cancel), in any order; listings are recorded
// with their class in the order they started. Optionally a class's listings
// throw when they start. Single thread (the test's UI thread).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/exception.h"
#include "platform/media/devices/device_information.h"

namespace velkin_test {

class ScriptedDeviceSource : public platform::media::devices::DeviceSource {
 public:
  using DeviceClass = platform::media::devices::DeviceClass;
  using Operation = platform::Ref<platform::media::devices::DeviceListOperation>;
  // id, name, enabled.
  using Device = std::tuple<const char16_t*, const char16_t*, bool>;

  struct Listing {
    DeviceClass device_class;
    Operation operation;
  };

  void FindAll(DeviceClass device_class, Operation operation) override {
    if (throwing_.count(device_class)) throw platform::COMException(platform::E_FAIL);
    listings_.push_back({device_class, std::move(operation)});
  }

  // Listings started so far (finished ones included).
  std::size_t Count() const { return listings_.size(); }
  std::size_t Count(DeviceClass device_class) const {
    std::size_t n = 0;
    for (const auto& l : listings_) n += l.device_class == device_class ? 1 : 0;
    return n;
  }
  // The classes of the listings, in start order.
  std::vector<DeviceClass> Classes() const {
    std::vector<DeviceClass> out;
    for (const auto& l : listings_) out.push_back(l.device_class);
    return out;
  }
  // The `n`th listing (0-based) of `device_class`.
  const Operation& Of(DeviceClass device_class, std::size_t n = 0) const {
    for (const auto& l : listings_) {
      if (l.device_class == device_class && n-- == 0) return l.operation;
    }
    static const Operation none;
    return none;
  }

  static platform::Ref<platform::media::devices::DeviceInformationCollection> List(std::initializer_list<Device> devices) {
    auto list = platform::make<platform::media::devices::DeviceInformationCollection>();
    for (const auto& [id, name, enabled] : devices) {
      list->Append(platform::make<platform::media::devices::DeviceInformation>(platform::String(id),
                                                                               platform::String(name), enabled));
    }
    return list;
  }
  // Finishes the `n`th listing of `device_class` with `devices`.
  void Complete(DeviceClass device_class, std::size_t n, std::initializer_list<Device> devices) {
    if (const auto& op = Of(device_class, n)) op->Complete(List(devices));
  }
  void Fail(DeviceClass device_class, std::size_t n) {
    if (const auto& op = Of(device_class, n)) op->Fail(platform::E_FAIL);
  }
  // Finishes every unfinished listing with no devices.
  void CompleteAllEmpty() {
    for (const auto& l : listings_) {
      if (l.operation->Status() == platform::AsyncStatus::Started) l.operation->Complete(List({}));
    }
  }
  void ThrowOnStart(DeviceClass device_class) { throwing_.insert(device_class); }

 private:
  std::vector<Listing> listings_;
  std::set<DeviceClass> throwing_;
};

}  // namespace velkin_test
