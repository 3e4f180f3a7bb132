// The call engine's interface and the call records are declared by the
// dispatcher that uses them (core/dispatcher/call_engine_interface.h); the
// engine implements them.
#pragma once

#include "core/dispatcher/call_engine_interface.h"
