// Choosing one of the camera's preview modes for a requested capability.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexa/media/capture/capture_capability.h"

namespace webrtc {

// One preview mode as the camera lists it. `isVideo` false stands for an
// element of the list that is not a video description (passed over).
struct PreviewMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rateNumerator = 0;
  std::uint32_t rateDenominator = 1;
  std::string subtype;
  bool isVideo = true;
};

// Frames per second of a mode: unsigned division, a denominator of 0 counts as 1.
std::uint32_t PreviewModeRate(const PreviewMode& mode);

// Picks a mode for `capability` and rewrites its width, height, maxFPS and
// rawType to describe it; returns the index of the chosen mode in `modes`, or
// none (capability unchanged) for an empty list or a request of zero width or
// height.
std::optional<std::size_t> ChoosePreviewMode(const std::vector<PreviewMode>& modes,
                                             VideoCaptureCapability& capability);

}  // namespace webrtc
