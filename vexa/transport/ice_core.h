// The ICE core: the transport core over the media-engine substrate's ICE
// channels, port allocator and threads.
#pragma once

#include <memory>
#include <string>

#include "vexa/transport/secret_mask.h"
#include "vexa/transport/transport.h"

namespace vexa::transport {

std::unique_ptr<IJTransport> MakeIceCore(const std::string& name, const TransportParams& params,
                                         std::shared_ptr<SecretMask> secrets);

}  // namespace vexa::transport
