// The library's video maker: a video engine over the media-engine substrate
// with its wrapper.
#pragma once

#include "vexa/call/engine_wrappers.h"

namespace voip {

VideoWrapperMaker RealVideoWrapperMaker();

}  // namespace voip
