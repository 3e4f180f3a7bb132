/*
 * Supplies a maker that wraps a newly created video engine on each call.
 */
#include "vexa/api/video_engine_maker.h"

#include "vexa/call/vie_wrap.h"
#include "vexa/engine/video_engine.h"

namespace voip {

VideoWrapperMaker RealVideoWrapperMaker() {
  return []() -> std::unique_ptr<VideoWrapper> {
    std::unique_ptr<vie::VideoEngine> engine = vie::CreateVideoEngine();
    // The caller gets null here, never a wrapper without an engine.
    if (!engine) return nullptr;
    return std::make_unique<ViEWrap>(std::move(engine));
  };
}

}  // namespace voip
