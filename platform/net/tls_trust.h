#pragma once

#include <openssl/x509.h>

#include <cstdint>

namespace platform::net {

// The trust store every TLS client of the process verifies against: the
// system's CA certificates plus TlsSettings' additional CA file. Reading the
// system bundle costs tens of milliseconds (far more under sanitizers), so
// the store is built once and rebuilt only when the additional file changes
// (another path or other bytes).
// Returns a reference the caller owns (X509_STORE_free), or null when no
// store could be made. A store handed out is never changed afterwards.
// `generation`, when given, receives a number that changes whenever the
// store is made again, so that a connection verified under an older store
// is not reused.
X509_STORE* AcquireTrustStore(std::uint64_t* generation = nullptr);

}  // namespace platform::net
