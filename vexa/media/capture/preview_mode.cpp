/*
 * Picks a camera mode in two passes. The first keeps the usable modes that best match the
 * requested aspect ratio and size, and notes their highest frame rate; the second takes the
 * fastest of those and lets the order of kSubtypeTable decide between them. The request is then
 * overwritten with the chosen mode's values, so a caller that needs the original must keep a copy.
 */
#include "vexa/media/capture/preview_mode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace webrtc {

std::uint32_t PreviewModeRate(const PreviewMode& mode) {
  // Whole frames only: 30000/1001 gives 29.
  return mode.rateNumerator / (mode.rateDenominator == 0 ? 1u : mode.rateDenominator);
}

std::optional<std::size_t> ChoosePreviewMode(const std::vector<PreviewMode>& modes,
                                             VideoCaptureCapability& capability) {
  // A zero request has no aspect ratio: nothing to choose by.
  if (capability.width == 0 || capability.height == 0) return std::nullopt;
  const std::int32_t reqW = capability.width;
  const std::int32_t reqH = capability.height;
  const double reqAspect = static_cast<double>(reqW) / static_cast<double>(reqH);

  // The huge start value lets the first usable mode win whatever its aspect.
  double bestAspect = std::numeric_limits<double>::max();
  std::int32_t bestExcess = 2147483647;
  std::uint32_t bestRate = 0;
  std::vector<std::size_t> candidates;

  for (std::size_t i = 0; i < modes.size(); ++i) {
    const PreviewMode& m = modes[i];
    if (!m.isVideo) continue;
    if (m.width < static_cast<std::uint32_t>(reqW) || m.height < static_cast<std::uint32_t>(reqH) ||
        RawTypeForSubtype(m.subtype) == kVideoUnknown) {
      continue;
    }
    const auto excess = static_cast<std::int32_t>((m.width - static_cast<std::uint32_t>(reqW)) +
                                                  (m.height - static_cast<std::uint32_t>(reqH)));
    const double aspect = static_cast<double>(m.width) / static_cast<double>(m.height);
    const double aspectError = std::fabs(aspect - reqAspect);
    const double bestError = std::fabs(bestAspect - reqAspect);
    // Aspect beats size: for 1280x720, 1920x1080 (excess 1000, error 0) wins over 1280x960 (excess
    // 240, error 0.44).
    const bool better = bestError - aspectError > 0.0001 ||
                        (std::fabs(aspectError - bestError) <= 0.0001 && excess < bestExcess);
    if (better) {
      candidates.clear();
      bestRate = 0;
      bestExcess = excess;
      bestAspect = aspect;
    } else if (excess != bestExcess) {
      continue;
    }
    candidates.push_back(i);
    const std::uint32_t rate = PreviewModeRate(m);
    if (rate >= bestRate) bestRate = rate;
  }

  std::optional<std::size_t> chosen;
  std::uint32_t preferenceLimit = kSubtypeTableSize;
  for (std::size_t i : candidates) {
    if (PreviewModeRate(modes[i]) < bestRate) continue;
    // The limit shrinks to the last match, so only a subtype earlier in the table can replace the
    // choice.
    for (std::uint32_t k = 0; k < preferenceLimit; ++k) {
      if (kSubtypeTable[k].name == modes[i].subtype) {
        chosen = i;
        preferenceLimit = k;
        break;
      }
    }
  }
  if (!chosen && !modes.empty() && modes.front().isVideo) chosen = 0;
  if (!chosen) return std::nullopt;

  const PreviewMode& m = modes[*chosen];
  capability.width = static_cast<std::int32_t>(m.width);
  capability.height = static_cast<std::int32_t>(m.height);
  capability.rawType = RawTypeForSubtype(m.subtype);
  const std::uint32_t requested = static_cast<std::uint32_t>(capability.maxFPS);
  // With a best rate of 30, a request for 60 gives 30 and one for 5 gives 10.
  capability.maxFPS = static_cast<std::int32_t>(std::max(10u, std::min(bestRate, requested)));
  return chosen;
}

}  // namespace webrtc
