/*
 * Sets a process-wide log threshold that no message severity reaches.
 */
#include "vexa/engine/substrate_log.h"

#include "rtc_base/logging.h"

namespace vexa::engine {

void QuietSubstrateLog() { rtc::LogMessage::LogToDebug(rtc::LS_NONE); }

}  // namespace vexa::engine
