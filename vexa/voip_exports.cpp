// The call library's exported statics. Until the engine lands, creation
// answers null: the caller treats that as an engine that cannot start.
#include <mutex>
#include <string>

#include "vexa/api/voip.h"

namespace voip {

namespace {

std::mutex& VersionLock() {
  static std::mutex lock;
  return lock;
}

std::string& ClientVersion() {
  static std::string version;
  return version;
}

}  // namespace

VoIP* VoIP::Create(SystemObjects* /*objects*/, CreatePrms* /*prms*/) { return nullptr; }

const char* VoIP::GetVersionInfo() {
  static const char kVersion[] = "voip winrt release version:1.6.4.77\" date:\"\"Mar  6 2014\"\" \" \"00:14:53\"";
  return kVersion;
}

void VoIP::SetVelkinVersion(const char* version) {
  std::lock_guard<std::mutex> guard(VersionLock());
  ClientVersion() = version != nullptr ? version : "";
}

IVoIP_VideoRender* IVoIP_VideoRender::Create(const platform::Ref<platform::Object>& /*panel*/) { return nullptr; }

}  // namespace voip
