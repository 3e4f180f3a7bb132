// Umbrel: the background-task library shared with the velkin program.
#pragma once

namespace Umbrel {

// Version of the library, the same as the program's.
const char* Version();

}  // namespace Umbrel
