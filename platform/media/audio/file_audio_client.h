// Shared-mode audio clients over WAV files, paced by a device clock.
//
// A pacer advances the device one period (10 ms) at a time. At each period a
// running render stream consumes one period of frames from what was written
// (an underrun plays zeros and is counted) and appends them to its WAV file;
// a running capture stream reads one packet of frames from its WAV file
// (silence past the end) and queues it. Both then set the client's event.
// In tests the pacer is advanced by hand (virtual time); in the program a
// timer thread advances it every 10 ms.
//
// The clients give the frame counts, padding, packet flags (silent, buffer
// empty), device and performance-counter positions and clock values of the
// shared-mode audio interfaces. Faults can be scripted per endpoint: the
// device invalidated, Start refused, the period event withheld, packets of
// other sizes, silent packets and periods without a packet.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/audio/endpoint_registry.h"

namespace platform::media::audio {

// The performance counter: the monotonic clock in 100-ns units.
inline constexpr std::int64_t kPerformanceFrequency = 10'000'000;
std::int64_t PerformanceCounter();

// 100-ns units of one device period.
inline constexpr REFERENCE_TIME kDevicePeriod = 100'000;

// Faults and packet shapes of one endpoint's stream.
struct FileStreamScript {
  int refuseStarts = 0;       // the next this many Starts answer E_FAIL
  bool invalidated = false;   // every call answers AUDCLNT_E_DEVICE_INVALIDATED
  bool withholdEvents = false;  // the period event is never set
  // Capture: frames of each period's packet, in turn (empty: one period).
  std::vector<std::uint32_t> packetFrames;
  std::set<std::uint64_t> silentPackets;  // packet numbers flagged silent
  std::set<std::uint64_t> emptyPeriods;   // period numbers without a packet
};

// What a stream has done (the latest stream made for an endpoint).
struct FileStreamStats {
  bool running = false;
  std::uint32_t bufferFrames = 0;
  std::uint32_t padding = 0;         // render: frames written, not yet consumed
  std::uint32_t queuedPackets = 0;   // capture: packets not yet read
  std::uint64_t periods = 0;
  std::uint64_t framesConsumed = 0;  // render
  std::uint64_t framesCaptured = 0;  // capture
  std::uint64_t underruns = 0;       // render periods short of frames
  std::uint64_t overruns = 0;        // capture packets dropped unread
};

struct FileStream;

// Advances every live stream it made one period at a time.
class AudioPacer {
 public:
  AudioPacer() = default;
  virtual ~AudioPacer() = default;
  AudioPacer(const AudioPacer&) = delete;
  AudioPacer& operator=(const AudioPacer&) = delete;

  // One device period on every live stream.
  void Advance();

  void SetScript(const std::string& endpointId, FileStreamScript script);
  FileStreamStats Stats(const std::string& endpointId);

  // Made by the registry for each activation.
  std::shared_ptr<FileStream> MakeStream(const DeviceInformation& endpoint);
  FileStreamScript ScriptFor(const std::string& endpointId);

 protected:
  // A stream was made (a timer pacer starts its thread).
  virtual void StreamMade() {}

 private:
  std::mutex lock_;
  std::vector<std::weak_ptr<FileStream>> streams_;
  std::map<std::string, std::weak_ptr<FileStream>> latest_;
  std::map<std::string, FileStreamScript> scripts_;
};

// A pacer advanced by the test.
class ManualPacer final : public AudioPacer {};

// A pacer advanced by a thread of its own every 10 ms of real time, from the
// first stream made on.
class TimerPacer final : public AudioPacer {
 public:
  ~TimerPacer() override;

 protected:
  void StreamMade() override;

 private:
  std::mutex threadLock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// The audio client of a file-backed endpoint (its render or capture service
// and clock come from GetService).
com::ComPtr<IAudioClient> MakeFileAudioClient(std::shared_ptr<FileStream> stream);

// Minimal RIFF WAVE (16-bit PCM) support for the file-backed streams.
struct WavInfo {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataBytes = 0;
};
// Reads the header of `bytes` (the start of a file); false when it is not a
// PCM WAVE file this reader takes.
bool ParseWavHeader(const std::uint8_t* bytes, std::size_t size, WavInfo* info);

}  // namespace platform::media::audio
