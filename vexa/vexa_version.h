// Version information of the call library.
#pragma once

namespace voip {

// Version of the call library build.
const char* LibraryVersion();

}  // namespace voip
