// Audio endpoints backed by WAV files, listed in `audio-endpoints.json`:
//
//   { "capture": [ { "id": "mic-1", "name": "Desk microphone",
//                    "file": "mic.wav", "enabled": true,
//                    "default": true, "communications": true,
//                    "formats": [ { "rate": 16000, "channels": 1, "bits": 16 } ] } ],
//     "render":  [ ... the same, each a WAV file to write ... ] }
//
// "id", "name" and "file" are required strings (a relative file is taken
// from the folder of the list); "enabled" defaults to true; "formats"
// defaults to one format of 16000 Hz, 1 channel, 16 bits. The default
// endpoint of a role is the first endpoint flagged for it ("default",
// "communications"), else the first enabled endpoint. The list is read again
// at every listing; a list that breaks these rules is refused whole.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/media/audio/endpoint_registry.h"
#include "platform/media/audio/file_audio_client.h"

namespace platform::media::audio {

inline constexpr const char* kAudioEndpointsFileName = "audio-endpoints.json";

struct FileEndpoints {
  DeviceList render;
  DeviceList capture;
  std::string defaultRender[2];   // by AudioDeviceRole
  std::string defaultCapture[2];
};

// Reads a list (the file's text); relative files are resolved against
// `folder`. Throws platform::InvalidArgumentException naming the fault.
FileEndpoints ParseAudioEndpoints(std::string_view text, const std::filesystem::path& folder);

class FileEndpointRegistry final : public SnapshotRegistry {
 public:
  // The streams are paced by `pacer` (null: a timer every 10 ms).
  explicit FileEndpointRegistry(std::filesystem::path listFile, std::shared_ptr<AudioPacer> pacer = nullptr);
  ~FileEndpointRegistry() override;

  AudioPacer& Pacer() { return *pacer_; }

 protected:
  DeviceList List(DeviceClass kind) override;
  std::string DefaultId(DeviceClass kind, AudioDeviceRole role) override;
  HRESULT MakeAudioClient(const DeviceInformation& endpoint, const com::PROPVARIANT* params,
                          com::ComPtr<com::Unknown>* client) override;

 private:
  FileEndpoints Load();
  std::filesystem::path listFile_;
  std::shared_ptr<AudioPacer> pacer_;
};

}  // namespace platform::media::audio
