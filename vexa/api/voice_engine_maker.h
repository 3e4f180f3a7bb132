// The library's voice maker: a voice engine over the media-engine substrate
// with its wrapper, which reads the library's debug settings.
#pragma once

#include "vexa/call/engine_wrappers.h"

namespace voip {

VoiceWrapperMaker RealVoiceWrapperMaker();

}  // namespace voip
