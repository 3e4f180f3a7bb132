// What the call controls need of the call manager, as two small interfaces
// the manager (or an adapter over it) implements:
// - MicMuteSource: the microphone mute of all calls, its change request and
//   the report of a change (MicButton);
// - CallVolumeSource: the playback volume of calls, its change request and
//   the report of a change coming from the core (VolumeBar).
// Without an installed resolver the source is the GUI dispatcher's call
// manager; without a dispatcher the controls find no source: the microphone
// reads as not muted, the volume as 100, and requests go nowhere.
// Threading: UI thread only. Failures: none of their own.
#pragma once

#include <functional>
#include <memory>

#include "GUI/app/typed_event.h"

namespace GUI {

class MicMuteSource {
 public:
  virtual ~MicMuteSource() = default;
  virtual bool MicMuted() const = 0;
  // Asks for the new state; the answer comes through MicMuteChanged.
  virtual void SetMicMute(bool muted) = 0;
  virtual TypedEvent<bool>& MicMuteChanged() = 0;
};

class CallVolumeSource {
 public:
  virtual ~CallVolumeSource() = default;
  virtual double Volume() const = 0;
  // Stores the volume and hands it to the call engine.
  virtual void SetVolume(double volume) = 0;
  // A volume reported by the core.
  virtual TypedEvent<double>& VolumeChanged() = 0;
};

using MicMuteSourceResolver = std::function<std::shared_ptr<MicMuteSource>()>;
using CallVolumeSourceResolver = std::function<std::shared_ptr<CallVolumeSource>()>;

// Install the resolvers (an empty one: the dispatcher's call manager); each
// answers the one it replaces.
MicMuteSourceResolver SetMicMuteSourceResolver(MicMuteSourceResolver resolver);
CallVolumeSourceResolver SetCallVolumeSourceResolver(CallVolumeSourceResolver resolver);
// The source in use, or null.
std::shared_ptr<MicMuteSource> CurrentMicMuteSource();
std::shared_ptr<CallVolumeSource> CurrentCallVolumeSource();

}  // namespace GUI
