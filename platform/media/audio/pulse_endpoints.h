// Audio endpoints of the desktop's sound server, through libpulse (PulseAudio,
// or PipeWire's PulseAudio service): sinks are render endpoints, sources
// capture endpoints (monitors of sinks left out). The server's default sink
// and source are the default for both roles. Ids are the server's device
// names, names their descriptions, formats their sample specifications.
#pragma once

#include <memory>
#include <string>

#include "platform/media/audio/endpoint_registry.h"

namespace platform::media::audio {

class PulseEndpointRegistry final : public SnapshotRegistry {
 public:
  // Connects to `server` (empty: the environment's server; no server is
  // started). Null when no server answers or libpulse is not built in.
  static std::shared_ptr<PulseEndpointRegistry> Connect(const std::string& server = {});
  ~PulseEndpointRegistry() override;

  struct Connection;
  explicit PulseEndpointRegistry(std::unique_ptr<Connection> connection);

 protected:
  DeviceList List(DeviceClass kind) override;
  std::string DefaultId(DeviceClass kind, AudioDeviceRole role) override;

 private:
  std::unique_ptr<Connection> connection_;
};

}  // namespace platform::media::audio
