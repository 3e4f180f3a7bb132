// The audio interfaces an endpoint activates: the shared-mode audio client
// with its render, capture and clock services, and the endpoint volume.
//
// The endpoint registry (endpoint_registry.h) activates them. The endpoint
// volume is built here (a level, a mute flag and a channel count kept per
// endpoint while the registry lives); the streaming clients are declared
// here and made by the streaming backends.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/com/com.h"

namespace platform::media::audio {

using com::GUID;
using com::HRESULT;

// Published interface identifiers.
inline constexpr GUID IID_IAudioClient{0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
inline constexpr GUID IID_IAudioRenderClient{0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
inline constexpr GUID IID_IAudioCaptureClient{0xC8ADBD64, 0xE71E, 0x48A0, {0xA4, 0xDE, 0x18, 0x5C, 0x39, 0x5C, 0xD3, 0x17}};
inline constexpr GUID IID_IAudioClock{0xCD63314F, 0x3FBA, 0x4A1B, {0x81, 0x2C, 0xEF, 0x96, 0x35, 0x87, 0x28, 0xE7}};
inline constexpr GUID IID_IAudioEndpointVolume{0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};

// Class contexts (passed through, not used).
inline constexpr std::uint32_t CLSCTX_ALL = 0x17;

// Results of the audio clients (published values).
inline constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = com::MakeHresult(0x88890001);
inline constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = com::MakeHresult(0x88890002);
inline constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = com::MakeHresult(0x88890004);
inline constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = com::MakeHresult(0x88890008);
inline constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = com::MakeHresult(0x88890006);
inline constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = 0x08890001;

// Shared mode, event driven.
inline constexpr std::uint32_t AUDCLNT_SHAREMODE_SHARED = 0;
inline constexpr std::uint32_t AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;
// Buffer flags.
inline constexpr std::uint32_t AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1;
inline constexpr std::uint32_t AUDCLNT_BUFFERFLAGS_SILENT = 0x2;
inline constexpr std::uint32_t AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR = 0x4;
// Hardware support bits of the endpoint volume.
inline constexpr std::uint32_t ENDPOINT_HARDWARE_SUPPORT_VOLUME = 0x1;
inline constexpr std::uint32_t ENDPOINT_HARDWARE_SUPPORT_MUTE = 0x2;

// A PCM format (integer samples; `formatTag` 1, or 0xFFFE extensible).
struct WaveFormat {
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSec = 0;
  std::uint32_t avgBytesPerSec = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};
WaveFormat MakePcmFormat(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits);

// QueryInterface of an object with one interface besides IUnknown.
template <class Iface, class Self>
HRESULT QueryOne(Self* self, const GUID& iid, const GUID& want, void** out) {
  if (out == nullptr) return com::E_POINTER;
  if (iid == com::IID_IUnknown) return com::HandOut<com::Unknown>(self, out);
  if (iid == want) return com::HandOut<Iface>(self, out);
  *out = nullptr;
  return com::E_NOINTERFACE;
}

// 100-ns units.
using REFERENCE_TIME = std::int64_t;

class IAudioClient : public virtual com::Unknown {
 public:
  virtual HRESULT Initialize(std::uint32_t shareMode, std::uint32_t streamFlags, REFERENCE_TIME bufferDuration,
                             REFERENCE_TIME periodicity, const WaveFormat* format, const GUID* session) = 0;
  virtual HRESULT GetBufferSize(std::uint32_t* frames) = 0;
  virtual HRESULT GetStreamLatency(REFERENCE_TIME* latency) = 0;
  virtual HRESULT GetCurrentPadding(std::uint32_t* frames) = 0;
  // S_OK, or S_FALSE with the closest match in *closest (when given).
  virtual HRESULT IsFormatSupported(std::uint32_t shareMode, const WaveFormat* format, WaveFormat* closest) = 0;
  virtual HRESULT GetMixFormat(WaveFormat* format) = 0;
  virtual HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Reset() = 0;
  // The event set at every period (a platform::sync::Event handle).
  virtual HRESULT SetEventHandle(void* event) = 0;
  // IID_IAudioRenderClient, IID_IAudioCaptureClient or IID_IAudioClock.
  virtual HRESULT GetService(const GUID& iid, void** out) = 0;
};

class IAudioRenderClient : public virtual com::Unknown {
 public:
  virtual HRESULT GetBuffer(std::uint32_t frames, std::uint8_t** data) = 0;
  virtual HRESULT ReleaseBuffer(std::uint32_t frames, std::uint32_t flags) = 0;
};

class IAudioCaptureClient : public virtual com::Unknown {
 public:
  // AUDCLNT_S_BUFFER_EMPTY when no packet waits.
  virtual HRESULT GetBuffer(std::uint8_t** data, std::uint32_t* frames, std::uint32_t* flags,
                            std::uint64_t* devicePosition, std::uint64_t* qpcPosition) = 0;
  virtual HRESULT ReleaseBuffer(std::uint32_t frames) = 0;
  virtual HRESULT GetNextPacketSize(std::uint32_t* frames) = 0;
};

class IAudioClock : public virtual com::Unknown {
 public:
  virtual HRESULT GetFrequency(std::uint64_t* frequency) = 0;
  virtual HRESULT GetPosition(std::uint64_t* position, std::uint64_t* qpcPosition) = 0;
};

class IAudioEndpointVolume : public virtual com::Unknown {
 public:
  virtual HRESULT GetChannelCount(std::uint32_t* channels) = 0;
  virtual HRESULT SetMasterVolumeLevelScalar(float level, const GUID* context) = 0;
  virtual HRESULT GetMasterVolumeLevelScalar(float* level) = 0;
  virtual HRESULT SetMute(bool mute, const GUID* context) = 0;
  virtual HRESULT GetMute(bool* mute) = 0;
  virtual HRESULT GetVolumeStepInfo(std::uint32_t* step, std::uint32_t* stepCount) = 0;
  virtual HRESULT QueryHardwareSupport(std::uint32_t* mask) = 0;
  virtual HRESULT GetVolumeRange(float* minDb, float* maxDb, float* incrementDb) = 0;
};

// The level and mute of one endpoint, shared by every volume object
// activated on it.
struct EndpointLevel {
  std::mutex lock;
  float level = 1.0f;
  bool mute = false;
};

// The endpoint volume of the registries: software level and mute, 100 steps
// over -96..0 dB, and the endpoint's channel count.
class SoftwareEndpointVolume final : public IAudioEndpointVolume {
 public:
  SoftwareEndpointVolume(std::shared_ptr<EndpointLevel> level, std::uint32_t channels);

  HRESULT QueryInterface(const GUID& iid, void** out) override;
  HRESULT GetChannelCount(std::uint32_t* channels) override;
  HRESULT SetMasterVolumeLevelScalar(float level, const GUID* context) override;
  HRESULT GetMasterVolumeLevelScalar(float* level) override;
  HRESULT SetMute(bool mute, const GUID* context) override;
  HRESULT GetMute(bool* mute) override;
  HRESULT GetVolumeStepInfo(std::uint32_t* step, std::uint32_t* stepCount) override;
  HRESULT QueryHardwareSupport(std::uint32_t* mask) override;
  HRESULT GetVolumeRange(float* minDb, float* maxDb, float* incrementDb) override;

 private:
  std::shared_ptr<EndpointLevel> level_;
  std::uint32_t channels_;
};

}  // namespace platform::media::audio
