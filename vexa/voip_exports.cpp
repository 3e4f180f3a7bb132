// The call library's exported statics. Until the call sessions land,
// creation answers null: the caller treats that as an engine that cannot
// start.
#include "vexa/api/library_version.h"
#include "vexa/api/voip.h"

namespace voip {

VoIP* VoIP::Create(SystemObjects* /*objects*/, CreatePrms* /*prms*/) { return nullptr; }

const char* VoIP::GetVersionInfo() { return LibraryVersionText(); }

void VoIP::SetVelkinVersion(const char* version) { StoreClientVersion(version); }

IVoIP_VideoRender* IVoIP_VideoRender::Create(const platform::Ref<platform::Object>& /*panel*/) { return nullptr; }

}  // namespace voip
