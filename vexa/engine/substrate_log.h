// The media-engine substrate's own debug log.
#pragma once

namespace vexa::engine {

// Switches the substrate's debug log off (a threshold above every
// severity), so the library writes no log of its own.
void QuietSubstrateLog();

}  // namespace vexa::engine
