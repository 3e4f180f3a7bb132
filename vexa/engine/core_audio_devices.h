// Layer 0's device module over the desktop's audio endpoints: the sound
// device (vexa/media/audio/audio_device_core.h) as the voice engine's
// AudioDeviceModule. The engine makes one when no other maker is installed
// and the sound device reports itself supported.
//
// The sound device's render and capture threads exchange their blocks with
// the substrate's device buffer, whose audio callback converts between the
// device's rate and channels (44.1 kHz as 440-frame blocks at 44000 Hz) and
// the engine's 16 kHz mono blocks. Until the owner selects devices, the
// communication defaults of both directions are used.
#pragma once

#include <memory>

#include "vexa/engine/voice_engine_impl.h"

namespace voe {

// Null when the desktop's endpoints cannot be used (no UI dispatcher, or the
// probe failed).
std::unique_ptr<AudioDeviceModule> MakeCoreAudioDevices();

}  // namespace voe
