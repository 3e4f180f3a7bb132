// The call library's exported statics: the engine with its real call
// sessions, the version texts and the library's own renderers.
#include "vexa/api/call_session.h"
#include "vexa/api/library_version.h"
#include "vexa/api/voip.h"
#include "vexa/api/voip_impl.h"
#include "vexa/call/video_render.h"

namespace voip {

VoIP* VoIP::Create(SystemObjects* objects, CreatePrms* prms) {
  SetDefaultCallSessionMaker(RealCallSessionMaker());
  return VoIPimpl::Create(objects, prms);
}

const char* VoIP::GetVersionInfo() { return LibraryVersionText(); }

void VoIP::SetVelkinVersion(const char* version) { StoreClientVersion(version); }

IVoIP_VideoRender* IVoIP_VideoRender::Create(const platform::Ref<platform::Object>& panel) {
  return VoIP_VideoRender::Create(panel);
}

}  // namespace voip
