// A round trip through the media-engine substrate's audio codecs, used to
// prove at start-up and in tests that the substrate links and runs in this
// build (its objects agree with ours about their layout).
#pragma once

#include <cstdint>
#include <vector>

namespace vexa::engine {

// Encodes `pcm` (16 kHz mono, whole 10 ms blocks of 160 samples) with iSAC
// and decodes every packet again. Answers 0 and the decoded samples in
// `decoded`, or -1 when a codec cannot be made, -2 for input that is not
// whole blocks, -3 when a packet does not decode.
int IsacRoundTrip(const std::vector<std::int16_t>& pcm, std::vector<std::int16_t>* decoded,
                  int* packets = nullptr);

}  // namespace vexa::engine
