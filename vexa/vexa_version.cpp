// Version information of the call library.
#include "vexa/vexa_version.h"

namespace voip {

const char* LibraryVersion() { return VELKIN_VERSION; }

}  // namespace voip
