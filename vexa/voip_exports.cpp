// The call library's exported statics. Until the call sessions land,
// engine creation answers null: the caller treats that as an engine that
// cannot start. Renderers are the library's own.
#include "vexa/api/library_version.h"
#include "vexa/api/voip.h"
#include "vexa/call/video_render.h"

namespace voip {

VoIP* VoIP::Create(SystemObjects* /*objects*/, CreatePrms* /*prms*/) { return nullptr; }

const char* VoIP::GetVersionInfo() { return LibraryVersionText(); }

void VoIP::SetVelkinVersion(const char* version) { StoreClientVersion(version); }

IVoIP_VideoRender* IVoIP_VideoRender::Create(const platform::Ref<platform::Object>& panel) {
  return VoIP_VideoRender::Create(panel);
}

}  // namespace voip
