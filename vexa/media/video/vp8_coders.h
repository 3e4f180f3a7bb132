// VP8 encoder and decoder over libvpx: realtime, constant bit rate, key
// frames only when asked for.
#pragma once

#include <memory>

#include "vexa/media/video/video_codec.h"

namespace voip {

// The VP8 speed used for a complexity outside -16..16.
inline constexpr int kVp8DefaultSpeed = -6;

// Option byte of the encoder: 1 makes every frame decodable on its own
// partitions (error-resilient coding) for peers that ask for it.
inline constexpr int kVp8OptionErrorResilient = 1;

std::unique_ptr<VideoEncoder> CreateVp8Encoder();
std::unique_ptr<VideoDecoder> CreateVp8Decoder();

}  // namespace voip
