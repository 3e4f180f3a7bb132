/*
 * Hands the microphone and volume controls their source, either from an installed resolver or from
 * an adapter over the dispatcher's call manager. One adapter class serves both interfaces,
 * forwarding reads, requests and events to the manager. The two resolvers are separate, so
 * replacing one leaves the other's lookup alone.
 */
#include "GUI/calls/call_control_links.h"

#include <utility>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/calls/call_manager.h"

namespace GUI {

namespace {

MicMuteSourceResolver& MicResolver() {
  // Built on first use, so a resolver can be installed even during another file's static
  // initialisation.
  static MicMuteSourceResolver resolver;
  return resolver;
}
CallVolumeSourceResolver& VolumeResolver() {
  static CallVolumeSourceResolver resolver;
  return resolver;
}

// The GUI dispatcher's call manager as the controls' source.
class CallManagerLinks final : public MicMuteSource, public CallVolumeSource {
 public:
  explicit CallManagerLinks(platform::Ref<CCallManager> manager) : manager_(std::move(manager)) {}
  bool MicMuted() const override { return manager_->MicMuted(); }
  void SetMicMute(bool muted) override { manager_->SetMicMute(muted); }
  TypedEvent<bool>& MicMuteChanged() override { return manager_->MicMuteChanged; }
  double Volume() const override { return manager_->Volume(); }
  void SetVolume(double volume) override { manager_->SetVolume(volume); }
  TypedEvent<double>& VolumeChanged() override { return manager_->VolumeChanged; }

 private:
  // A strong reference, so the manager and the events handed out by reference last as long as the
  // adapter.
  platform::Ref<CCallManager> manager_;
};

std::shared_ptr<CallManagerLinks> DispatcherLinks() {
  auto dispatcher = GetGUIDispatcher();
  auto manager = dispatcher ? dispatcher->GetCallManager() : nullptr;
  return manager ? std::make_shared<CallManagerLinks>(std::move(manager)) : nullptr;
}

}  // namespace

MicMuteSourceResolver SetMicMuteSourceResolver(MicMuteSourceResolver resolver) {
  return std::exchange(MicResolver(), std::move(resolver));
}
CallVolumeSourceResolver SetCallVolumeSourceResolver(CallVolumeSourceResolver resolver) {
  return std::exchange(VolumeResolver(), std::move(resolver));
}
// Without an installed resolver the source is the GUI dispatcher's call
// manager.
std::shared_ptr<MicMuteSource> CurrentMicMuteSource() {
  // A null answer from an installed resolver stands; the dispatcher is not tried after it.
  return MicResolver() ? MicResolver()() : DispatcherLinks();
}
std::shared_ptr<CallVolumeSource> CurrentCallVolumeSource() {
  return VolumeResolver() ? VolumeResolver()() : DispatcherLinks();
}

}  // namespace GUI
