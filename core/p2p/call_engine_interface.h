// The call engine's interface is declared by the dispatcher that uses it
// (core/dispatcher/call_engine_interface.h); the engine implements it.
#pragma once

#include "core/dispatcher/call_engine_interface.h"
