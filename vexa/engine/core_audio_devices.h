// Layer 0's device module over the desktop's audio endpoints: the sound
// device (vexa/media/audio/audio_device_core.h) as the voice engine's
// AudioDeviceModule. The engine makes one when no other maker is installed
// and the sound device reports itself supported.
#pragma once

#include <memory>

#include "vexa/engine/voice_engine_impl.h"

namespace voe {

// Null when the desktop's endpoints cannot be used (no UI dispatcher, or the
// probe failed).
std::unique_ptr<AudioDeviceModule> MakeCoreAudioDevices();

}  // namespace voe
