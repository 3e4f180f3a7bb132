// Audio endpoints of the desktop's sound server, through libpulse (PulseAudio,
// or PipeWire's PulseAudio service): sinks are render endpoints, sources
// capture endpoints (monitors of sinks left out). The server's default sink
// and source are the default for both roles. Ids are the server's device
// names, names their descriptions, formats their sample specifications.
//
// Audio clients are playback and record streams of the server (threaded main
// loop), opened in shared mode at the negotiated format (16-bit PCM; the
// server converts to the device's own). The stream's write and read requests
// set the client's event; padding comes from the stream's queued bytes and
// clock positions from its timing information.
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
  explicit PulseEndpointRegistry(std::shared_ptr<Connection> connection);

  // An audio client on the server's device `endpoint.id` (any sink or
  // source, monitors included), or null.
  com::ComPtr<IAudioClient> OpenStream(const DeviceInformation& endpoint);

 protected:
  DeviceList List(DeviceClass kind) override;
  std::string DefaultId(DeviceClass kind, AudioDeviceRole role) override;
  HRESULT MakeAudioClient(const DeviceInformation& endpoint, const com::PROPVARIANT* params,
                          com::ComPtr<com::Unknown>* client) override;

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace platform::media::audio
