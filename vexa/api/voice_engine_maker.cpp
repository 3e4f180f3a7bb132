/*
 * Supplies a callable that creates a voice engine and moves it into a wrapper with the
 * debug-settings lookups, or returns null when creation fails.
 */
#include "vexa/api/voice_engine_maker.h"

#include "vexa/api/debug_settings.h"
#include "vexa/call/voe_wrap.h"
#include "vexa/engine/voice_engine_impl.h"

namespace voip {

VoiceWrapperMaker RealVoiceWrapperMaker() {
  return []() -> std::unique_ptr<VoiceWrapper> {
    std::unique_ptr<voe::VoiceEngine> engine = voe::VoiceEngineImpl::Create();
    if (!engine) return nullptr;
    return std::make_unique<VoEWrap>(std::move(engine), DebugLookup{GetDebugString, GetDebugInt});
  };
}

}  // namespace voip
