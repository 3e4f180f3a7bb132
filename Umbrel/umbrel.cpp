// Umbrel: background tasks run while the program is not in front.
#include "Umbrel/umbrel.h"

namespace Umbrel {

const char* Version() { return VELKIN_VERSION; }

}  // namespace Umbrel
