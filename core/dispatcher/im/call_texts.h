// The texts under which call values go to the GUI: the call enumerations'
// texts (declared with the call records) and the video state.
#pragma once

#include "core/dispatcher/call_engine_interface.h"
#include "core/runtime/text/xobra_string.h"

// "on" or "off".
XOBRA_CString VideoStateToString(bool on);
