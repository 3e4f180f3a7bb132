// The library's version text (sent to peers as "voip_ver") and the caller's
// client-version text (sent as "ua_ver"), which voip::VoIP::GetVersionInfo
// and voip::VoIP::SetVelkinVersion answer and store.
#pragma once

#include <string>

namespace voip {

// The constant version text; the same pointer every time.
const char* LibraryVersionText();
// Stores a copy of `version` (null stores the empty text).
void StoreClientVersion(const char* version);
// The stored client-version text (empty until one is stored).
std::string StoredClientVersion();

}  // namespace voip
