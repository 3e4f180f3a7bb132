// A small harness over libopenh264: decodes an Annex B stream into I420
// pictures and encodes pictures into an Annex B stream, so its decoder can
// serve as a second oracle and its encoder as a second stream source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/vexa/h264/tools/y4m.h"

namespace vexa_test {

// Decodes every access unit of `stream`; false with a reason when the
// decoder reports an error.
bool OpenH264Decode(const std::vector<std::uint8_t>& stream, std::vector<Picture>& frames, std::string& error);
// Codes `video` at `bitrate` bit/s (camera real-time usage), in the
// encoder's bit-rate mode when `bitrateMode` is set. With `frameSizes`, the
// bytes of each coded frame are appended there.
bool OpenH264Encode(const Video& video, int bitrate, std::vector<std::uint8_t>& stream, std::string& error,
                    bool bitrateMode = false, std::vector<std::size_t>* frameSizes = nullptr);

}  // namespace vexa_test
