#include "GUI/calls/call_control_links.h"

#include <utility>

namespace GUI {

namespace {

MicMuteSourceResolver& MicResolver() {
  static MicMuteSourceResolver resolver;
  return resolver;
}
CallVolumeSourceResolver& VolumeResolver() {
  static CallVolumeSourceResolver resolver;
  return resolver;
}

}  // namespace

MicMuteSourceResolver SetMicMuteSourceResolver(MicMuteSourceResolver resolver) {
  return std::exchange(MicResolver(), std::move(resolver));
}
CallVolumeSourceResolver SetCallVolumeSourceResolver(CallVolumeSourceResolver resolver) {
  return std::exchange(VolumeResolver(), std::move(resolver));
}
std::shared_ptr<MicMuteSource> CurrentMicMuteSource() { return MicResolver() ? MicResolver()() : nullptr; }
std::shared_ptr<CallVolumeSource> CurrentCallVolumeSource() {
  return VolumeResolver() ? VolumeResolver()() : nullptr;
}

}  // namespace GUI
